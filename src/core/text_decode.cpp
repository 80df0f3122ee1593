#include "core/text_decode.h"

#include <QTextCodec>

namespace {

bool is_valid_utf8(const char *data, int size, QTextCodec *utf8)
{
    QTextCodec::ConverterState state;
    utf8->toUnicode(data, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Whether a line of the bytes is whole UTF-8 holding a character of three bytes or more (a CJK
// character among them). GB18030 text almost never forms such a line: its two-byte characters
// rarely pair into UTF-8, let alone three in a row, so the file is UTF-8 damaged in places (a
// stray byte, a copy cut short), and read as GB18030 every name of it would change.
bool has_utf8_line(const QByteArray &bytes, QTextCodec *utf8)
{
    int start = 0;
    while (start < bytes.size()) {
        int end = start;
        bool wide = false;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') {
            wide = wide || (uchar(bytes[end]) >= 0xE0);
            ++end;
        }
        if (wide && is_valid_utf8(bytes.constData() + start, end - start, utf8))
            return true;
        start = end + 1;
    }
    return false;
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
    if (is_valid_utf8(bytes.constData(), bytes.size(), utf8) || has_utf8_line(bytes, utf8))
        return decode(utf8, bytes, false);
    if (QTextCodec *gb = QTextCodec::codecForName("GB18030"))
        return decode(gb, bytes, true);
    return decode(utf8, bytes, false);
}
