#include "core/text_decode.h"

#include <QTextCodec>

namespace {

bool is_valid_utf8(const QByteArray &bytes, QTextCodec *utf8)
{
    QTextCodec::ConverterState state;
    utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

}  // namespace

QString DecodeText(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    // Null without a mark of UTF-8, UTF-16 or UTF-32; the codec skips the mark.
    if (QTextCodec *marked = QTextCodec::codecForUtfText(bytes, nullptr))
        return marked->toUnicode(bytes);
    if (is_valid_utf8(bytes, utf8))
        return utf8->toUnicode(bytes);
    if (QTextCodec *gb = QTextCodec::codecForName("GB18030"))
        return gb->toUnicode(bytes);
    return utf8->toUnicode(bytes);
}
