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

}  // namespace

QString DecodeText(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    // Null without a mark of UTF-8, UTF-16 or UTF-32; the codec skips the mark.
    if (QTextCodec *marked = QTextCodec::codecForUtfText(bytes, nullptr))
        return marked->toUnicode(bytes);
    if (is_valid_utf8(bytes.constData(), bytes.size(), utf8) || has_utf8_line(bytes, utf8))
        return utf8->toUnicode(bytes);
    if (QTextCodec *gb = QTextCodec::codecForName("GB18030"))
        return gb->toUnicode(bytes);
    return utf8->toUnicode(bytes);
}
