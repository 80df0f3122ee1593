#include "core/text_decode.h"

#include <QTextCodec>

namespace {

// What the whole of the bytes says of UTF-8: the characters of three bytes that are whole UTF-8
// (where the CJK characters of a UTF-8 file lie), and the bytes that begin no UTF-8 character
// (counted one by one; a character cut by the end of the bytes counts for neither).
struct Utf8Tally {
    int wide = 0;
    int bad = 0;
};

// The length of the UTF-8 character at data[i] (2 to 4), 0 when it is none: a lead without its
// continuation bytes, an overlong form, a surrogate or a code point past U+10FFFF.
int utf8_char_len(const uchar *data, int size, int i)
{
    const uchar b = data[i];
    int len = 0;
    uchar lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + len > size || data[i + 1] < lo || data[i + 1] > hi)
        return 0;
    for (int k = 2; k < len; ++k) {
        if (data[i + k] < 0x80 || data[i + k] > 0xBF)
            return 0;
    }
    return len;
}

Utf8Tally tally_utf8(const QByteArray &bytes)
{
    Utf8Tally t;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    int i = 0;
    while (i < size) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8_char_len(data, size, i);
        if (len == 0) {
            // A lead whose character the end of the bytes cuts says nothing of the encoding: a copy
            // cut short ends so in either.
            int k = i + 1;
            while (k < size && data[k] >= 0x80 && data[k] <= 0xBF)
                ++k;
            if (k == size && data[i] >= 0xC2 && data[i] <= 0xF4 && k - i < 4)
                break;
            ++t.bad;
            ++i;
            continue;
        }
        t.wide += len == 3;
        i += len;
    }
    return t;
}

// Whether the bytes are UTF-8, judged by the whole file, never by one line of it: valid throughout,
// or a UTF-8 file damaged in places (a stray byte, a copy cut short) whose three-byte characters
// outnumber its bad bytes. GB18030 text pairs into UTF-8 now and then (a level-2 hanzi led by F0 to
// F4 before a common level-1 one makes a four-byte character, 瓠腑 or 皓北), but beside the bytes
// of its other characters, nearly all of which begin no UTF-8 character, such pairs are few; read
// as GB18030, a damaged UTF-8 file would change every name. Four-byte characters count for neither:
// they are rare in a crew's files and exactly what GB18030 forms by chance.
bool is_utf8(const QByteArray &bytes)
{
    const Utf8Tally t = tally_utf8(bytes);
    return t.bad == 0 || t.wide > t.bad;
}

// Whether the bytes end inside a GB18030 character: one of two bytes (a lead 0x81 to 0xFE) or of
// four (a lead, then 0x30 to 0x39). Qt's codec keeps such a tail for a next call and returns nothing
// of it.
bool gb18030_cut(const QByteArray &bytes)
{
    int i = 0;
    while (i < bytes.size()) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x81 || b == 0xFF) {
            ++i;
            continue;
        }
        const bool four = i + 1 < bytes.size() && uchar(bytes[i + 1]) >= 0x30 && uchar(bytes[i + 1]) <= 0x39;
        const int len = four ? 4 : 2;
        if (i + len > bytes.size())
            return true;
        i += len;
    }
    return false;
}

// The text of the bytes in codec; bytes at the end that begin a character but do not end one (a
// file cut inside it) read as U+FFFD, never as nothing.
QString decode(QTextCodec *codec, const QByteArray &bytes, bool gb18030)
{
    QTextCodec::ConverterState state;
    QString text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.remainingChars > 0 || (gb18030 && gb18030_cut(bytes)))
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

}  // namespace

QString DecodeText(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    // Null without a mark of UTF-8, UTF-16 or UTF-32; the codec skips the mark.
    if (QTextCodec *marked = QTextCodec::codecForUtfText(bytes, nullptr))
        return marked->toUnicode(bytes);
    if (is_utf8(bytes))
        return decode(utf8, bytes, false);
    if (QTextCodec *gb = QTextCodec::codecForName("GB18030"))
        return decode(gb, bytes, true);
    return decode(utf8, bytes, false);
}
