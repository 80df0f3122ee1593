// A crew's GB18030 layout file whose every byte pair is UTF-8 as well, read from disk.
#include "core/acq/sip_page.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// The electrodes 站1 and 站2 (station 1, station 2) saved in GB18030: 站 is D5 BE there, which is
// also the two-byte UTF-8 of U+057E (Armenian vew). No byte of the file is bad UTF-8, so nothing in
// the file's bytes alone tells the encodings apart, and the names are read as "վ1" and "վ2": names a
// Chinese crew never wrote, which match no electrode the channel file names in UTF-8 or the page
// shows. The file is read as written: its names are 站1 and 站2.
TEST(SipCsvGbAttack, AGb18030FileWhoseEveryPairIsUtf8IsReadAsWritten)
{
    test_util::TempDir tmp("vexa_sip_csv_gb_pairs");
    const QString text = QString::fromUtf8("站1,0,0\r\n站2,10,0\r\n");
    const QByteArray gb = QTextCodec::codecForName("GB18030")->fromUnicode(text);
    ASSERT_TRUE(QString::fromUtf8(gb).toUtf8() == gb) << "the bytes are valid UTF-8 as well";
    QStringList lines;
    ASSERT_TRUE(SipCsvReadLines(QString::fromStdString(tmp.write("gb.csv", gb.toStdString())), &lines));
    QVector<SipPolePoint> pts;
    ASSERT_EQ(SipCsvPoints(lines, {}, &pts).toStdString(), "");
    ASSERT_EQ(pts.size(), 2);
    EXPECT_EQ(QString::fromUtf8(pts[0].name).toStdString(), "站1");
    EXPECT_EQ(QString::fromUtf8(pts[1].name).toStdString(), "站2");
}

} // namespace
