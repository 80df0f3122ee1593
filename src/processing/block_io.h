// The item runs of the spectrum and result blocks moved through a buffer of about 1 MiB: one fread or
// fwrite per buffer instead of one call per field, and each field decoded from or encoded into the
// buffer in little-endian order. The bytes on file are those of the field-by-field calls, and a file
// that ends inside a run reads as they did: every field the file holds whole is taken, the rest get
// their defaults.
// A reader or writer belongs to the thread that uses its file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/ex_types.h"

namespace block_io {

constexpr size_t kChunkBytes = 1 << 20;

// Reads items fixed-size items; the caller calls NextItem before the fields of each, in order.
class Reader {
public:
    Reader(FILE *f, size_t item_bytes, size_t items) : m_f(f), m_item(item_bytes), m_unread(items)
    {
        const size_t per_chunk = std::max<size_t>(1, kChunkBytes / item_bytes);
        m_buf.resize(std::min(per_chunk, items) * item_bytes);
    }

    void NextItem()
    {
        m_field = m_next;
        if (m_field >= m_len && !m_ended)
            Refill();
        m_next = m_field + m_item;
    }
    // The current item's bytes when the file holds it whole, else null (its fields then read one by
    // one, with their defaults).
    const u8 *Whole() const { return m_field + m_item <= m_len ? m_buf.data() + m_field : nullptr; }
    u8 U8(u8 def)
    {
        const u8 *p = Take(1);
        return p ? p[0] : def;
    }
    u32 U32(u32 def)
    {
        const u8 *p = Take(4);
        return p ? byte_order::get_le32(p) : def;
    }
    s32 S32(s32 def) { return static_cast<s32>(U32(static_cast<u32>(def))); }
    float F32(float def)
    {
        const u8 *p = Take(4);
        return p ? byte_order::bits_float(byte_order::get_le32(p)) : def;
    }
    double F64(double def)
    {
        const u8 *p = Take(8);
        return p ? byte_order::bits_double(byte_order::get_le64(p)) : def;
    }

private:
    void Refill()
    {
        const size_t items = std::min(m_buf.size() / m_item, m_unread);
        m_unread -= items;
        const size_t want = items * m_item;
        m_len = want ? fread(m_buf.data(), 1, want, m_f) : 0;
        m_ended = m_len < want || m_unread == 0;
        m_field = 0;
    }
    // A field the file holds whole; past the end every later field of the run takes its default.
    const u8 *Take(size_t n)
    {
        if (m_field + n > m_len) {
            m_field = m_len;
            return nullptr;
        }
        const u8 *p = m_buf.data() + m_field;
        m_field += n;
        return p;
    }

    FILE *m_f;
    size_t m_item;
    size_t m_unread; // items not yet loaded into the buffer
    std::vector<u8> m_buf;
    size_t m_len = 0;   // bytes loaded
    size_t m_field = 0; // next field of the current item
    size_t m_next = 0;  // start of the next item
    bool m_ended = false;
};

// Gathers fields and writes them a buffer at a time; Finish writes the rest.
class Writer {
public:
    Writer(FILE *f, size_t bytes) : m_f(f), m_buf(std::min(std::max<size_t>(bytes, 8), kChunkBytes)) {}

    void U8(u8 v) { Room(1)[0] = v; }
    void U32(u32 v) { byte_order::put_le32(Room(4), v); }
    void S32(s32 v) { U32(static_cast<u32>(v)); }
    void F32(float v) { U32(byte_order::float_bits(v)); }
    void F64(double v) { byte_order::put_le64(Room(8), byte_order::double_bits(v)); }
    // Room for the n bytes of a whole item, which the caller encodes in place: one check for the
    // item instead of one a field.
    u8 *Item(size_t n)
    {
        if (n > m_buf.size()) {
            Drain();
            m_buf.resize(n);
        }
        return Room(n);
    }
    // The bytes the file took in all.
    size_t Finish()
    {
        Drain();
        return m_written;
    }

private:
    u8 *Room(size_t n)
    {
        if (m_len + n > m_buf.size())
            Drain();
        u8 *p = m_buf.data() + m_len;
        m_len += n;
        return p;
    }
    void Drain()
    {
        if (m_len)
            m_written += fwrite(m_buf.data(), 1, m_len, m_f);
        m_len = 0;
    }

    FILE *m_f;
    std::vector<u8> m_buf;
    size_t m_len = 0;
    size_t m_written = 0;
};

} // namespace block_io
