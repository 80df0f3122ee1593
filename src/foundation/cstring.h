// Growable, always NUL-terminated text buffer, and small helpers on C strings, paths and blocks of
// consecutive NUL-terminated texts (the parameter codecs pack their text fields this way).
// A CString has no lock; it belongs to one thread at a time.
#pragma once
#include "foundation/ex_types.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct CObj;

// Invariant: len < capacity and data[len] == 0.
struct CString {
    char *data;    // owned
    u32 capacity;  // bytes allocated
    u32 len;       // bytes of text without the NUL
};

#define EX_PRINTF_LIKE(fmt_idx, arg_idx) __attribute__((format(printf, fmt_idx, arg_idx)))

// Library-wide default capacity of new buffers (128 at start).
void cstring_set_default_capacity(u32 capacity);
// Number of live buffers (new/dup/... minus free), for leak checks.
u32 cstring_count();

CString *cstring_new();
CString *cstring_new_printf(const char *fmt, ...) EX_PRINTF_LIKE(1, 2);
CString *cstring_dup(const CString *s);
CString *cstring_concat_new(const CString *a, const CString *b);
// a followed by the item's text (cobj_to_cstring).
CString *cstring_concat_cobj_new(const CString *a, const CObj *obj);
// Null is ignored.
void cstring_free(CString *s);
// Ensures room for n more bytes: when capacity - len < n, capacity grows by n.
void cstring_grow(CString *s, u32 n);

// Borrowed, valid until the next change of s.
const char *cstring_data(const CString *s);
u32 cstring_len(const CString *s);

void cstring_clear(CString *s);
void cstring_copy(CString *dst, const CString *src);
void cstring_append(CString *dst, const CString *src);
void cstring_append_cobj(CString *dst, const CObj *obj);
// Formatted text is never cut: the buffer grows to fit. Returns the bytes added, or -1 on an
// encoding error of the format, in which case the text is left unchanged.
int cstring_vappendf(CString *s, const char *fmt, va_list ap);
int cstring_appendf(CString *s, const char *fmt, ...) EX_PRINTF_LIKE(2, 3);
// Replaces the text by the formatted text (unchanged on an encoding error).
int cstring_printf(CString *s, const char *fmt, ...) EX_PRINTF_LIKE(2, 3);
// The formatted text followed by the old text (unchanged on an encoding error).
int cstring_prependf(CString *s, const char *fmt, ...) EX_PRINTF_LIKE(2, 3);

// Removes every leading (left) and trailing (right) byte that occurs in set.
void cstring_trim(CString *s, const char *set, bool left, bool right);
void cstring_trim_both(CString *s, const char *set);
void cstring_trim_left(CString *s, const char *set);
void cstring_trim_right(CString *s, const char *set);
void cstring_trim_ws(CString *s);  // set "\n\f\r\t\v "
void cstring_trim_ws_left(CString *s);
void cstring_trim_ws_right(CString *s);
// New trimmed copies; the source stays unchanged.
CString *cstring_trimmed(const CString *s, const char *set);
CString *cstring_trimmed_left(const CString *s, const char *set);
CString *cstring_trimmed_right(const CString *s, const char *set);
CString *cstring_trimmed_ws(const CString *s);
CString *cstring_trimmed_ws_left(const CString *s);
CString *cstring_trimmed_ws_right(const CString *s);

void cstring_lower(CString *s);
void cstring_upper(CString *s);
void cstring_reverse(CString *s);
CString *cstring_reversed(const CString *s);

// Null buffers are equal to each other and less than any buffer; then bytes, then lengths.
int cstring_compare(const CString *a, const CString *b);
bool cstring_equal(const CString *a, const CString *b);
// First occurrence lying wholly in the window from start to the end (a negative start: a window
// of that many bytes at the end). -1 when absent, pattern empty or window shorter than pattern.
int cstring_find(const CString *s, int start, const char *pattern, u32 pattern_len);
// Start of the last occurrence that ends at or before position end (negative: from the end).
int cstring_rfind(const CString *s, int end, const char *pattern, u32 pattern_len);
// True for an empty text, else only when every byte passes.
bool cstring_is_alnum(const CString *s);
bool cstring_is_digit(const CString *s);
bool cstring_is_alpha(const CString *s);
bool cstring_is_xdigit(const CString *s);
bool cstring_is_lower(const CString *s);
bool cstring_is_upper(const CString *s);

void cstring_fprint(const CString *s, FILE *file);
void cstring_fprintln(const CString *s, FILE *file);
void cstring_print(const CString *s);
void cstring_println(const CString *s);

// C strings. ex_strdup: copy owned by the caller (ex_free), null stays null.
char *ex_strdup(const char *text);
bool ex_str_equal(const char *a, const char *b);
// Strips isspace bytes at both ends in place; returns text.
char *ex_str_trim(char *text);
void ex_str_upper(char *text);
void ex_str_lower(char *text);
// Whether the text begins with "TRUE" / "FALSE", case-insensitively; null is neither.
bool ex_str_is_true(const char *text);
bool ex_str_is_false(const char *text);
const char *ex_bool_text(bool value);     // "TRUE" / "FALSE"
const char *ex_on_off_text(bool value);   // "ON" / "OFF"
// "%g B", "%.2f KB", ... "%.2f TB" in a buffer of the calling thread, valid until its next call.
const char *ex_size_format(double bytes);

// Paths. Both write at most dst_size bytes into dst, always NUL-terminated (cut when too long).
// dst receives the text after the last '/' (empty when there is none or nothing after it).
char *ex_path_file_name(char *dst, size_t dst_size, const char *path);
// dir, then '/' unless dir is empty or ends with '/' or '\\', then name. Returns dst.
char *ex_path_join(const char *dir, const char *name, char *dst, size_t dst_size);

// Blocks of consecutive NUL-terminated texts.
// Writes the n texts with their NULs; they must fit in size (a breach is a program fault and
// stops through EX_ASSERT). Returns the bytes written. A null text packs as "".
int ex_str_pack(char *buffer, u32 size, const char *const texts[], u32 n);
// Copies up to n texts of the block into the buffers, each cut to sizes[i] - 1 bytes and always
// terminated; stops at the block length. Returns the number of texts found in the block.
int ex_str_unpack(const char *block, u32 block_len, char *const buffers[], const u32 sizes[], u32 n);
// Bytes ex_str_pack needs: sum of lengths + n.
int ex_str_pack_len(const char *const texts[], u32 n);
