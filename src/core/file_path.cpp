/*
 * Takes path texts apart without touching the disk, and leaves copying and saving to ex_file, with
 * names in the encoding the system's file calls expect.
 */
#include "core/file_path.h"

#include <QFile>
#include <QFileInfo>

#include "foundation/clog.h"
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
    // In "./config/dev" the last dot is at 0 and the last slash at 8, so the path comes back
    // whole; "a/b.tar.gz" is cut at 7, giving "a/b.tar".
    if (dot < 0 || dot < path.lastIndexOf('/'))
        return path;
    return path.left(dot);
}

QString ReplaceSuffix(const QString &path, const QString &suffix)
{
    // A path without a suffix gains one: "a/b" with "txt" becomes "a/b.txt".
    return PathWithoutSuffix(path) + '.' + suffix;
}

bool IsExistingFile(const QString &path)
{
    const QFileInfo fi(path);
    // QFileInfo follows links, so a link to a file counts as a file.
    return fi.exists() && fi.isFile();
}

bool CopyFileOver(const QString &source, const QString &target, bool overwrite)
{
    if (!overwrite && QFileInfo::exists(target))
        return false;
    return ex_file_copy(QFile::encodeName(source).constData(), QFile::encodeName(target).constData());
}

bool SaveFileAt(const QString &path, const std::function<bool(FILE *)> &write)
{
    // An empty path, which a cancelled file dialog returns, fails without the log line below.
    if (path.isEmpty())
        return false;
    if (ex_file_save(QFile::encodeName(path).constData(), write))
        return true;
    CLOG_ERR("file %s not saved", path.toUtf8().constData());
    return false;
}
