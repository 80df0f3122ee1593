/*
 * Checks the path helpers first as text and then against real files. The name functions run over
 * one table of paths, so each row shows how name, folder, base name and suffix of a path fit
 * together. Copying and saving run in a temporary folder, where a test writes known text, calls
 * the helper and reads the file back, because a returned bool alone would not show whether the old
 * content survived.
 */
#include "core/file_path.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The base name ends at the first dot of the name, the suffix starts at the last: "/d/x.tar.gz"
// gives base "x" but "/d/x.tar" without its suffix. A leading dot counts too, so ".hidden" has an
// empty base.
TEST(FilePath, NamePartsAndSuffix)
{
    const struct {
        const char *path;
        const char *name, *dir, *base, *no_suffix;
    } rows[] = {
        {"a/b.c", "b.c", "a", "b", "a/b"},
        {"abc", "abc", ".", "abc", "abc"},  // no dot: the path itself
        {"/d/x.tar.gz", "x.tar.gz", "/d", "x", "/d/x.tar"},
        {"./config/dev", "dev", "./config", "dev", "./config/dev"},  // a dot of a folder is no suffix
        {"a.b/c", "c", "a.b", "c", "a.b/c"},
        {"dir/.hidden", ".hidden", "dir", "", "dir/"},
    };
    for (const auto &r : rows) {
        const QString p = QString::fromUtf8(r.path);
        EXPECT_EQ(FileNameOf(p), QString::fromUtf8(r.name)) << r.path;
        EXPECT_EQ(FilePathOf(p), QString::fromUtf8(r.dir)) << r.path;
        EXPECT_EQ(FileBaseNameOf(p), QString::fromUtf8(r.base)) << r.path;
        EXPECT_EQ(PathWithoutSuffix(p), QString::fromUtf8(r.no_suffix)) << r.path;
    }
    EXPECT_EQ(ReplaceSuffix(QStringLiteral("out/res.srs"), QStringLiteral("txt")), QStringLiteral("out/res.txt"));
    EXPECT_EQ(ReplaceSuffix(QStringLiteral("out/res"), QStringLiteral("txt")), QStringLiteral("out/res.txt"));
}

TEST(FilePath, ExistingFilesAndCopiesOver)
{
    test_util::TempDir tmp("vexa_path");
    const QString src = QString::fromStdString(tmp.write("src.dat", "new"));
    const QString dst = QString::fromStdString(tmp.write("dst.dat", "old"));
    const QString sub = QString::fromStdString(tmp.path("sub"));
    ASSERT_EQ(mkdir(sub.toUtf8().constData(), 0700), 0);

    EXPECT_TRUE(IsExistingFile(src));
    // A folder exists but is no file, so it gets the same answer as a missing path.
    EXPECT_FALSE(IsExistingFile(sub));
    EXPECT_FALSE(IsExistingFile(QString::fromStdString(tmp.path("none"))));

    EXPECT_FALSE(CopyFileOver(src, dst, false));  // an existing target stays
    EXPECT_EQ(test_util::TempDir::read(tmp.path("dst.dat")), "old");
    EXPECT_TRUE(CopyFileOver(src, dst, true));
    EXPECT_EQ(test_util::TempDir::read(tmp.path("dst.dat")), "new");
    EXPECT_TRUE(CopyFileOver(src, QString::fromStdString(tmp.path("fresh.dat")), false));
    // Permission to overwrite does not help when the source is missing.
    EXPECT_FALSE(CopyFileOver(QString::fromStdString(tmp.path("none")), QString::fromStdString(tmp.path("x")), true));
}

// A save either replaces the file whole or leaves it as it was, and says which.
TEST(FilePath, SaveFileAtHasOneOutcome)
{
    test_util::TempDir tmp("vexa_save");
    const QString dst = QString::fromStdString(tmp.write("res.CRS", "old"));
    // Builds a writer for a given text. The inner lambda keeps just the pointer, so the text must
    // outlive the save; string literals do.
    const auto writes = [](const char *text) {
        return [text](FILE *f) { return std::fputs(text, f) >= 0; };
    };
    EXPECT_TRUE(SaveFileAt(dst, writes("new")));
    EXPECT_EQ(test_util::TempDir::read(tmp.path("res.CRS")), "new");

    // A writer that fails, a folder that is missing, a folder in the file's place, a full device and
    // no name: false, the old file kept.
    EXPECT_FALSE(SaveFileAt(dst, [](FILE *) { return false; }));
    EXPECT_EQ(test_util::TempDir::read(tmp.path("res.CRS")), "new");
    EXPECT_FALSE(SaveFileAt(QString::fromStdString(tmp.path("no/such.CRS")), writes("x")));
    EXPECT_FALSE(SaveFileAt(QString::fromStdString(tmp.dir()), writes("x")));
    EXPECT_FALSE(SaveFileAt(QStringLiteral("/dev/full"), writes("x")));
    EXPECT_FALSE(SaveFileAt(QString(), writes("x")));
    // The failed save must also leave the device node in place: a save that put a regular file
    // over it would fail this check.
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
