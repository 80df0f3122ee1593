#include "core/file_path.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "foundation/ex_file.h"

QString FileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString FilePathOf(const QString &path)
{
    return QFileInfo(path).path();
}

QString FileBaseNameOf(const QString &path)
{
    return QFileInfo(path).baseName();
}

QString PathWithoutSuffix(const QString &path)
{
    // Only a dot after the last separator starts a suffix: "./config/dev" has none.
    const int dot = path.lastIndexOf('.');
    if (dot < 0 || dot < path.lastIndexOf('/'))
        return path;
    return path.left(dot);
}

QString ReplaceSuffix(const QString &path, const QString &suffix)
{
    return PathWithoutSuffix(path) + '.' + suffix;
}

bool IsExistingFile(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile();
}

bool CopyFileOver(const QString &source, const QString &target, bool overwrite)
{
    if (!overwrite && QFileInfo::exists(target))
        return false;
    FILE *in = ex_fopen_read(QFile::encodeName(source).constData());
    if (!in)
        return false;
    const bool ok = ex_file_save(QFile::encodeName(target).constData(), [in](FILE *out) {
        char buf[64 * 1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            if (std::fwrite(buf, 1, n, out) != n)
                return false;
        return !std::ferror(in);
    });
    std::fclose(in);
    return ok;
}
