// The station manager: one station per name, the list in use and the chosen list of a method
// dialog, stations that connect for the first time (found by discovery), removal and purging, and
// the station-name file.
#include "core/station/dev_mgr.h"

#include <gtest/gtest.h>

#include <QTextCodec>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "fake_addr_dev.h"
#include "platform/plat_clock.h"
#include "sim_station.h"
#include "test_util.h"

namespace {

using test_util::eventually;

std::atomic<int64_t> g_wall_us{0};
int64_t test_wall()
{
    return g_wall_us.load();
}

class DevMgr : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        core_test::start_library();
        s_ports = core_test::DiscoveryPorts::free();
        s_discovery = new core_test::Discovery(s_ports);
    }
    static void TearDownTestSuite()
    {
        delete s_discovery;
        s_discovery = nullptr;
    }
    static std::string unique(const char *base)
    {
        static int n = 0;
        return std::string(base) + "-m" + std::to_string(++n);
    }
    static QString q(const std::string &s) { return QString::fromStdString(s); }
    static std::vector<std::string> names(const std::vector<CDevPtr> &devs)
    {
        std::vector<std::string> out;
        for (const CDevPtr &d : devs)
            out.push_back(d->m_name);
        return out;
    }

    static inline core_test::DiscoveryPorts s_ports;
    static inline core_test::Discovery *s_discovery = nullptr;
    CDevMgr mgr;
};

TEST_F(DevMgr, OneStationPerName)
{
    const std::string a = unique("a");
    CDevPtr first = mgr.AddDev(q(a));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_name, a);
    EXPECT_EQ(first->GetMgr(), &mgr);
    EXPECT_EQ(mgr.AddDev(q(a)), first);
    EXPECT_EQ(mgr.GetDevCnt(), 1);

    EXPECT_EQ(mgr.AddDev(""), nullptr);
    EXPECT_EQ(mgr.GetDevCnt(), 1);
    EXPECT_EQ(mgr.FindDev(""), nullptr);

    const std::string b = unique("b"), c = unique("c");
    mgr.AddDevs({q(b), q(c), q(b)});
    EXPECT_EQ(mgr.GetDevCnt(), 3);
    EXPECT_EQ(mgr.GetDevNames(), (QStringList{q(a), q(b), q(c)}));
    EXPECT_EQ(mgr.GetDev(0), first);
    EXPECT_EQ(mgr.GetDev(2)->m_name, c);
    EXPECT_EQ(mgr.GetDev(-1), nullptr);
    EXPECT_EQ(mgr.GetDev(3), nullptr);
    EXPECT_EQ(mgr.FindDev(q(b)), mgr.GetDev(1));
    EXPECT_FALSE(mgr.AddKnownDev(q(b))) << "a found station is in the list in use already";
    EXPECT_FALSE(mgr.AddKnownDev(q(unique("none"))));
    EXPECT_EQ(mgr.GetDevCnt(), 3);

    std::vector<CDevPtr> out{first};
    EXPECT_EQ(mgr.GetDevs(out), 3);
    EXPECT_EQ(names(out), (std::vector<std::string>{a, b, c}));
    mgr.GetDev(1)->m_checked = 0;
    EXPECT_EQ(mgr.GetCheckedDevs(out), 2);
    EXPECT_EQ(names(out), (std::vector<std::string>{a, c}));
}

TEST_F(DevMgr, StationFollowsTheDeviceHoldingItsName)
{
    const std::string name = unique("moved");
    CDevPtr dev = mgr.AddDev(q(name));
    dev_addr_dev *own = dev->GetAddr();
    ASSERT_NE(own, nullptr);
    // The relay now lists the station: the next add routes it through the relay's entry.
    dev_addr_dev *relay = dev_addr_mgr_add(unique("relay").c_str(), DEV_CLASS_BY_IP);
    dev_addr_alias_add(relay, name.c_str());
    EXPECT_EQ(mgr.AddDev(q(name)), dev);
    EXPECT_EQ(dev->GetAddr(), relay);
    EXPECT_EQ(dev_addr_get_class(relay), DEV_CLASS_BY_IP);
    dev_addr_alias_del(relay, name.c_str());
    mgr.AddDev(q(name));
    EXPECT_EQ(dev->GetAddr(), own);
}

TEST_F(DevMgr, ChosenListInUse)
{
    mgr.AddDevs({q(unique("s")), q(unique("s")), q(unique("s"))});
    std::vector<CDevPtr> all;
    mgr.GetDevs(all);
    mgr.UseSelDevs({all[2], all[0]});
    EXPECT_EQ(mgr.GetDevCnt(), 2);
    EXPECT_EQ(mgr.GetDev(0), all[2]);
    EXPECT_EQ(mgr.FindDev(q(all[1]->m_name)), nullptr);
    mgr.UseAllDevs();
    EXPECT_EQ(mgr.GetDevCnt(), 3);
    // The chosen list was emptied: choosing again starts from what is given.
    mgr.UseSelDevs({});
    EXPECT_EQ(mgr.GetDevCnt(), 0);
    mgr.UseAllDevs();

    EXPECT_FALSE(mgr.IsFull());
    for (int i = mgr.GetDevCnt(); i < DEV_MGR_FULL_CNT - 1; ++i)
        mgr.AddDev(q(unique("full")));
    EXPECT_FALSE(mgr.IsFull());
    mgr.AddDev(q(unique("full")));
    EXPECT_TRUE(mgr.IsFull());
}

TEST_F(DevMgr, StationsConnectingDuringAMethodDialog)
{
    core_test::DiscoveredStation known("known", s_ports);
    const std::string other = unique("other");
    mgr.AddDevs({q(known.name), q(other)});  // from the configuration, offline
    CDevPtr known_dev = mgr.FindDev(q(known.name));
    mgr.UseSelDevs({mgr.FindDev(q(other))});

    core_test::DiscoveredStation fresh("fresh", s_ports);
    ASSERT_NE(known.wait_found(), nullptr);
    ASSERT_NE(fresh.wait_found(), nullptr);
    // What the main window's timer does.
    const QStringList seen = mgr.GetNewOnlineNames();
    EXPECT_TRUE(seen.contains(q(known.name)));
    EXPECT_TRUE(seen.contains(q(fresh.name)));
    mgr.AddDevs(seen);

    // Both joined the dialog's list; the known one is the station the all list holds.
    EXPECT_EQ(mgr.FindDev(q(known.name)), known_dev);
    CDevPtr fresh_dev = mgr.FindDev(q(fresh.name));
    ASSERT_NE(fresh_dev, nullptr);
    EXPECT_TRUE(known_dev->IsOnline());
    EXPECT_TRUE(fresh_dev->IsOnline());

    // After the dialog both are in the all list, once each, and the timer offers neither again.
    mgr.UseAllDevs();
    EXPECT_EQ(mgr.FindDev(q(known.name)), known_dev);
    EXPECT_EQ(mgr.FindDev(q(fresh.name)), fresh_dev);
    EXPECT_EQ(mgr.GetDevNames().count(q(known.name)), 1);
    EXPECT_EQ(mgr.GetDevNames().count(q(fresh.name)), 1);
    const QStringList again = mgr.GetNewOnlineNames();
    EXPECT_FALSE(again.contains(q(known.name)));
    EXPECT_FALSE(again.contains(q(fresh.name)));
}

TEST_F(DevMgr, RemovedStationsStayRemovedAndAlive)
{
    class Counting : public CDevMgr {
    public:
        void OnDevRemoved(const CDevPtr &dev) override { removed.push_back(dev->m_name); }
        std::vector<std::string> removed;
    } counting;

    core_test::DiscoveredStation st("gone", s_ports);
    ASSERT_NE(st.wait_found(), nullptr);
    EXPECT_TRUE(counting.GetOnlineNames().contains(q(st.name)));
    const QStringList fresh = counting.GetNewOnlineNames();
    ASSERT_TRUE(fresh.contains(q(st.name)));
    counting.AddDevs(fresh);
    const std::string offline = unique("offline");
    counting.AddDev(q(offline));
    std::weak_ptr<CDev> held = counting.FindDev(q(st.name));
    ASSERT_FALSE(held.expired());

    counting.RemoveAllDevs();
    EXPECT_EQ(counting.GetDevCnt(), 0);
    EXPECT_EQ(counting.FindDev(q(st.name)), nullptr);
    const CDevPtr kept = held.lock();
    ASSERT_NE(kept, nullptr) << "removed stations are kept";
    EXPECT_TRUE(kept->IsRemoved());
    EXPECT_EQ(counting.removed.size(), fresh.size() + 1);
    EXPECT_EQ(counting.removed.back(), offline);
    // Still connected, but seen already: not offered again.
    EXPECT_TRUE(kept->IsOnline());
    EXPECT_FALSE(counting.GetNewOnlineNames().contains(q(st.name)));

    // Added again by the operator: a new station object.
    CDevPtr again = counting.AddDev(q(st.name));
    EXPECT_NE(again, kept);
    EXPECT_EQ(again->GetAddr(), kept->GetAddr());
}

TEST_F(DevMgr, RemoveOneStationFromBothLists)
{
    mgr.AddDevs({q(unique("r")), q(unique("r"))});
    CDevPtr a = mgr.GetDev(0), b = mgr.GetDev(1);
    mgr.UseSelDevs({a, b, a});
    mgr.RemoveDev(a);
    EXPECT_EQ(mgr.GetDevCnt(), 1);
    EXPECT_TRUE(a->IsRemoved());
    mgr.UseAllDevs();
    EXPECT_EQ(mgr.GetDevCnt(), 1);
    EXPECT_EQ(mgr.GetDev(0), b);
    mgr.RemoveDev(nullptr);
    mgr.RemoveDevs({q(b->m_name), q(unique("none"))});
    EXPECT_EQ(mgr.GetDevCnt(), 0);
    EXPECT_TRUE(b->IsRemoved());

    // The whole list replaced: the old stations are dropped for good.
    std::weak_ptr<CDev> old = b;
    a.reset();
    b.reset();
    mgr.SetDevs({q(unique("n")), q(unique("n"))});
    EXPECT_EQ(mgr.GetDevCnt(), 2);
    EXPECT_TRUE(old.expired());
    std::vector<CDevPtr> reordered{mgr.GetDev(1), mgr.GetDev(0)};
    mgr.SetDevList(reordered);
    EXPECT_EQ(mgr.GetDev(0), reordered[0]);
}

TEST_F(DevMgr, KeepOnlyKeepsTheObjectsOfTheNamesThatStay)
{
    class Counting : public CDevMgr {
    public:
        void OnDevRemoved(const CDevPtr &dev) override { removed.push_back(dev->m_name); }
        std::vector<std::string> removed;
    } m;
    const std::string a = unique("k"), b = unique("k"), c = unique("k"), fresh = unique("k");
    m.AddDevs({q(a), q(b), q(c)});
    const CDevPtr da = m.FindDev(q(a)), db = m.FindDev(q(b)), dc = m.FindDev(q(c));
    db->m_checked = 0;
    da->SetTaskType(7);  // something only this object knows

    // b kept before a, c dropped, a new name; an empty and a repeated name change nothing.
    m.KeepOnly({q(b), QString(), q(fresh), q(a), q(b)});
    EXPECT_EQ(m.GetDevNames(), (QStringList{q(b), q(fresh), q(a)}));
    EXPECT_EQ(m.GetDev(0), db);
    EXPECT_EQ(m.GetDev(2), da);
    EXPECT_EQ(db->m_checked.load(), 0) << "a kept station keeps its tick";
    EXPECT_EQ(da->GetTaskType(), 7u);
    EXPECT_EQ(m.GetDev(1)->m_checked.load(), 1) << "a new station starts ticked";
    EXPECT_FALSE(da->IsRemoved());
    EXPECT_TRUE(dc->IsRemoved());
    EXPECT_EQ(m.removed, std::vector<std::string>{c});

    // Nothing named: the list empties, each station removed once.
    m.KeepOnly({});
    EXPECT_EQ(m.GetDevCnt(), 0);
    EXPECT_EQ(m.removed, (std::vector<std::string>{c, b, fresh, a}));

    // While a chosen list is in use: a station of the all list joins it, the dropped one leaves both.
    m.AddDevs({q(a), q(b)});
    const CDevPtr na = m.FindDev(q(a)), nb = m.FindDev(q(b));
    m.UseSelDevs({na});
    m.KeepOnly({q(b)});
    EXPECT_EQ(m.GetDevNames(), QStringList{q(b)});
    EXPECT_EQ(m.GetDev(0), nb);
    EXPECT_TRUE(na->IsRemoved());
    m.UseAllDevs();
    EXPECT_EQ(m.GetDevNames(), QStringList{q(b)});
}

TEST_F(DevMgr, PurgeKeepsRecentRemovals)
{
    const int64_t t0 = 1700000000;
    g_wall_us = t0 * 1000000;
    plat_set_wall_clock(test_wall);
    mgr.AddDevs({q(unique("p")), q(unique("p"))});
    std::weak_ptr<CDev> old = mgr.GetDev(0), recent = mgr.GetDev(1);
    mgr.RemoveDev(old.lock());
    EXPECT_EQ(old.lock()->GetRemovedTime(), uint32_t(t0));
    g_wall_us = (t0 + 1) * 1000000;
    mgr.RemoveDev(recent.lock());

    g_wall_us = (t0 + 10) * 1000000;
    mgr.PurgeRemoved(true);
    EXPECT_TRUE(old.expired()) << "removed 10 s ago";
    EXPECT_FALSE(recent.expired()) << "removed 9 s ago";
    mgr.PurgeRemoved(false);
    EXPECT_TRUE(recent.expired());
    plat_set_wall_clock(nullptr);
}

TEST_F(DevMgr, GenerationMarksAReplacedOrReorderedList)
{
    // Tables keep their own order across refreshes and take the manager's again only when it moves.
    mgr.AddDevs({q(unique("g")), q(unique("g"))});
    const CDevPtr a = mgr.GetDev(0), b = mgr.GetDev(1);
    struct Step {
        const char *what;
        std::function<void()> act;
        bool bumps;
    } steps[] = {
        {"AddDev", [&] { mgr.AddDev(q(unique("g"))); }, false},
        {"AddDev known", [&] { mgr.AddDev(q(a->m_name)); }, false},
        {"AddKnownDev", [&] { mgr.AddKnownDev(q(a->m_name)); }, false},
        {"RemoveDev", [&] { mgr.RemoveDev(mgr.GetDev(2)); }, false},
        {"SetDevList", [&] { mgr.SetDevList({b, a}); }, true},
        {"UseSelDevs", [&] { mgr.UseSelDevs({a}); }, true},
        {"AddDev while chosen", [&] { mgr.AddDev(q(b->m_name)); }, false},
        {"UseAllDevs", [&] { mgr.UseAllDevs(); }, true},
        {"RemoveAllDevs", [&] { mgr.RemoveAllDevs(); }, true},
        {"SetDevs", [&] { mgr.SetDevs({q(unique("g"))}); }, true},
        {"KeepOnly", [&] { mgr.KeepOnly(mgr.GetDevNames()); }, true},
    };
    for (const Step &s : steps) {
        const uint64_t before = mgr.GetGeneration();
        s.act();
        EXPECT_EQ(mgr.GetGeneration() != before, s.bumps) << s.what;
    }
}

TEST(DevMgrFile, ParseDevLine)
{
    struct Row {
        const char *line;
        QStringList names;
    } rows[] = {
        {"# ST01 ST02", {}},
        {"   ;ST01", {}},
        {"ST01   ST02 \t ST01", {"ST01", "ST02"}},
        {"  ST03  ", {"ST03"}},
        {"", {""}},
        {" \t ", {""}},
        {"ST04#x ST05", {"ST04#x", "ST05"}},
        {"站01 站02", {"站01", "站02"}},
    };
    for (const Row &r : rows)
        EXPECT_EQ(CDevMgr::ParseDevLine(QString::fromUtf8(r.line)), r.names) << r.line;
    // A file read as UTF-16 through its byte-order mark can hold a lone surrogate: the blanks still
    // split the names; a no-break or full-width space is no blank.
    const QChar lone(ushort(0xDF8D));
    const QString wide = QString("ST05") + QChar(ushort(0x3000)) + "ST06" + QChar(ushort(0x00A0)) + "ST07";
    EXPECT_EQ(CDevMgr::ParseDevLine(QString("ST01\tST02 ") + lone + "\vST03\f" + wide),
              (QStringList{"ST01", QString("ST02"), QString(lone), "ST03", wide}));
}

TEST(DevMgrFile, ReadDevFile)
{
    test_util::TempDir dir("vexa_devs");
    const std::string path = dir.write("devs.txt", "# stations\nST01 ST02\n\nST02  ST03\n;ST09\n");
    EXPECT_EQ(CDevMgr::ReadDevFile(QString::fromStdString(path)), (QStringList{"ST01", "ST02", "", "ST03"}));
    EXPECT_TRUE(CDevMgr::ReadDevFile(QString::fromStdString(dir.path("missing.txt"))).isEmpty());
    // Bytes a fuzzer found: a UTF-16 byte-order mark, then a tab between two halves of a name around
    // a lone surrogate; no name may keep a blank.
    const std::string bom = dir.write("bom.txt", std::string("\xff\xfe" "A\0\t\0B\0\x8d\xdf" "C\0", 12));
    EXPECT_EQ(CDevMgr::ReadDevFile(QString::fromStdString(bom)),
              (QStringList{"A", QString("B") + QChar(ushort(0xDF8D)) + "C"}));
    // A list a crew's editor saved in GB18030, its first name's bytes UTF-8 as well: read as written.
    const QString gb_names = QString::fromUtf8("瓠腑 测站1\n测站2\n");
    const std::string gb = dir.write("gb.txt", QTextCodec::codecForName("GB18030")->fromUnicode(gb_names).toStdString());
    EXPECT_EQ(CDevMgr::ReadDevFile(QString::fromStdString(gb)),
              (QStringList{QString::fromUtf8("瓠腑"), QString::fromUtf8("测站1"), QString::fromUtf8("测站2")}));
    // A file larger than any list of stations is refused, not read into memory.
    const std::string large = dir.write("large.txt", "ST01\n" + std::string(DEV_MGR_FILE_MAX, '#'));
    EXPECT_TRUE(CDevMgr::ReadDevFile(QString::fromStdString(large)).isEmpty());
    const std::string most = dir.write("most.txt", "ST01\n#" + std::string(DEV_MGR_FILE_MAX - 6, '#'));
    EXPECT_EQ(CDevMgr::ReadDevFile(QString::fromStdString(most)), QStringList{"ST01"});
}

TEST(DevMgrDeathTest, ListsChangeOnTheMakingThreadOnly)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            std::unique_ptr<CDevMgr> mgr;
            std::thread([&] { mgr.reset(new CDevMgr()); }).join();
            mgr->UseAllDevs();
        },
        "m_thread");
}

} // namespace
