#include "platform/plat_charset.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <vector>

namespace {

const char kWide[] = "UTF-32LE"; // no byte order mark, one unit per character
const char32_t kReplacement = 0xFFFD;
const char kTargetReplacement = '?';
const size_t kWideUnit = 4;

class Converter {
public:
    Converter(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts in[0..n) into out; at each input the converter refuses, on_bad(in, left, out) is asked
    // how many input bytes to skip and may append a replacement.
    template <class OnBad>
    void run(const char *in, size_t n, std::string *out, OnBad on_bad)
    {
        std::vector<char> buf(n * kWideUnit + 16);
        char *src = const_cast<char *>(in); // iconv's interface is not const-correct
        size_t left = n;
        while (left > 0) {
            char *dst = buf.data();
            size_t room = buf.size();
            const size_t r = iconv(m_cd, &src, &left, &dst, &room);
            out->append(buf.data(), size_t(dst - buf.data()));
            if (r != size_t(-1))
                break;
            if (errno == E2BIG)
                continue;
            // EILSEQ (refused) or EINVAL (cut at the end): replace and go on after it.
            size_t skip = on_bad(out);
            if (skip > left)
                skip = left;
            src += skip;
            left -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        // Ends a stateful target's shift sequence.
        char *dst = buf.data();
        size_t room = buf.size();
        iconv(m_cd, nullptr, nullptr, &dst, &room);
        out->append(buf.data(), size_t(dst - buf.data()));
    }

private:
    iconv_t m_cd;
};

void append_wide(std::string *out, char32_t c)
{
    for (size_t i = 0; i < kWideUnit; ++i)
        out->push_back(char((c >> (8 * i)) & 0xFF));
}

} // namespace

int plat_charset_convert(const char *from_charset, const char *to_charset, const char *bytes, size_t n,
                         std::string *out)
{
    out->clear();
    Converter decode(kWide, from_charset);
    Converter encode(to_charset, kWide);
    if (!decode.ok() || !encode.ok())
        return EINVAL;
    std::string wide;
    decode.run(bytes, n, &wide, [](std::string *w) {
        append_wide(w, kReplacement);
        return size_t(1);
    });
    encode.run(wide.data(), wide.size(), out, [](std::string *o) {
        o->push_back(kTargetReplacement);
        return kWideUnit;
    });
    return 0;
}
