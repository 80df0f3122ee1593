/*
 * Reads the fields of a binary parameter file in sequence, refusing and logging whatever is cut
 * short or out of range, and writes text fields back. The fixed-size readers all go through Bytes,
 * Count and Version add range checks on top of S32, and Text reads its stored length and
 * characters through ex_fread_str. A refusal does not rewind the file, so the caller has to stop
 * at the first false.
 */
#include "processing/prm_io.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/clog.h"
#include "foundation/ex_file.h"

namespace {

// The largest text field of the records (their 256-byte names) and the one byte more through which
// ex_fread_str takes a full field.
constexpr size_t kTextFieldMax = 256;

} // namespace

// Returns false in every case so that a reader can log and fail in one statement; a reason over
// 159 characters is cut.
bool PrmReader::Refuse(const char *fmt, ...)
{
    char why[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(why, sizeof(why), fmt, ap);
    va_end(ap);
    CLOG_WARN("%s refused: %s", m_what, why);
    return false;
}

bool PrmReader::Bytes(uint8_t *buf, size_t n, const char *field)
{
    // On a short read, buf may already hold part of the data.
    if (ex_fread(m_f, buf, n) == n)
        return true;
    return Refuse("the file ends inside %s", field);
}

bool PrmReader::S32(int32_t *v, const char *field)
{
    uint8_t b[4];
    if (!Bytes(b, sizeof(b), field))
        return false;
    *v = static_cast<int32_t>(byte_order::get_le32(b));
    return true;
}

bool PrmReader::S16(int16_t *v, const char *field)
{
    uint8_t b[2];
    if (!Bytes(b, sizeof(b), field))
        return false;
    *v = static_cast<int16_t>(byte_order::get_le16(b));
    return true;
}

bool PrmReader::U8(uint8_t *v, const char *field)
{
    return Bytes(v, 1, field);
}

bool PrmReader::F32(float *v, const char *field)
{
    uint8_t b[4];
    if (!Bytes(b, sizeof(b), field))
        return false;
    *v = byte_order::bits_float(byte_order::get_le32(b));
    return true;
}

bool PrmReader::Count(int32_t *v, int32_t lo, int32_t hi, const char *field)
{
    int32_t n;
    if (!S32(&n, field))
        return false;
    // Both bounds are allowed, and *v is left untouched on refusal.
    if (n < lo || n > hi)
        return Refuse("%s %d outside %d to %d", field, n, lo, hi);
    *v = n;
    return true;
}

bool PrmReader::Version(int32_t *v, int32_t max)
{
    int32_t ver;
    if (!S32(&ver, "the version"))
        return false;
    if (ver < 1 || ver > max)
        return Refuse("version %d (this program reads 1 to %d)", ver, max);
    *v = ver;
    return true;
}

bool PrmReader::Text(char *field, size_t size, const char *name, bool need_nul)
{
    if (size == 0 || size > kTextFieldMax)
        return Refuse("%s has no room", name);
    // ex_fread_str keeps one byte for the NUL it appends: a field's full stored length (its text of
    // size - 1 characters and the NUL) only fits a buffer one byte larger than the field.
    char buf[kTextFieldMax + 1];
    // Asking for size + 1 stays within buf because size was limited to 256 above.
    const int got = ex_fread_str(m_f, buf, size + 1);
    if (got >= 0 && got < 4)
        return Refuse("the file ends inside the length of %s", name);
    // The larger buffer can also admit size characters stored without a NUL; the strlen test
    // refuses those, as they would overrun the field.
    if (got < 0 || strlen(buf) >= size)
        return Refuse("%s is longer than %zu characters or runs past the end of the file", name, size - 1);
    if (got == 4 && need_nul)
        return Refuse("%s has a stored length of 0", name);
    // Bytes of the field after the NUL keep their old content.
    memcpy(field, buf, strlen(buf) + 1);
    return true;
}

size_t PrmWriteText(FILE *f, const char *field, size_t size)
{
    if (size == 0)
        return ex_fwrite_str(f, "");
    // Searching only size - 1 bytes keeps field[len] inside the field; an unterminated field is
    // written without its last byte.
    const size_t len = strnlen(field, size - 1);
    if (field[len] == '\0')
        return ex_fwrite_str(f, field);
    return ex_fwrite_str(f, std::string(field, len).c_str());
}
