// Files of the host beyond the C runtime's streams: a new file under a name nobody else holds,
// writes at an offset, the size of an open file, a rename that replaces in one step, and the
// resolved form of a path. A download writes under a temporary name and renames the file once it
// is whole, so no partial file ever carries the real name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using plat_file_t = int;
constexpr plat_file_t PLAT_FILE_INVALID = -1;

// Creates and opens for writing a new file "<dir>/<prefix>XXXXXX", the X's chosen so that no entry
// of that name existed (it is never an existing file or a link); readable by others as a file made
// with the C runtime's "wb" usually is. Its path goes to *path. PLAT_FILE_INVALID when it cannot
// be made (the folder is missing, the name too long, ...).
plat_file_t plat_file_create_unique(const char *dir, const char *prefix, std::string *path);
// Writes all n bytes at the offset; 0, or -1 when they could not all be written.
int plat_file_write_at(plat_file_t fd, const void *data, size_t n, uint64_t offset);
// Size of the open file; -1 on failure.
int64_t plat_file_size(plat_file_t fd);
// Size of the regular file a reading stream is over, without moving it (a seek would drop what
// the stream has buffered); -1 when the stream has no file, the file is not regular or the stream
// holds bytes not yet written.
int64_t plat_file_stream_size(FILE *f);
void plat_file_close(plat_file_t fd);
// A C stream over the open file for binary writing; the stream takes the file over (fclose closes
// both). Null, with the file still open, when no stream can be made.
FILE *plat_file_stream(plat_file_t fd);
// Puts the file at `from` in place of whatever `to` names, in one step; 0 or -1.
int plat_file_rename(const char *from, const char *to);
// Gives the file at `from` the name `to` only if nothing holds that name, in one step, so that a
// file which appeared meanwhile is never replaced: 0 when moved, PLAT_FILE_EXISTS when `to` exists
// (`from` stays), -1 on any other failure.
constexpr int PLAT_FILE_EXISTS = 1;
int plat_file_publish(const char *from, const char *to);
// Opens a spool file for reading and writing without ever following a link at its name: with
// keep, an existing regular file as it is; otherwise, or when a link holds the name (removed, never
// written through), a new empty file. Null with errno set when it cannot (a folder there, ...).
std::FILE *plat_file_open_spool(const char *path, bool keep);
// 0 when removed, -1 otherwise.
int plat_file_remove(const char *path);
constexpr int PLAT_FILE_NOT_REGULAR = 2;
constexpr int PLAT_FILE_TOO_LARGE = 3;
// Opens an existing file for reading only if it is a regular file. The open never waits (a FIFO
// without a writer, a device) and the check is made on the open descriptor, so what is read is the
// file that was checked; the descriptor is then blocking again, as a plain open gives it. 0 with the
// descriptor in *fd (the caller closes it), PLAT_FILE_NOT_REGULAR (a folder, FIFO, device...), or -1
// with errno set when it cannot be opened.
int plat_file_open_regular(const char *path, plat_file_t *fd);
// A C stream over a descriptor opened for reading; the stream takes the file over. Null, with the
// file still open, when no stream can be made.
FILE *plat_file_read_stream(plat_file_t fd);
// Where a file written under path must go: path itself when nothing holds the name or a regular
// file does, the file a link at path leads to when that is a regular file (the link stays). 0 with
// the name in *target; PLAT_FILE_NOT_REGULAR when a folder, FIFO, device... holds it (it must never
// be replaced by a file); -1 with errno set when it cannot be told (a link that leads nowhere, ...).
int plat_file_write_target(const char *path, std::string *target);
// Reads a whole regular file into *out, at most max bytes, opened as plat_file_open_regular does.
// 0, PLAT_FILE_NOT_REGULAR, PLAT_FILE_TOO_LARGE (more than max bytes, also when it grew while read),
// or -1 when it cannot be opened or read.
int plat_file_read_regular(const char *path, size_t max, std::vector<uint8_t> *out);
// The absolute form of an existing path with every link, "." and ".." resolved; false when it
// cannot be resolved.
bool plat_path_resolve(const char *path, std::string *out);
