// Reading and writing the parameter records' file forms (SIP, CSAMT): little-endian fields checked
// one by one, and the length-prefixed texts bounded by the record's own fixed buffers. A reader stops
// at the first field it cannot take and logs one line naming the record, so a damaged or foreign
// file is refused without touching anything after that field.
// A PrmReader belongs to the thread that reads its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class PrmReader {
public:
    // what names the record in the log lines ("SIP measurement record"); borrowed.
    PrmReader(FILE *f, const char *what) : m_f(f), m_what(what) {}

    // Each stores the value only when it was read whole; false (after the log line) otherwise.
    bool S32(int32_t *v, const char *field);
    bool S16(int16_t *v, const char *field);
    bool U8(uint8_t *v, const char *field);
    bool F32(float *v, const char *field);
    // A text into a NUL-terminated field of size bytes, which receives it only when it holds at
    // most size - 1 characters (a stored length of size is taken when its last byte is the NUL, as
    // the writers store a full field). A stored length of 0 is the empty text unless need_nul asks
    // for the NUL every writer stores.
    bool Text(char *field, size_t size, const char *name, bool need_nul = false);
    // An int32 count that must lie in lo to hi before it sizes anything.
    bool Count(int32_t *v, int32_t lo, int32_t hi, const char *field);
    // The leading version: 1 to max.
    bool Version(int32_t *v, int32_t max);

private:
    bool Bytes(uint8_t *buf, size_t n, const char *field);
    bool Refuse(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    FILE *m_f;
    const char *m_what;
};

// Writes the text of a fixed field as the readers take it: at most size - 1 characters, also when
// the field lacks its NUL. Returns the bytes written.
size_t PrmWriteText(FILE *f, const char *field, size_t size);
