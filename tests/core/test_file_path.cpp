#include "core/file_path.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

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
    EXPECT_FALSE(IsExistingFile(sub));
    EXPECT_FALSE(IsExistingFile(QString::fromStdString(tmp.path("none"))));

    EXPECT_FALSE(CopyFileOver(src, dst, false));  // an existing target stays
    EXPECT_EQ(test_util::TempDir::read(tmp.path("dst.dat")), "old");
    EXPECT_TRUE(CopyFileOver(src, dst, true));
    EXPECT_EQ(test_util::TempDir::read(tmp.path("dst.dat")), "new");
    EXPECT_TRUE(CopyFileOver(src, QString::fromStdString(tmp.path("fresh.dat")), false));
    EXPECT_FALSE(CopyFileOver(QString::fromStdString(tmp.path("none")), QString::fromStdString(tmp.path("x")), true));
}

}  // namespace
