// Hand-made little-endian blocks for the processing tests, written from the byte layouts, and the
// memory files they are read from and written to.
//
//   Bytes b;  b.s32(3).u8(1).f64(2.5);
//   MemFile in(b.str());  array.DoRead(in.f);
//   std::string out = written([&](FILE *f) { array.DoWrite(f); });
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace proc_test {

class Bytes {
public:
    Bytes &u8(uint8_t v) { return raw(&v, 1); }
    Bytes &s16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
    Bytes &u32(uint32_t v) { return le(v, 4); }
    Bytes &s32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    Bytes &f32(float v)
    {
        uint32_t u;
        memcpy(&u, &v, 4);
        return le(u, 4);
    }
    Bytes &f64(double v)
    {
        uint64_t u;
        memcpy(&u, &v, 8);
        return le(u, 8);
    }
    // A length-prefixed text as the files store it: the length counting the NUL, the text, the NUL.
    Bytes &text(const std::string &t)
    {
        s32(static_cast<int32_t>(t.size() + 1));
        return raw(t.c_str(), t.size() + 1);
    }
    const std::string &str() const { return m_b; }
    size_t size() const { return m_b.size(); }

private:
    Bytes &le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes &raw(const void *p, size_t n)
    {
        m_b.append(static_cast<const char *>(p), n);
        return *this;
    }
    std::string m_b;
};

// A read-only memory file over a copy of the bytes (fmemopen refuses a size of 0: one spare byte
// stands behind an empty block and is never part of it).
struct MemFile {
    explicit MemFile(const std::string &bytes) : m_copy(bytes)
    {
        m_copy.push_back('\0');
        f = fmemopen(&m_copy[0], bytes.size() ? bytes.size() : 1, "rb");
        EXPECT_NE(f, nullptr);
        if (f && bytes.empty())
            fgetc(f);
    }
    ~MemFile()
    {
        if (f)
            fclose(f);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;

    FILE *f = nullptr;

private:
    std::string m_copy;
};

// What write puts into a memory stream.
template <class Write> std::string written(Write write)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_NE(f, nullptr);
    if (!f)
        return std::string();
    write(f);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

}  // namespace proc_test
