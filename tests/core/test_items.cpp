/*
 * Tests the list managers that hold calibration files and plain items: import, lookup, folder
 * loading and ownership. The file tests write small calibrations into a temporary folder, load
 * them through a manager and read the 10 Hz value back, which shows which file's content an entry
 * holds. Entries are addressed by position, so each check relies on the imports and removals
 * before it in the same test. The last test uses plain items without files, mixing borrowed and
 * owned ones.
 */
#include "core/items/item.h"
#include "core/items/item_clx.h"

#include "core/clx_files.h"
#include "test_util.h"

#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using clx_test::File;

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// A calibration whose 10 Hz value is v, so a test can tell which file an item holds.
std::string Cal(float v)
{
    // Both records carry v, so interpolating between them gives v as well.
    return File(false, {{-1, 10.0f, {{v, 0.0f}}}, {-1, 20.0f, {{v, 0.0f}}}});
}

float ValueOf(CItem *item)
{
    // Starts at 0, which no test writes as a value, so a failed lookup can't pass for a loaded
    // file.
    std::complex<double> z;
    EXPECT_TRUE(static_cast<CItemFileClx *>(item)->DoGetCalValue(0, -1, 10.0f, &z));
    return static_cast<float>(z.real());
}

TEST(ItemManager, ImportsMatchByFileNameAndReRead)
{
    test_util::TempDir tmp("items");
    ASSERT_EQ(mkdir(tmp.path("other").c_str(), 0700), 0);
    CMgrItemFileClx mgr(new CItemFileClx);
    EXPECT_EQ(mgr.GetTitle(), QString::fromUtf8("标定文件"));
    QSignalSpy spy(&mgr, &CMgrItemFile::dataChanged);

    const std::string a = tmp.write("A.CLC", Cal(1.0f));
    EXPECT_TRUE(mgr.DoLoadFiles({Q(a)}));
    // Same path, new content: reading 2 rather than 1 proves the file was read again, and the
    // count of 1 that it replaced its entry.
    tmp.write("A.CLC", Cal(2.0f));
    EXPECT_TRUE(mgr.DoLoadFiles({Q(a)}));
    ASSERT_EQ(mgr.GetCount(), 1);
    EXPECT_FLOAT_EQ(ValueOf(mgr.GetItem(0)), 2.0f);

    // Only the folder differs, so this replaces the entry too, and its directory follows the new
    // file.
    const std::string other = tmp.write("other/A.CLC", Cal(3.0f));
    EXPECT_TRUE(mgr.DoLoadFiles({Q(other)}));
    ASSERT_EQ(mgr.GetCount(), 1);
    EXPECT_FLOAT_EQ(ValueOf(mgr.GetItem(0)), 3.0f);
    EXPECT_EQ(static_cast<CItemFile *>(mgr.GetItem(0))->GetDir(), Q(tmp.path("other/")));

    EXPECT_TRUE(mgr.DoLoadFiles({Q(tmp.write("B.CLC", Cal(4.0f)))}));
    EXPECT_EQ(mgr.GetCount(), 2);
    EXPECT_EQ(mgr.GetItem(1)->GetName(), "B.CLC");

    // An empty file adds nothing; one that fails does not stop the others, and one signal is sent.
    spy.clear();
    // C and E make the call return false, yet D and F join the two entries held, giving 4.
    EXPECT_FALSE(mgr.DoLoadFiles({Q(tmp.write("C.CLC", "")), Q(tmp.write("D.CLC", Cal(5.0f))),
                                  Q(tmp.write("E.CLB", "short")), Q(tmp.write("F.CLB", Cal(6.0f)))}));
    EXPECT_EQ(spy.count(), 1);
    ASSERT_EQ(mgr.GetCount(), 4);
    EXPECT_EQ(mgr.GetItem(2)->GetName(), "D.CLC");
    EXPECT_EQ(mgr.GetItem(3)->GetName(), "F.CLB");

    // A failed re-import keeps the calibration that was there.
    EXPECT_FALSE(mgr.LoadFile(Q(tmp.write("other/B.CLC", "short"))));
    // The failed file shares its name with entry 1, whose value 4 must survive.
    ASSERT_EQ(mgr.GetCount(), 4);
    EXPECT_FLOAT_EQ(ValueOf(mgr.GetItem(1)), 4.0f);

    EXPECT_EQ(mgr.GetItem(-1), nullptr);
    EXPECT_EQ(mgr.GetItem(4), nullptr);
    mgr.Clear();
    EXPECT_EQ(mgr.GetCount(), 0);
}

TEST(ItemManager, FindsByBaseNameIgnoringCase)
{
    test_util::TempDir tmp("items");
    CMgrItemFileClx mgr(new CItemFileClx);
    ASSERT_TRUE(mgr.LoadFile(Q(tmp.write("Coil7.CLC", Cal(1.0f)))));
    ASSERT_TRUE(mgr.LoadFile(Q(tmp.write("X.CLB", Cal(1.0f)))));
    CItemFile *coil = static_cast<CItemFile *>(mgr.GetItem(0));
    EXPECT_EQ(mgr.DoFindByBaseName("COIL7"), coil);
    EXPECT_EQ(mgr.DoFindByBaseName("coil7"), coil);
    // The base name excludes the extension and must match whole, so a prefix fails too.
    EXPECT_EQ(mgr.DoFindByBaseName("Coil7.CLC"), nullptr);
    EXPECT_EQ(mgr.DoFindByBaseName("Coil"), nullptr);
    // The path lookup ignores the folder but, unlike the base name lookup, respects case.
    EXPECT_EQ(mgr.FindByPath("/elsewhere/Coil7.CLC"), coil);
    EXPECT_EQ(mgr.FindByPath("/elsewhere/coil7.clc"), nullptr);
}

TEST(ItemManager, FolderLoadTakesTheKindsFilesByName)
{
    test_util::TempDir tmp("items");
    tmp.write("b.CLC", Cal(1.0f));
    tmp.write("a.CLB", Cal(1.0f));
    tmp.write("c.txt", Cal(1.0f));
    CMgrItemFileClx mgr(new CItemFileClx);
    QSignalSpy spy(&mgr, &CMgrItemFile::dataChanged);
    EXPECT_TRUE(mgr.LoadDir(Q(tmp.dir())));
    EXPECT_EQ(spy.count(), 1);
    // c.txt holds a valid calibration, so only its name keeps it out; b was written first, so the
    // order comes from the names.
    ASSERT_EQ(mgr.GetCount(), 2);
    EXPECT_EQ(mgr.GetItem(0)->GetName(), "a.CLB");
    EXPECT_EQ(mgr.GetItem(1)->GetName(), "b.CLC");
    EXPECT_EQ(mgr.GetMaxBaseNameLength(), 1);
}

TEST(ItemManager, ListOperationsOwnWhatTheyAreGiven)
{
    CMgrItem mgr;
    EXPECT_EQ(mgr.GetTitle(), QString::fromUtf8("名称"));
    CItem kept("Kept");
    // QPointer turns null when its object is destroyed, which makes the manager's delete
    // observable.
    QPointer<CItem> owned = new CItem("owned");
    auto *other = new CItem("OWNED");
    other->SetChecked(0);
    mgr.Add(&kept, false);
    mgr.Add(owned, true);
    mgr.Add(other, true);
    // With true, case is ignored and the first match wins; by default only the exact spelling
    // matches.
    EXPECT_EQ(mgr.FindByName("owned", true), owned.data());
    EXPECT_EQ(mgr.FindByName("OWNED"), other);
    EXPECT_EQ(mgr.IndexOf(other), 2);
    EXPECT_EQ(mgr.GetCheckedCount(), 2);
    std::vector<CItem *> checked;
    mgr.GetChecked(&checked);
    EXPECT_EQ(checked, (std::vector<CItem *>{&kept, owned.data()}));
    // Ignoring case removes both spellings, leaving just the checked, borrowed item for
    // RemoveChecked.
    EXPECT_EQ(mgr.RemoveByName("owned", true), 2);
    EXPECT_TRUE(owned.isNull());
    EXPECT_EQ(mgr.RemoveChecked(), 1); // the borrowed item leaves the list, not memory
    EXPECT_EQ(mgr.GetCount(), 0);
    EXPECT_EQ(kept.GetName(), "Kept");

    CItem copy("x");
    copy.SetUserValue(5);
    CItem &alias = copy;
    copy = alias; // itself: nothing changes
    kept = copy;
    EXPECT_EQ(kept.GetName(), "x");
    EXPECT_EQ(kept.GetUserValue(), 5);
}

} // namespace
