/*
 * Implements growable byte strings with an explicit length, plus helpers for plain C strings.
 * Functions that lengthen a text first make room, then move the bytes, update the length and write
 * the closing NUL, which keeps the capacity above the length. Growing may move the buffer, so a
 * data pointer fetched earlier must not be used afterwards. Formatting goes through
 * cstring_vappendf, trimming through cstring_trim and searching through two Knuth-Morris-Pratt
 * scans. The default capacity and the live count are shared between threads as atomics, but a
 * string itself has no lock.
 */
#include "foundation/cstring.h"

#include "foundation/cobj.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_mem.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const char kWhitespace[] = "\n\f\r\t\v ";

// Relaxed order is enough for both values, as no other data is published through them.
std::atomic<u32> g_default_capacity{128};
std::atomic<u32> g_live_count{0};

CString *alloc_with_capacity(u32 capacity)
{
    // Even an empty text needs one byte for its NUL, and the room calculations rely on the
    // capacity being above the length.
    if (capacity < 1)
        capacity = 1;
    CString *s = static_cast<CString *>(ex_malloc(sizeof(CString)));
    s->data = static_cast<char *>(ex_malloc(capacity));
    s->capacity = capacity;
    s->len = 0;
    g_live_count.fetch_add(1, std::memory_order_relaxed);
    return s;
}

// Room for n more bytes after the text, NUL included.
void reserve(CString *s, size_t n)
{
    // With capacity 128 and length 120, a request for 8 bytes fits and one for 9 grows the buffer.
    if (s->capacity - s->len >= n)
        return;
    // Checked while n is still a size_t, before the cast below could cut it and the sum in
    // cstring_grow could wrap.
    EX_ASSERT(n <= UINT32_MAX - s->capacity);
    cstring_grow(s, static_cast<u32>(n));
}

// The bytes must not lie in the string's own buffer, because reserve may move it. cstring_append
// handles that case itself.
void append_bytes(CString *s, const char *bytes, size_t n)
{
    reserve(s, n + 1);
    memmove(s->data + s->len, bytes, n);
    s->len += static_cast<u32>(n);
    s->data[s->len] = '\0';
}

void set_bytes(CString *s, const char *bytes, size_t n)
{
    // reserve counts from the end of the present text, which is about to be overwritten, so its
    // length is deducted. Replacing 10 bytes by 14 asks for 15 - 10 = 5; a shorter text asks for
    // 0.
    reserve(s, n + 1 > s->len ? n + 1 - s->len : 0);
    memmove(s->data, bytes, n);
    s->len = static_cast<u32>(n);
    s->data[n] = '\0';
}

bool every_byte(const CString *s, int (*test)(int))
{
    // A null or empty string passes any test, so a caller that needs at least one matching byte
    // must check the length too.
    if (!s)
        return true;
    for (u32 i = 0; i < s->len; ++i)
        if (!test(static_cast<unsigned char>(s->data[i])))
            return false;
    return true;
}

int is_dec_digit(int c)
{
    return c >= '0' && c <= '9';
}

// Knuth-Morris-Pratt failure table: fail[i] = length of the longest proper border of p[0..i].
void build_failure(const char *p, u32 m, u32 *fail)
{
    // For "abab" the table becomes 0, 0, 1, 2: the whole pattern starts and ends with "ab".
    fail[0] = 0;
    u32 k = 0;
    for (u32 i = 1; i < m; ++i) {
        // On a mismatch the next shorter border is tried instead of starting over, which keeps the
        // work linear in m.
        while (k > 0 && p[i] != p[k])
            k = fail[k - 1];
        if (p[i] == p[k])
            ++k;
        fail[i] = k;
    }
}

// First match of p in t[from, to); -1 when none.
int kmp_first(const char *t, u32 from, u32 to, const char *p, u32 m)
{
    // The pattern must not be empty; cstring_find rejects that beforehand. A failed allocation
    // looks to the caller like no match.
    u32 *fail = static_cast<u32 *>(malloc(sizeof(u32) * m));
    if (!fail)
        return -1;
    build_failure(p, m, fail);
    int found = -1;
    u32 k = 0;
    for (u32 i = from; i < to; ++i) {
        // k counts the pattern bytes matched just before t[i]. Only k falls back, so no text byte
        // is fetched again after i moves on.
        while (k > 0 && t[i] != p[k])
            k = fail[k - 1];
        if (t[i] == p[k])
            ++k;
        if (k == m) {
            // i is the last byte of the match: "cd" in "abcd" completes at i = 3 and gives 3 + 1 -
            // 2 = 2.
            found = static_cast<int>(i + 1 - m);
            break;
        }
    }
    free(fail);
    return found;
}

// Last match of p lying wholly in t[0, to); runs the same method from the right on the reversed
// pattern. -1 when none.
int kmp_last(const char *t, u32 to, const char *p, u32 m)
{
    char *rp = static_cast<char *>(malloc(m));
    u32 *fail = static_cast<u32 *>(malloc(sizeof(u32) * m));
    if (!rp || !fail) {
        free(rp);
        free(fail);
        return -1;
    }
    for (u32 i = 0; i < m; ++i)
        rp[i] = p[m - 1 - i];
    build_failure(rp, m, fail);
    int found = -1;
    u32 k = 0;
    for (u32 i = to; i > 0; --i) {
        const char c = t[i - 1];
        while (k > 0 && c != rp[k])
            k = fail[k - 1];
        if (c == rp[k])
            ++k;
        if (k == m) {
            // Moving leftwards, the byte that completes the match is its first one. For "ab" in
            // "abxab" the scan completes at i = 4 and gives 3.
            found = static_cast<int>(i - 1);
            break;
        }
    }
    free(rp);
    free(fail);
    return found;
}

// The source stays unchanged and the caller owns the result. A null source gives an empty string,
// and a null set an untrimmed copy.
CString *trimmed_copy(const CString *s, const char *set, bool left, bool right)
{
    CString *copy = cstring_dup(s);
    cstring_trim(copy, set, left, right);
    return copy;
}

}  // namespace

void cstring_set_default_capacity(u32 capacity)
{
    // Affects only strings made from now on; existing buffers keep their size.
    g_default_capacity.store(capacity ? capacity : 1, std::memory_order_relaxed);
}

u32 cstring_count()
{
    return g_live_count.load(std::memory_order_relaxed);
}

CString *cstring_new()
{
    return alloc_with_capacity(g_default_capacity.load(std::memory_order_relaxed));
}

// A new buffer holding the formatted text; *r is cstring_vappendf's result (-1 leaves it empty).
static CString *vformat_new(const char *fmt, va_list ap, int *r)
{
    CString *s = cstring_new();
    *r = cstring_vappendf(s, fmt, ap);
    return s;
}

CString *cstring_new_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r;
    CString *s = vformat_new(fmt, ap, &r);
    va_end(ap);
    return s;
}

CString *cstring_dup(const CString *s)
{
    const u32 len = s ? s->len : 0;
    const u32 def = g_default_capacity.load(std::memory_order_relaxed);
    // The copy gets the larger of the default and the exact need: with a default of 128, a length
    // of 200 gives 201 and a length of 5 gives 128.
    CString *copy = alloc_with_capacity(len + 1 > def ? len + 1 : def);
    if (len)
        append_bytes(copy, s->data, len);
    return copy;
}

CString *cstring_concat_new(const CString *a, const CString *b)
{
    CString *s = cstring_dup(a);
    cstring_append(s, b);
    return s;
}

CString *cstring_concat_cobj_new(const CString *a, const CObj *obj)
{
    CString *s = cstring_dup(a);
    cstring_append_cobj(s, obj);
    return s;
}

void cstring_free(CString *s)
{
    if (!s)
        return;
    ex_free(s->data);
    ex_free(s);
    g_live_count.fetch_sub(1, std::memory_order_relaxed);
}

void cstring_grow(CString *s, u32 n)
{
    if (!s || s->capacity - s->len >= n)
        return;
    EX_ASSERT(n <= UINT32_MAX - s->capacity);
    // The full n is added, not just the missing part: capacity 128, length 120 and n 20 give 148,
    // so 28 bytes are free and small appends that follow need no new growth.
    s->capacity += n;
    s->data = static_cast<char *>(ex_realloc(s->data, s->capacity));
}

const char *cstring_data(const CString *s)
{
    return s ? s->data : nullptr;
}

u32 cstring_len(const CString *s)
{
    return s ? s->len : 0;
}

void cstring_clear(CString *s)
{
    if (!s)
        return;
    // The buffer keeps its capacity for reuse.
    s->len = 0;
    s->data[0] = '\0';
}

void cstring_copy(CString *dst, const CString *src)
{
    // A null source empties dst, while copying a string onto itself changes nothing.
    if (!dst || dst == src)
        return;
    set_bytes(dst, src ? src->data : "", src ? src->len : 0);
}

void cstring_append(CString *dst, const CString *src)
{
    if (!dst || !src)
        return;
    // src may be dst itself: remember its length before growing moves the data.
    const u32 n = src->len;
    reserve(dst, static_cast<size_t>(n) + 1);
    // src->data is read only after reserve, so it names the moved buffer when src is dst. "ab"
    // appended to itself becomes "abab".
    memmove(dst->data + dst->len, src->data, n);
    dst->len += n;
    dst->data[dst->len] = '\0';
}

void cstring_append_cobj(CString *dst, const CObj *obj)
{
    if (!dst)
        return;
    // The temporary text belongs to this function. A null obj is appended as "<NULL>".
    CString *text = cobj_to_cstring(obj);
    cstring_append(dst, text);
    cstring_free(text);
}

int cstring_vappendf(CString *s, const char *fmt, va_list ap)
{
    if (!s || !fmt)
        return -1;
    // Two attempts at most: the first tells the exact length, the second has room for it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const u32 room = s->capacity - s->len;
        // vsnprintf uses up the list it is given, so each attempt works on its own copy and the
        // caller still ends ap.
        va_list copy;
        va_copy(copy, ap);
        const int r = vsnprintf(s->data + s->len, room, fmt, copy);
        va_end(copy);
        if (r < 0) {
            // glibc: an encoding error, not a short buffer. Retrying would loop for ever.
            s->data[s->len] = '\0';
            return -1;
        }
        // r leaves out the NUL, so r equal to room already means a cut text: a room of 8 holds 7
        // characters.
        if (static_cast<u32>(r) < room) {
            s->len += static_cast<u32>(r);
            return r;
        }
        // Removes the cut output, so the string holds its old text again before the buffer grows.
        s->data[s->len] = '\0';
        reserve(s, static_cast<size_t>(r) + 1);
    }
    return -1;  // not reached: the second attempt always has room
}

int cstring_appendf(CString *s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int r = cstring_vappendf(s, fmt, ap);
    va_end(ap);
    return r;
}

int cstring_printf(CString *s, const char *fmt, ...)
{
    if (!s)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    int r;
    // The text is built in a separate buffer because the arguments may point into s itself. It
    // also leaves s unchanged when formatting fails.
    CString *text = vformat_new(fmt, ap, &r);
    va_end(ap);
    if (r >= 0)
        cstring_copy(s, text);
    cstring_free(text);
    return r;
}

int cstring_prependf(CString *s, const char *fmt, ...)
{
    if (!s)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    int r;
    CString *text = vformat_new(fmt, ap, &r);
    va_end(ap);
    if (r >= 0) {
        // The old text goes behind the new one and the whole is copied back, so s keeps its record
        // while its content is replaced.
        cstring_append(text, s);
        cstring_copy(s, text);
    }
    cstring_free(text);
    return r;
}

void cstring_trim(CString *s, const char *set, bool left, bool right)
{
    if (!s || !set)
        return;
    u32 begin = 0;
    u32 end = s->len;
    // strchr would also match the set's terminating NUL; a NUL in the text is never trimmed.
    auto in_set = [set](char c) { return c != '\0' && strchr(set, c) != nullptr; };
    if (left)
        while (begin < end && in_set(s->data[begin]))
            ++begin;
    // The right end stops at begin, so a text made up only of set characters ends with length 0
    // and not with crossed bounds.
    if (right)
        while (end > begin && in_set(s->data[end - 1]))
            --end;
    memmove(s->data, s->data + begin, end - begin);
    s->len = end - begin;
    s->data[s->len] = '\0';
}

// These wrappers only fix the sides and the set. The cstring_trim_ forms edit in place; the
// cstring_trimmed forms return a new string that the caller frees.
void cstring_trim_both(CString *s, const char *set) { cstring_trim(s, set, true, true); }
void cstring_trim_left(CString *s, const char *set) { cstring_trim(s, set, true, false); }
void cstring_trim_right(CString *s, const char *set) { cstring_trim(s, set, false, true); }
void cstring_trim_ws(CString *s) { cstring_trim(s, kWhitespace, true, true); }
void cstring_trim_ws_left(CString *s) { cstring_trim(s, kWhitespace, true, false); }
void cstring_trim_ws_right(CString *s) { cstring_trim(s, kWhitespace, false, true); }
CString *cstring_trimmed(const CString *s, const char *set) { return trimmed_copy(s, set, true, true); }
CString *cstring_trimmed_left(const CString *s, const char *set) { return trimmed_copy(s, set, true, false); }
CString *cstring_trimmed_right(const CString *s, const char *set) { return trimmed_copy(s, set, false, true); }
CString *cstring_trimmed_ws(const CString *s) { return trimmed_copy(s, kWhitespace, true, true); }
CString *cstring_trimmed_ws_left(const CString *s) { return trimmed_copy(s, kWhitespace, true, false); }
CString *cstring_trimmed_ws_right(const CString *s) { return trimmed_copy(s, kWhitespace, false, true); }

void cstring_lower(CString *s)
{
    // The cast matters because the ctype functions accept only unsigned char values and EOF, and a
    // plain char may be negative. Each byte is converted on its own.
    for (u32 i = 0; s && i < s->len; ++i)
        s->data[i] = static_cast<char>(tolower(static_cast<unsigned char>(s->data[i])));
}

void cstring_upper(CString *s)
{
    for (u32 i = 0; s && i < s->len; ++i)
        s->data[i] = static_cast<char>(toupper(static_cast<unsigned char>(s->data[i])));
}

void cstring_reverse(CString *s)
{
    // Also keeps len - 1 from wrapping round for an empty string.
    if (!s || s->len < 2)
        return;
    for (u32 i = 0, j = s->len - 1; i < j; ++i, --j) {
        const char c = s->data[i];
        s->data[i] = s->data[j];
        s->data[j] = c;
    }
}

CString *cstring_reversed(const CString *s)
{
    CString *copy = cstring_dup(s);
    cstring_reverse(copy);
    return copy;
}

int cstring_compare(const CString *a, const CString *b)
{
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    const u32 n = a->len < b->len ? a->len : b->len;
    // Only the common length is compared first; if that is equal, the shorter text sorts first, so
    // "ab" against "abc" gives -1. Bytes after an embedded NUL count too.
    const int c = n ? memcmp(a->data, b->data, n) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Lengths are u32: a difference could overflow int.
    return a->len < b->len ? -1 : (a->len > b->len ? 1 : 0);
}

bool cstring_equal(const CString *a, const CString *b)
{
    return cstring_compare(a, b) == 0;
}

int cstring_find(const CString *s, int start, const char *pattern, u32 pattern_len)
{
    if (!s || !pattern || pattern_len == 0)
        return -1;
    u32 from;
    if (start >= 0) {
        from = static_cast<u32>(start);
    } else {
        // A negative start counts from the end: -3 on 10 bytes searches from 7, and -20 from 0.
        // Widening before the negation keeps the smallest int from overflowing.
        const u32 window = static_cast<u32>(-static_cast<s64>(start));
        from = window >= s->len ? 0 : s->len - window;
    }
    // The first test guards the subtraction in the second, which would wrap if from were past the
    // end.
    if (from > s->len || s->len - from < pattern_len)
        return -1;
    return kmp_first(s->data, from, s->len, pattern, pattern_len);
}

int cstring_rfind(const CString *s, int end, const char *pattern, u32 pattern_len)
{
    if (!s || !pattern || pattern_len == 0 || s->len == 0)
        return -1;
    // end is the index of the last byte a match may cover, and negative values count from the end.
    // On 10 bytes, -1 becomes 9, so the search covers all 10; -11 becomes -1 and finds nothing.
    s64 last = end;
    if (last < 0)
        last += s->len;
    if (last >= static_cast<s64>(s->len))
        last = s->len - 1;
    if (last < 0 || static_cast<s64>(pattern_len) > last + 1)
        return -1;
    return kmp_last(s->data, static_cast<u32>(last + 1), pattern, pattern_len);
}

// Each byte must belong to the class, so "ab1" is neither all letters nor all lower case.
bool cstring_is_alnum(const CString *s) { return every_byte(s, isalnum); }
bool cstring_is_digit(const CString *s) { return every_byte(s, is_dec_digit); }
bool cstring_is_alpha(const CString *s) { return every_byte(s, isalpha); }
bool cstring_is_xdigit(const CString *s) { return every_byte(s, isxdigit); }
bool cstring_is_lower(const CString *s) { return every_byte(s, islower); }
bool cstring_is_upper(const CString *s) { return every_byte(s, isupper); }

void cstring_fprint(const CString *s, FILE *file)
{
    // Output stops at the first NUL, even if the string's length reaches beyond it.
    if (s)
        fprintf(file, "%s", s->data);
}

void cstring_fprintln(const CString *s, FILE *file)
{
    if (s)
        fprintf(file, "%s\n", s->data);
}

void cstring_print(const CString *s) { cstring_fprint(s, stdout); }
void cstring_println(const CString *s) { cstring_fprintln(s, stdout); }

char *ex_strdup(const char *text)
{
    if (!text)
        return nullptr;
    const size_t n = strlen(text);
    char *copy = static_cast<char *>(ex_malloc(n + 1));
    memcpy(copy, text, n + 1);
    return copy;
}

bool ex_str_equal(const char *a, const char *b)
{
    // Two nulls are equal, but null and an empty text are not.
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

char *ex_str_trim(char *text)
{
    if (!text)
        return text;
    char *begin = text;
    while (*begin && isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    char *end = begin + strlen(begin);
    while (end > begin && isspace(static_cast<unsigned char>(end[-1])))
        --end;
    const size_t n = static_cast<size_t>(end - begin);
    // The rest is moved to the front, so the caller's pointer still marks the start of the block.
    memmove(text, begin, n);
    text[n] = '\0';
    return text;
}

void ex_str_upper(char *text)
{
    for (; text && *text; ++text)
        *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

void ex_str_lower(char *text)
{
    for (; text && *text; ++text)
        *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

bool ex_str_is_true(const char *text)
{
    // Only the first four characters are compared, ignoring case, so "true" and "TRUE;" both pass.
    // A text may fail both this test and ex_str_is_false.
    return text && strncasecmp(text, "TRUE", 4) == 0;
}

bool ex_str_is_false(const char *text)
{
    return text && strncasecmp(text, "FALSE", 5) == 0;
}

const char *ex_bool_text(bool value)
{
    return value ? "TRUE" : "FALSE";
}

const char *ex_on_off_text(bool value)
{
    return value ? "ON" : "OFF";
}

const char *ex_size_format(double bytes)
{
    // Each thread has one buffer, so the next call on the same thread overwrites the text returned
    // before.
    static thread_local char text[64];
    const double k = 1024.0;
    // Each unit starts at its exact power of 1024: 1023 gives "1023 B" and 1536 gives "1.50 KB".
    if (bytes < k)
        snprintf(text, sizeof text, "%g B", bytes);
    else if (bytes < k * k)
        snprintf(text, sizeof text, "%.2f KB", bytes / k);
    else if (bytes < k * k * k)
        snprintf(text, sizeof text, "%.2f MB", bytes / (k * k));
    else if (bytes < k * k * k * k)
        snprintf(text, sizeof text, "%.2f GB", bytes / (k * k * k));
    else
        snprintf(text, sizeof text, "%.2f TB", bytes / (k * k * k * k));
    return text;
}

char *ex_path_file_name(char *dst, size_t dst_size, const char *path)
{
    if (!dst || dst_size == 0)
        return dst;
    const char *slash = path ? strrchr(path, '/') : nullptr;
    // A path without a slash gives an empty name. A name too long for dst is cut and still ends in
    // a NUL.
    snprintf(dst, dst_size, "%s", slash ? slash + 1 : "");
    return dst;
}

char *ex_path_join(const char *dir, const char *name, char *dst, size_t dst_size)
{
    if (!dst || dst_size == 0)
        return dst;
    if (!dir)
        dir = "";
    if (!name)
        name = "";
    const size_t n = strlen(dir);
    // An empty dir adds no separator, so the result is the bare name and not a path from the root.
    const bool sep = n > 0 && dir[n - 1] != '/' && dir[n - 1] != '\\';
    snprintf(dst, dst_size, "%s%s%s", dir, sep ? "/" : "", name);
    return dst;
}

int ex_str_pack(char *buffer, u32 size, const char *const texts[], u32 n)
{
    u32 idx = 0;
    for (u32 i = 0; i < n; ++i) {
        const char *t = texts[i] ? texts[i] : "";
        // The NUL is packed along as the separator: "ab" and "" take 3 + 1 = 4 bytes. A null text
        // is stored like an empty one.
        const size_t len = strlen(t) + 1;
        EX_ASSERT(idx+len<=size);
        memcpy(buffer + idx, t, len);
        idx += static_cast<u32>(len);
    }
    return static_cast<int>(idx);
}

int ex_str_unpack(const char *block, u32 block_len, char *const buffers[], const u32 sizes[], u32 n)
{
    if (!block)
        return 0;
    u32 pos = 0;
    u32 found = 0;
    while (found < n && pos < block_len) {
        const char *t = block + pos;
        const void *nul = memchr(t, '\0', block_len - pos);
        // The last text of a block may lack its NUL: it ends at the block length.
        const u32 len = nul ? static_cast<u32>(static_cast<const char *>(nul) - t) : block_len - pos;
        // A null buffer or zero size skips that text, but it still counts as found, so later texts
        // keep their index.
        if (buffers[found] && sizes[found] > 0) {
            const u32 keep = len < sizes[found] - 1 ? len : sizes[found] - 1;
            memcpy(buffers[found], t, keep);
            buffers[found][keep] = '\0';
        }
        // Steps over the NUL. For the 4 bytes "ab", NUL, "c", pos goes 0, 3, 5; passing the end by
        // one after an unterminated text simply ends the loop.
        pos += len + 1;
        ++found;
    }
    return static_cast<int>(found);
}

int ex_str_pack_len(const char *const texts[], u32 n)
{
    // Counts as ex_str_pack does, null texts included, so the result is the buffer size that call
    // needs.
    size_t total = 0;
    for (u32 i = 0; i < n; ++i)
        total += (texts[i] ? strlen(texts[i]) : 0) + 1;
    return static_cast<int>(total);
}
