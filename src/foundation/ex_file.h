// Files: logged wrappers of the C runtime's file calls, the typed little-endian readers and writers
// and the length-prefixed string of the data and parameter files, directory creation, unique names,
// and the fault reports ("assert", "signal") written beside the log files.
// Operations on a FILE belong to the caller's thread.
#pragma once

#include "foundation/ex_types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

struct CList;
struct CString;

// Opening; null on failure, after a level-3 log line with the system's reason. Paths are UTF-8.
// A read-only mode ("r", "rb") opens as ex_fopen_read does.
FILE *ex_fopen(const char *path, const char *mode);
// Opens an existing file for reading only when it is a regular file: a folder, FIFO or device in its
// place is refused at once (the open never waits for a writer), with a level-3 log line.
FILE *ex_fopen_read(const char *path);
// Reads a whole regular file of at most max bytes into *out, opened as ex_fopen_read does. 0, or -1
// with *out empty and a level-3 log line naming why (missing, not a regular file, over max, unread).
int ex_file_read(const char *path, size_t max, std::vector<uint8_t> *out);
// Writes the file at path whole or not at all: write fills a new temporary file in path's folder,
// which is flushed, checked and then renamed over path. False, after a level-3 log line, when it
// could not be made, write returned false or a write, the flush, the close or the rename failed:
// path is then as it was and the temporary is gone. The stream is binary and its own; write must not
// close it.
bool ex_file_save(const char *path, const std::function<bool(FILE *)> &write);
// The same for bytes already held.
bool ex_file_save_bytes(const char *path, const void *data, size_t n);
// Copies the regular file from to to, streamed, saved as ex_file_save does: a copy that fails leaves
// to as it was. False when from cannot be read (or is no regular file) or the save fails.
bool ex_file_copy(const char *from, const char *to);
FILE *ex_fopen_read_write(const char *path); // "r+"
FILE *ex_fopen_append(const char *path);     // "a+"
FILE *ex_fopen_create(const char *path);     // "w+"

// Positioning; failures are reported and returned as negative values.
long ex_ftell(FILE *f);
int ex_fseek(FILE *f, long offset, int whence);
int ex_fseek_set(FILE *f, long offset);
int ex_fseek_cur(FILE *f, long offset);
int ex_fseek_end(FILE *f, long offset);
int ex_frewind(FILE *f);
int ex_fseek_end0(FILE *f);

// Size of an open file; the position is left where it was. Negative when the file cannot seek.
long ex_fsize(FILE *f);
// Bytes from the position to the end of an open file: what a count read from the file may cover.
// 0 when the file cannot seek or the position is past the end.
long ex_fbytes_left(FILE *f);
// Size of the regular file at path; 0 (with a level-2 log line) when it cannot be opened or is no
// regular file.
long ex_file_size(const char *path);
bool ex_file_exist(const char *path);
// Creates the directory and its missing parents ('/' or '\\' separate). 0 when the last directory
// was made, -1 when it already existed or the system refused.
int ex_mkdir_p(const char *path);
// 0 when removed, -1 (with a message on standard output) otherwise.
int ex_file_delete(const char *path);

// Appends to names one "str" item per entry of the folder dir (files, folders and the rest alike;
// "." and ".." left out), sorted by name byte by byte, and returns how many it appended. -1, after
// a level-2 log line with the system's reason and with names unchanged, when the folder cannot be
// read.
int ex_scandir(const char *dir, CList *names);

// Finds a name for which "<dir><name>.<ext>" does not exist, starting with name itself, by stepping
// its last character through 0-9 then A-Z and growing it by "A" when a position is used up; "_A" when
// that fails. The result is written back into name (at most size - 1 characters).
void ex_file_unique_name(const char *dir, const char *ext, char *name, size_t size);

// Typed reading and writing in little-endian order. Every reader returns def when fewer bytes than its
// width could be read; every writer returns the number of bytes written.
size_t ex_fread(FILE *f, void *buf, size_t n);
size_t ex_fwrite(FILE *f, const void *data, size_t n);
u8 ex_fread_u8(FILE *f, u8 def);
s8 ex_fread_s8(FILE *f, s8 def);
char ex_fread_char(FILE *f, char def);
u16 ex_fread_u16(FILE *f, u16 def);
s16 ex_fread_s16(FILE *f, s16 def);
u32 ex_fread_u32(FILE *f, u32 def);
s32 ex_fread_s32(FILE *f, s32 def);
int ex_fread_int(FILE *f, int def);
u64 ex_fread_u64(FILE *f, u64 def);
s64 ex_fread_s64(FILE *f, s64 def);
float ex_fread_float(FILE *f, float def);
double ex_fread_double(FILE *f, double def);
size_t ex_fwrite_u8(FILE *f, u8 v);
size_t ex_fwrite_s8(FILE *f, s8 v);
size_t ex_fwrite_char(FILE *f, char v);
size_t ex_fwrite_u16(FILE *f, u16 v);
size_t ex_fwrite_s16(FILE *f, s16 v);
size_t ex_fwrite_u32(FILE *f, u32 v);
size_t ex_fwrite_s32(FILE *f, s32 v);
size_t ex_fwrite_int(FILE *f, int v);
size_t ex_fwrite_u64(FILE *f, u64 v);
size_t ex_fwrite_s64(FILE *f, s64 v);
size_t ex_fwrite_float(FILE *f, float v);
size_t ex_fwrite_double(FILE *f, double v);

// Length-prefixed string: a signed 32-bit length counting the text and its NUL, then those bytes.
// Writes strlen(text) + 1 and the text with its NUL; returns the bytes written.
size_t ex_fwrite_str(FILE *f, const char *text);
// Reads one string into buf (always NUL-terminated within size). Returns the bytes read (4 + length);
// a stored length of 0, or a file ending inside the length, gives an empty text.
// -1 when the stored text does not fit in size - 1 bytes: the text is skipped so the position ends
// after the string, where the next field starts, and buf holds the empty text.
// -1 as well for a negative length or one that runs past the end of the file (buf empty; the
// position stays after the length field).
int ex_fread_str(FILE *f, char *buf, size_t size);

// Fault reports, written to standard error and appended to "<log dir>/<name>.txt".
// A non-fatal report of a failed condition; the program goes on.
void ex_assert_report(const char *condition, const char *source, int line);
// Installs the signal report for a signal: it writes the report "signal", restores the default
// handling and ends the process with exit code 1.
void ex_signal_register(int signum);
void ex_signal_report(int signum);
// Appends text to the report file of that name; nothing happens when it cannot be opened.
void ex_report_save(const char *name, const CString *text);
// Where a report would carry a call-stack dump.
void ex_report_add_backtrace(CString *text);
