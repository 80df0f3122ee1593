// Decoding of operator-written text files: a byte-order mark decides, else UTF-8 when valid or
// valid in a line of wide characters, else GB18030.
#include "core/text_decode.h"

#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int c : b)
        out.append(char(c));
    return out;
}

TEST(TextDecode, MarkThenUtf8ThenGb18030)
{
    const QString chinese = QString::fromUtf8("中文 help");
    QByteArray utf16le = bytes({0xFF, 0xFE});
    for (QChar c : chinese)
        utf16le += bytes({c.unicode() & 0xFF, c.unicode() >> 8});
    const QByteArray cut = bytes({0xE4, 0xB8, 0xAD, 0xE6});
    const QByteArray gb = QTextCodec::codecForName("GB18030")->fromUnicode(chinese);
    ASSERT_EQ(gb, bytes({0xD6, 0xD0, 0xCE, 0xC4, ' ', 'h', 'e', 'l', 'p'}));
    struct Row {
        const char *what;
        QByteArray in;
        QString want;
    } rows[] = {
        {"empty", QByteArray(), QString()},
        {"ascii", QByteArray("help\r\n"), QStringLiteral("help\r\n")},
        {"utf-8", chinese.toUtf8(), chinese},
        {"utf-8 mark", bytes({0xEF, 0xBB, 0xBF}) + chinese.toUtf8(), chinese},
        {"utf-16le mark", utf16le, chinese},
        {"gb18030", gb, chinese},
        // A UTF-8 sequence cut at the end is no UTF-8: "中" then the first byte of "文".
        {"cut utf-8", cut, QTextCodec::codecForName("GB18030")->toUnicode(cut)},
        // A UTF-8 file damaged in one line keeps the names of its others as written; the stray
        // byte reads as U+FFFD, which a reader can refuse by its line.
        {"utf-8 with a stray byte", chinese.toUtf8() + "\nP3" + bytes({0xFF}) + "\r\n",
         chinese + QStringLiteral("\nP3\uFFFD\r\n")},
        // A file cut inside a character ends in U+FFFD, not in nothing.
        {"gb18030 cut inside a character", gb.left(3), QString::fromUtf8("中") + QChar(QChar::ReplacementCharacter)},
        {"gb18030 lines", gb + "\r\n" + gb + "\n", chinese + QStringLiteral("\r\n") + chinese + QStringLiteral("\n")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(DecodeText(r.in), r.want) << r.what;
    EXPECT_EQ(DecodeText(cut).size(), 2);
}

}  // namespace
