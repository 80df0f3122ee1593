// Decoding of operator-written text files: a byte-order mark decides, else the whole file: UTF-8
// when valid (but for a character the end cuts) or when its three-byte characters outnumber its
// bad bytes, else GB18030.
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
        // A UTF-8 file cut short: "中" then the first byte of "文", which reads as U+FFFD.
        {"cut utf-8", cut, QString::fromUtf8("中") + QChar(QChar::ReplacementCharacter)},
        // A UTF-8 file damaged in one line keeps the names of its others as written; the stray
        // byte reads as U+FFFD, which a reader can refuse by its line.
        {"utf-8 with a stray byte", chinese.toUtf8() + "\nP3" + bytes({0xFF}) + "\r\n",
         chinese + QStringLiteral("\nP3\uFFFD\r\n")},
        // A file cut inside a character ends in U+FFFD, not in nothing.
        {"gb18030 cut inside a character", gb.left(3), QString::fromUtf8("中") + QChar(QChar::ReplacementCharacter)},
        {"gb18030 lines", gb + "\r\n" + gb + "\n", chinese + QStringLiteral("\r\n") + chinese + QStringLiteral("\n")},
        // Names alone and one stray byte: still more characters than bad bytes.
        {"utf-8 names and one stray byte", QString::fromUtf8("供电1,A1,B1\n").toUtf8() + bytes({0xFF}),
         QString::fromUtf8("供电1,A1,B1\n\uFFFD")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(DecodeText(r.in), r.want) << r.what;
    EXPECT_EQ(DecodeText(cut).size(), 2);
}

// GB18030 text whose level-2 hanzi led by F0 to F4 before a common level-1 one pair into a
// four-byte UTF-8 character: a line of them is valid UTF-8 on its own, the file is not. In any
// line of the file, and however many such lines it has beside one of common names.
TEST(TextDecode, AGb18030FileWithALineOfUtf8BytesIsGb18030)
{
    QTextCodec *gb = QTextCodec::codecForName("GB18030");
    const QString pair = QString::fromUtf8("瓠腑,A1,B1\r\n");
    const QString other = QString::fromUtf8("皓北,A2,B2\r\n");
    const QString common = QString::fromUtf8("供电点3,A3,B3\r\n");
    for (const QString &text : {pair + common, common + pair, pair + other + common, pair + common + other + other}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(DecodeText(gb->fromUnicode(text)), text);
        EXPECT_EQ(DecodeText(text.toUtf8()), text) << "the same text in UTF-8";
    }
}

}  // namespace
