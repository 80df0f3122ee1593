/*
 * Opens, measures, reads and saves files, and writes assertion and signal reports into the log
 * directory. Reads by path go through the platform layer, which refuses anything but a regular
 * file. Saves write a temporary file beside the target and rename it over the target only once it
 * is whole; ex_file_copy and ex_file_save_bytes just supply the writer for that. The typed field
 * functions meet in read_le and write_le, so a number has the same byte order on any host, and
 * ex_fread_str expects exactly the layout ex_fwrite_str produces.
 */
#include "foundation/ex_file.h"

#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/cobj.h"
#include "foundation/cstring.h"
#include "foundation/ex_time.h"
#include "platform/plat_fault.h"
#include "platform/plat_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kReportRule[] = "*********************************************************\n"; // 57 stars
const char kNoBacktrace[] = "Only support linux platform!";
const char kThreadName[] = "Main";
const int kUniqueStepsPerPosition = 36; // 0-9 and A-Z

// Writes the lowest byte first whatever the host order: 0x1234 with width 2 becomes the bytes 34
// 12. The width must not exceed 8, the size of the local buffer. Returns the bytes written, so a
// result below width means failure.
template <typename T>
size_t write_le(FILE *f, T value, unsigned width)
{
    unsigned char bytes[8];
    for (unsigned i = 0; i < width; ++i)
        bytes[i] = static_cast<unsigned char>((static_cast<u64>(value) >> (8 * i)) & 0xFF);
    return std::fwrite(bytes, 1, width, f);
}

// False on a short read; value untouched then.
bool read_le(FILE *f, u64 *value, unsigned width)
{
    unsigned char bytes[8];
    // Bytes of a short read stay consumed; the position is not put back.
    if (std::fread(bytes, 1, width, f) != width)
        return false;
    u64 v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= static_cast<u64>(bytes[i]) << (8 * i);
    *value = v;
    return true;
}

// Returns def when the file ends inside the field, so a caller cannot tell a missing value from a
// stored one equal to def. For s16 the bytes FE FF give 65534 as u16 and then -2.
template <typename T>
T read_int(FILE *f, T def)
{
    u64 v = 0;
    if (!read_le(f, &v, sizeof(T)))
        return def;
    // Through the unsigned type of the same width so that negative values keep their bits.
    using U = typename std::make_unsigned<T>::type;
    return static_cast<T>(static_cast<U>(v));
}

template <typename T>
size_t write_int(FILE *f, T v)
{
    using U = typename std::make_unsigned<T>::type;
    return write_le(f, static_cast<U>(v), sizeof(T));
}

std::string report_path(const char *name)
{
    return std::string(clog_get_dir()) + "/" + name + ".txt";
}

// 0-8 and A-Y (either case) to the next one, 9 to A, anything else to 0.
char unique_step(char c)
{
    if ((c >= '0' && c <= '8') || (c >= 'A' && c <= 'Y') || (c >= 'a' && c <= 'y'))
        return static_cast<char>(c + 1);
    if (c == '9')
        return 'A';
    return '0';
}

// No separator is put between dir and name, so dir must end with its own: "out/", "LOG1" and "txt"
// test "out/LOG1.txt". Null dir or ext counts as empty.
bool unique_taken(const char *dir, const char *ext, const std::string &name)
{
    return ex_file_exist((std::string(dir ? dir : "") + name + "." + (ext ? ext : "")).c_str());
}

// A text too long for size is cut, and the result is terminated.
void copy_name(char *name, size_t size, const char *text)
{
    std::snprintf(name, size, "%s", text);
}

void append_report_head(CString *text)
{
    char now[EX_DATETIME_TEXT_SIZE];
    ex_time_format(ex_time_now(), now);
    cstring_appendf(text, "*\t     Time: %s\n", now);
    cstring_appendf(text, "*\t     Name: \"%s\"\n", kThreadName);
}

// The path is checked and opened in one platform call and the stream is built on that same
// descriptor, so the file read is the one that was checked. The mode serves the messages only.
FILE *open_regular(const char *path, const char *mode)
{
    plat_file_t fd = PLAT_FILE_INVALID;
    const int rc = plat_file_open_regular(path, &fd);
    if (rc == PLAT_FILE_NOT_REGULAR) {
        CLOG_ERR("file %s refused: not a regular file", path);
        return nullptr;
    }
    if (rc != 0) {
        CLOG_ERR("file %s(mode: %s) open failed: %s", path, mode, std::strerror(errno));
        return nullptr;
    }
    FILE *f = plat_file_read_stream(fd);
    if (!f) {
        CLOG_ERR("file %s(mode: %s) open failed: %s", path, mode, std::strerror(errno));
        // Without a stream nothing else owns the descriptor, so it is closed here; on success the
        // caller's fclose ends both.
        plat_file_close(fd);
    }
    return f;
}

} // namespace

FILE *ex_fopen(const char *path, const char *mode)
{
    // Only the plain read modes get the regular-file check; other modes, "r+" included, go to
    // fopen directly.
    if (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0)
        return open_regular(path, mode);
    FILE *f = std::fopen(path, mode);
    if (!f)
        CLOG_ERR("file %s(mode: %s) open failed: %s", path, mode, std::strerror(errno));
    return f;
}

FILE *ex_fopen_read(const char *path)
{
    return open_regular(path, "rb");
}

// Folds the platform codes into 0 or -1 and logs the reason. A code that is neither of the two
// named ones is taken as a system error described by errno.
int ex_file_read(const char *path, size_t max, std::vector<uint8_t> *out)
{
    const int rc = plat_file_read_regular(path, max, out);
    switch (rc) {
    case 0:
        return 0;
    case PLAT_FILE_NOT_REGULAR:
        CLOG_ERR("file %s refused: not a regular file", path);
        break;
    case PLAT_FILE_TOO_LARGE:
        CLOG_ERR("file %s refused: larger than %zu bytes", path, max);
        break;
    default:
        CLOG_ERR("file %s cannot be read: %s", path, std::strerror(errno));
        break;
    }
    return -1;
}

// The target keeps its old content until the final rename, so a failed writer, a full disk or a
// failed close costs only the temporary file. The writer gets an open stream, must not close it,
// and returns false to abandon the save.
bool ex_file_save(const char *path, const std::function<bool(FILE *)> &write)
{
    std::string full;
    const int kind = plat_file_write_target(path ? path : "", &full);
    if (kind == PLAT_FILE_NOT_REGULAR) {
        CLOG_ERR("file %s not saved: no regular file holds its name", path);
        return false;
    }
    if (kind != 0) {
        CLOG_ERR("file %s not saved: %s", path, std::strerror(errno));
        return false;
    }
    // The temporary file must lie in the target's own folder, since a rename cannot cross file
    // systems. "/data/a.bin" splits into "/data" and "a.bin", "/a.bin" into "/" and "a.bin", and a
    // bare "a.bin" uses ".".
    const size_t slash = full.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    std::string tmp;
    // A hidden name the folder's listings pass over, unique so that two saves never share it.
    const plat_file_t fd = plat_file_create_unique(dir.c_str(), ("." + name + ".").c_str(), &tmp);
    if (fd == PLAT_FILE_INVALID) {
        CLOG_ERR("file %s not saved: no temporary file in %s: %s", full.c_str(), dir.c_str(), std::strerror(errno));
        return false;
    }
    FILE *f = plat_file_stream(fd);
    if (!f) {
        plat_file_close(fd);
        plat_file_remove(tmp.c_str());
        CLOG_ERR("file %s not saved: %s", full.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = write(f);
    // Buffered data may fail to reach the disk only now, so the writer's true is not enough. The
    // earlier result stands last in both conditions so that the flush and the close run even after
    // a failed writer.
    ok = std::fflush(f) == 0 && !std::ferror(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        plat_file_remove(tmp.c_str());
        CLOG_ERR("file %s not saved, what held its name kept: not written whole", full.c_str());
        return false;
    }
    if (plat_file_rename(tmp.c_str(), full.c_str()) != 0) {
        // Kept aside because removing the temporary file can change errno before the message is
        // built.
        const int err = errno;
        plat_file_remove(tmp.c_str());
        CLOG_ERR("file %s not saved, what held its name kept: %s", full.c_str(), std::strerror(err));
        return false;
    }
    return true;
}

bool ex_file_save_bytes(const char *path, const void *data, size_t n)
{
    // Zero bytes succeed without calling fwrite, which leaves an empty file and lets data be null.
    return ex_file_save(path, [data, n](FILE *f) { return n == 0 || std::fwrite(data, 1, n, f) == n; });
}

// The source is opened before the save starts, so a missing source leaves the target untouched.
bool ex_file_copy(const char *from, const char *to)
{
    FILE *in = ex_fopen_read(from);
    if (!in)
        return false;
    const bool ok = ex_file_save(to, [in](FILE *out) {
        char buf[64 * 1024];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
            if (std::fwrite(buf, 1, n, out) != n)
                return false;
        // fread returns 0 both at the end and on an error; reporting the error as false makes
        // ex_file_save drop the partial copy.
        return !std::ferror(in);
    });
    std::fclose(in);
    return ok;
}

FILE *ex_fopen_read_write(const char *path) { return ex_fopen(path, "r+"); }
FILE *ex_fopen_append(const char *path) { return ex_fopen(path, "a+"); }
FILE *ex_fopen_create(const char *path) { return ex_fopen(path, "w+"); }

long ex_ftell(FILE *f)
{
    const long pos = std::ftell(f);
    if (pos < 0)
        CLOG_ERR("ftell failed:%s", std::strerror(errno));
    return pos;
}

int ex_fseek(FILE *f, long offset, int whence)
{
    const int rc = std::fseek(f, offset, whence);
    if (rc < 0)
        CLOG_ERR("fseek failed:%s offset:%ld whence:%d", std::strerror(errno), offset, whence);
    return rc;
}

int ex_fseek_set(FILE *f, long offset) { return ex_fseek(f, offset, SEEK_SET); }
int ex_fseek_cur(FILE *f, long offset) { return ex_fseek(f, offset, SEEK_CUR); }
int ex_fseek_end(FILE *f, long offset) { return ex_fseek(f, offset, SEEK_END); }
int ex_frewind(FILE *f) { return ex_fseek(f, 0, SEEK_SET); }
int ex_fseek_end0(FILE *f) { return ex_fseek(f, 0, SEEK_END); }

// Returns -1 when the size cannot be found, and caps a size that long cannot hold at LONG_MAX. The
// fallback seeks to the end and returns to the saved position.
long ex_fsize(FILE *f)
{
    // Every length read from a file is checked against its size: seeking to the end and back would
    // drop the stream's buffer and cost two seeks and a read each time.
    const int64_t known = plat_file_stream_size(f);
    if (known >= 0)
        return known > LONG_MAX ? LONG_MAX : static_cast<long>(known);
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return size;
}

// An unknown size, an unknown position and a position past the end all give 0, so a length check
// against this result refuses instead of reading on.
long ex_fbytes_left(FILE *f)
{
    const long size = ex_fsize(f);
    const long pos = std::ftell(f);
    return size < 0 || pos < 0 || pos > size ? 0 : size - pos;
}

// A failure gives 0 just as an empty file does; only the failure to open is logged.
long ex_file_size(const char *path)
{
    plat_file_t fd = PLAT_FILE_INVALID;
    const int rc = plat_file_open_regular(path, &fd);
    if (rc != 0) {
        CLOG_WARN("get file(%s) size failed:%s", path,
                  rc == PLAT_FILE_NOT_REGULAR ? "not a regular file" : std::strerror(errno));
        return 0;
    }
    const int64_t size = plat_file_size(fd);
    plat_file_close(fd);
    return size < 0 ? 0 : static_cast<long>(size);
}

// True for directories too. A lookup error counts as absent, because the error-code overload
// returns false instead of throwing.
bool ex_file_exist(const char *path)
{
    std::error_code ec;
    return path && fs::exists(fs::path(path), ec);
}

// Creates each missing parent from left to right, then the last part: "/a/b\c" makes "/a", "/a/b"
// and "/a/b/c", with backslashes turned into slashes on the way. The result is 0 only when this
// call creates the last directory; one that already exists gives -1.
int ex_mkdir_p(const char *path)
{
    if (!path || !*path)
        return -1;
    std::string copy(path);
    std::error_code ec;
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] != '/' && copy[i] != '\\')
            continue;
        copy[i] = '/';
        const std::string part = copy.substr(0, i);
        // A leading slash yields an empty part, which is skipped.
        if (!part.empty() && !fs::exists(fs::path(part), ec))
            fs::create_directory(fs::path(part), ec);
    }
    return fs::create_directory(fs::path(copy), ec) && !ec ? 0 : -1;
}

int ex_file_delete(const char *path)
{
    if (std::remove(path) != 0) {
        std::printf("delete_file failed:%s\n", std::strerror(errno));
        return -1;
    }
    return 0;
}

int ex_scandir(const char *dir, CList *names)
{
    std::error_code ec;
    std::vector<std::string> found;
    // Every entry is read before any is appended, so a folder that fails half-way leaves names as
    // it was.
    fs::directory_iterator it(fs::path(dir ? dir : ""), ec);
    // A failed open or increment sets ec, which ends the loop and is told apart from a normal end
    // below.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        found.push_back(it->path().filename().string());
    if (ec) {
        CLOG_WARN("scandir %s failed:%s", dir ? dir : "(null)", ec.message().c_str());
        return -1;
    }
    // Directory order is unspecified; sorting by byte value makes the result repeatable and puts
    // "B" before "a".
    std::sort(found.begin(), found.end());
    for (const std::string &name : found)
        list_push_back(names, cobj_str_new(name.c_str()));
    return static_cast<int>(found.size());
}

// Leaves a free name as it is; otherwise steps its last character until no such file exists, so
// "LOG1" becomes "LOG2". The name is input and output in the same buffer of size bytes. Nothing is
// created, so the name is not reserved for the caller.
void ex_file_unique_name(const char *dir, const char *ext, char *name, size_t size)
{
    if (!name || size == 0)
        return;
    std::string cand(name);
    if (!unique_taken(dir, ext, cand))
        return;
    if (cand.size() <= 1) {
        copy_name(name, size, "_A");
        return;
    }
    int steps = 0;
    for (;;) {
        char &last = cand.back();
        last = unique_step(last);
        // After 36 steps "LOG1" has come round to "LOG1" again, so the last character becomes A
        // and another A is added, giving "LOGAA", and the count restarts.
        if (++steps >= kUniqueStepsPerPosition) {
            // In a buffer of 16, a 13-character name may still grow to 14, while a 14-character
            // one ends as "_A".
            if (cand.size() + 1 >= size - 1) {
                copy_name(name, size, "_A");
                return;
            }
            cand.back() = 'A';
            cand.push_back('A');
            steps = 0;
        }
        if (!unique_taken(dir, ext, cand))
            break;
    }
    copy_name(name, size, cand.c_str());
}

size_t ex_fread(FILE *f, void *buf, size_t n) { return std::fread(buf, 1, n, f); }
size_t ex_fwrite(FILE *f, const void *data, size_t n) { return std::fwrite(data, 1, n, f); }

u8 ex_fread_u8(FILE *f, u8 def) { return read_int<u8>(f, def); }
s8 ex_fread_s8(FILE *f, s8 def) { return read_int<s8>(f, def); }
char ex_fread_char(FILE *f, char def) { return static_cast<char>(read_int<s8>(f, static_cast<s8>(def))); }
u16 ex_fread_u16(FILE *f, u16 def) { return read_int<u16>(f, def); }
s16 ex_fread_s16(FILE *f, s16 def) { return read_int<s16>(f, def); }
u32 ex_fread_u32(FILE *f, u32 def) { return read_int<u32>(f, def); }
s32 ex_fread_s32(FILE *f, s32 def) { return read_int<s32>(f, def); }
int ex_fread_int(FILE *f, int def) { return read_int<s32>(f, def); }
u64 ex_fread_u64(FILE *f, u64 def) { return read_int<u64>(f, def); }
s64 ex_fread_s64(FILE *f, s64 def) { return read_int<s64>(f, def); }

float ex_fread_float(FILE *f, float def)
{
    u64 v = 0;
    if (!read_le(f, &v, 4))
        return def;
    const u32 bits = static_cast<u32>(v);
    float out;
    // The bits are copied, not converted: the bytes 00 00 80 3F form 0x3F800000, which is 1.0f.
    // memcpy avoids reading one type through a pointer to another.
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

double ex_fread_double(FILE *f, double def)
{
    u64 bits = 0;
    if (!read_le(f, &bits, 8))
        return def;
    double out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

size_t ex_fwrite_u8(FILE *f, u8 v) { return write_int(f, v); }
size_t ex_fwrite_s8(FILE *f, s8 v) { return write_int(f, v); }
size_t ex_fwrite_char(FILE *f, char v) { return write_int(f, static_cast<s8>(v)); }
size_t ex_fwrite_u16(FILE *f, u16 v) { return write_int(f, v); }
size_t ex_fwrite_s16(FILE *f, s16 v) { return write_int(f, v); }
size_t ex_fwrite_u32(FILE *f, u32 v) { return write_int(f, v); }
size_t ex_fwrite_s32(FILE *f, s32 v) { return write_int(f, v); }
size_t ex_fwrite_int(FILE *f, int v) { return write_int(f, static_cast<s32>(v)); }
size_t ex_fwrite_u64(FILE *f, u64 v) { return write_int(f, v); }
size_t ex_fwrite_s64(FILE *f, s64 v) { return write_int(f, v); }

size_t ex_fwrite_float(FILE *f, float v)
{
    u32 bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return write_le(f, bits, 4);
}

size_t ex_fwrite_double(FILE *f, double v)
{
    u64 bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return write_le(f, bits, 8);
}

// The stored length counts the NUL: "ABC" writes the length 4 and four bytes, and returns 8. Null
// is stored as "", a length of 1 and the NUL.
size_t ex_fwrite_str(FILE *f, const char *text)
{
    if (!text)
        text = "";
    const size_t n = std::strlen(text) + 1;
    const size_t head = ex_fwrite_s32(f, static_cast<s32>(n));
    return head + std::fwrite(text, 1, n, f);
}

// Returns the bytes consumed, length field included, or -1 for a length or text that cannot be
// taken. buf is left empty in each case where no text is delivered.
int ex_fread_str(FILE *f, char *buf, size_t size)
{
    if (!buf || size == 0)
        return -1;
    buf[0] = 0;
    unsigned char head[4];
    const size_t got = std::fread(head, 1, sizeof(head), f);
    // A result of 1 to 3 means the file ended inside the length field; 0 means there was nothing
    // left to read.
    if (got < sizeof(head))
        return static_cast<int>(got);
    const s32 len = static_cast<s32>(static_cast<u32>(head[0]) | static_cast<u32>(head[1]) << 8 |
                                     static_cast<u32>(head[2]) << 16 | static_cast<u32>(head[3]) << 24);
    if (len == 0)
        return 4;
    if (len < 0)
        return -1;
    // One byte is kept for the terminator added below, although the stored text normally brings
    // its own. "ABC" has length 4, so it needs a buffer of 5; with 4 it is stepped over.
    if (static_cast<size_t>(len) > size - 1) {
        // A length past the end of the file is a damaged file: do not jump beyond it.
        const long here = std::ftell(f);
        // The position is already behind the length field, so end - here is what remains for the
        // text. If the size is unknown, the comparison is passed over and the seek is still made.
        const long end = here >= 0 ? ex_fsize(f) : -1;
        if (end >= 0 && static_cast<long long>(len) > static_cast<long long>(end) - here)
            return -1;
        // Too long for the caller: step over it so the fields after the string still read right.
        std::fseek(f, len, SEEK_CUR);
        return -1;
    }
    // A text that fits is read without asking the file's size first: records hold hundreds of
    // names, and a position and a size for each cost two system calls, more than the text. A short
    // read is a length past the end, and the position goes back to where the text began.
    const size_t n = std::fread(buf, 1, static_cast<size_t>(len), f);
    if (n != static_cast<size_t>(len)) {
        buf[0] = 0;
        // Goes back by what was actually read; the length field itself stays consumed.
        std::fseek(f, -static_cast<long>(n), SEEK_CUR);
        return -1;
    }
    buf[n] = 0;
    return static_cast<int>(4 + n);
}

// Appends, so earlier reports in the file are kept. Failures are silent, and the result of
// ex_mkdir_p is ignored because it is also -1 for a directory that already exists.
void ex_report_save(const char *name, const CString *text)
{
    if (!name || !text)
        return;
    ex_mkdir_p(clog_get_dir());
    FILE *f = std::fopen(report_path(name).c_str(), "a");
    if (!f)
        return;
    std::fputs(cstring_data(text), f);
    std::fclose(f);
}

void ex_report_add_backtrace(CString *text)
{
    cstring_appendf(text, "%s", kNoBacktrace);
}

// Builds the whole report first, then sends it to standard error before the file, so it is shown
// even when the file cannot be opened. It returns to its caller; stopping the program is not done
// here.
void ex_assert_report(const char *condition, const char *source, int line)
{
    CString *text = cstring_new();
    cstring_appendf(text, "%s", kReportRule);
    cstring_appendf(text, "*              ASSERT INFO                              *\n");
    cstring_appendf(text, "*\tcondition: %s\n", condition ? condition : "");
    cstring_appendf(text, "*\t     File: %s\n", source ? source : "");
    cstring_appendf(text, "*\t     Line: %d\n", line);
    append_report_head(text);
    cstring_appendf(text, "%s", kReportRule);
    ex_report_add_backtrace(text);
    std::fputs(cstring_data(text), stderr);
    std::fflush(stderr);
    ex_report_save("assert", text);
    cstring_free(text);
}

void ex_signal_report(int signum)
{
    // Runs inside a signal handler: composed in static storage and written without stdio or the
    // allocator, which the faulting thread may hold. The log directory was made by the first line.
    static char text[1024];
    static char path[CLOG_DIR_MAX + 32];
    char now[EX_DATETIME_TEXT_SIZE];
    ex_time_format(ex_time_now(), now);
    int n = std::snprintf(text, sizeof(text), "%s*\tCatch Signal:%d, \n*\tTime: %s\n*\tName: \"%s\"\n%s", kReportRule,
                          signum, now, kThreadName, kReportRule);
    // From here on a second signal of this kind gets the default action instead of entering this
    // handler again.
    std::signal(signum, SIG_DFL);
    // snprintf returns the length it wanted to write, so a value at or above the buffer size means
    // the text was cut and nothing more fits.
    if (n > 0 && static_cast<size_t>(n) < sizeof(text))
        n += std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), "%s", kNoBacktrace);
    // Measured from the text itself, because n can exceed what the buffer holds.
    const size_t len = n > 0 ? std::strlen(text) : 0;
    std::snprintf(path, sizeof(path), "%s/%s.txt", clog_get_dir(), "signal");
    plat_append_raw(path, text, len);
    plat_stderr_raw(text, len);
    // Ends at once without exit handlers, destructors or a flush of stdio buffers, any of which
    // could block on a lock held by the interrupted code.
    std::_Exit(1);
}

void ex_signal_register(int signum)
{
    std::signal(signum, ex_signal_report);
}
