// A crew's GB18030 layout file whose every byte pair is UTF-8 as well, read from disk.
#include "core/acq/sip_page.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// The electrodes 站1 and 站2 (station 1, station 2) saved in GB18030: 站 is D5 BE there, which is
// also the two-byte UTF-8 of U+057E (Armenian vew). No byte of the file is bad UTF-8, so nothing in
// the file's bytes tells the encodings apart: a file valid as UTF-8 in whole is read as UTF-8, and
// its names are "վ1" and "վ2". The rule holds for the whole file, never line by line: a second
// line with a byte that is no UTF-8 turns the whole file to GB18030 and both names come back as
// written, the first line included.
TEST(SipCsvGbAttack, AFileValidAsUtf8InWholeIsReadAsUtf8AndOneBadLineTurnsTheWholeFile)
{
    test_util::TempDir tmp("vexa_sip_csv_gb_pairs");
    QTextCodec *gb18030 = QTextCodec::codecForName("GB18030");
    ASSERT_NE(gb18030, nullptr);
    const struct {
        const char *what;
        QString text;
        QString first, second;
    } cases[] = {
        {"every pair UTF-8", QString::fromUtf8("站1,0,0\r\n站2,10,0\r\n"), QString::fromUtf8("\xd5\xbe") + QLatin1String("1"),
         QString::fromUtf8("\xd5\xbe") + QLatin1String("2")},
        // 电 is B5 E7 in GB18030: E7 begins a three-byte UTF-8 character that the comma does not end.
        {"one name no UTF-8", QString::fromUtf8("站1,0,0\r\n电2,10,0\r\n"), QString::fromUtf8("站1"),
         QString::fromUtf8("电2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray gb = gb18030->fromUnicode(c.text);
        QStringList lines;
        ASSERT_TRUE(SipCsvReadLines(QString::fromStdString(tmp.write("gb.csv", gb.toStdString())), &lines));
        QVector<SipPolePoint> pts;
        ASSERT_EQ(SipCsvPoints(lines, {}, &pts).toStdString(), "");
        ASSERT_EQ(pts.size(), 2);
        EXPECT_EQ(QString::fromUtf8(pts[0].name), c.first);
        EXPECT_EQ(QString::fromUtf8(pts[1].name), c.second);
    }
}

} // namespace
