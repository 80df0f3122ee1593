// Path texts of the file dialogs and exports. A suffix is what follows the last "." of the file name;
// a dot in a folder name is no suffix. GUI thread, like their callers.
#ifndef VEXA_CORE_FILE_PATH_H
#define VEXA_CORE_FILE_PATH_H

#include <QString>

#include <cstdio>
#include <functional>

// "a/b.tar.gz" -> "b.tar.gz".
QString FileNameOf(const QString &path);
// The folder part, without a trailing separator ("." for a bare file name).
QString FilePathOf(const QString &path);
// The file name up to its first ".": "a/b.tar.gz" -> "b".
QString FileBaseNameOf(const QString &path);
// The path up to the last "." of its file name; the whole path when the name has none.
QString PathWithoutSuffix(const QString &path);
// PathWithoutSuffix, ".", suffix.
QString ReplaceSuffix(const QString &path, const QString &suffix);
// True for an existing file, false for a folder or nothing.
bool IsExistingFile(const QString &path);
// Copies a regular file source to target, whole or not at all (ex_file_save): with overwrite set the
// copy replaces an existing target only once it is complete; without it an existing target makes the
// copy fail.
bool CopyFileOver(const QString &source, const QString &target, bool overwrite);
// Saves the file the operator chose (path as the dialog gave it): write fills a new file, which is
// flushed and closed and only then takes the name (ex_file_save). One outcome: false, after a log
// line, when the file could not be made or write, the flush, the close or the rename failed; the old
// file is then as it was. write must not close the stream.
bool SaveFileAt(const QString &path, const std::function<bool(FILE *)> &write);

#endif
