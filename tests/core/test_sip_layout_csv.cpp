// The arbitrary array's layout files: fields split at commas without empty parts, the current-point
// pairs and named points of lines long enough, the table rows of an exact field count, and the files
// themselves: UTF-8 with or without a byte-order mark, GB18030, and one byte over the maximum.
#include "core/acq/sip_page.h"

#include <unistd.h>

#include <QTextCodec>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

QStringList Lines(const char *utf8)
{
    return QString::fromUtf8(utf8).split(QLatin1Char('\n'));
}

TEST(SipLayoutCsv, Fields)
{
    const struct {
        const char *line;
        QStringList want;
    } cases[] = {
        {" P1, A1 ,B1", {" P1", " A1 ", "B1"}},
        {"P2,,B2", {"P2", "B2"}},
        {",a,,b,", {"a", "b"}},
        {"", {}},
        {",,,", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SipCsvFields(QString::fromUtf8(c.line)), c.want) << c.line;
}

TEST(SipLayoutCsv, PairsAndPoints)
{
    QVector<SipPwCfg> pw;
    QStringList names;
    SipCsvPwCfg(Lines(" P1, A1 ,B1\nP2,,B2\nP3,A3,B3,extra"), &pw, &names);
    ASSERT_EQ(pw.size(), 2);
    EXPECT_STREQ(pw[0].pw_name, "P1");
    EXPECT_STREQ(pw[0].a_name, "A1");
    EXPECT_STREQ(pw[0].b_name, "B1");
    EXPECT_STREQ(pw[1].b_name, "B3");
    EXPECT_EQ(names, (QStringList{" P1", "P3"})) << "the combo box shows the first field as read";
    SipCsvPwCfg(Lines("P2,,B2\nonly"), &pw, &names);
    EXPECT_TRUE(pw.isEmpty());

    QVector<SipPolePoint> pts;
    EXPECT_EQ(SipCsvPoints(Lines("name,x,y\n A , 1.5 ,-2\nB,3\nC,-1e3,4e1"), &pts), QString());
    ASSERT_EQ(pts.size(), 2) << "the heading is no point";
    EXPECT_STREQ(pts[0].name, "A");
    EXPECT_FLOAT_EQ(pts[0].x, 1.5f);
    EXPECT_FLOAT_EQ(pts[0].y, -2.0f);
    EXPECT_FLOAT_EQ(pts[1].x, -1000.0f);
    EXPECT_FLOAT_EQ(pts[1].y, 40.0f);
    // A coordinate that is no number refuses the file by the point and the coordinate, and the
    // points held stay; a heading is only ever the first line.
    const struct {
        const char *text;
        const char *refusal;
    } bad[] = {
        {"A1,12O.5,0", "供电点A1的X(m)：“12O.5”不是有效的数字！"},
        {"A1,1,nan", "供电点A1的Y(m)：“nan”不是有效的数字！"},
        {"A1,1e39,0", "供电点A1的X(m)：“1e39”不是有效的数字！"},
        {"A1,1,2\nB1,x,y", "供电点B1的X(m)：“x”不是有效的数字！"},
    };
    for (const auto &b : bad) {
        QVector<SipPolePoint> held = pts;
        EXPECT_EQ(SipCsvPoints(Lines(b.text), &held).toStdString(), std::string(b.refusal)) << b.text;
        EXPECT_EQ(held.size(), 2) << b.text;
    }
}

TEST(SipLayoutCsv, TableRowsOfAnExactFieldCount)
{
    QVector<QStringList> rows;
    EXPECT_TRUE(SipCsvTable(Lines("dev,ch,m,n\nS0 , CH1,E1,E2"), 4, &rows));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QStringList{"S0", "CH1", "E1", "E2"}));
    EXPECT_FALSE(SipCsvTable(Lines("S0,CH1,E1,E2\nS0,CH2,E1,E2\nS0,CH3,E1"), 4, &rows));
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(SipCsvTable({}, 3, &rows));
    EXPECT_TRUE(rows.isEmpty());
}

TEST(SipLayoutCsv, FilesInEveryEncodingAndTheMaximum)
{
    test_util::TempDir tmp("vexa_sip_csv");
    const QString text = QString::fromUtf8("电极1,1,2\r\n电极2,3,4\r\n");
    const QByteArray gb = QTextCodec::codecForName("GB18030")->fromUnicode(text);
    const std::string files[] = {
        tmp.write("utf8.csv", text.toUtf8().toStdString()),
        tmp.write("bom.csv", "\xEF\xBB\xBF" + text.toUtf8().toStdString()),
        tmp.write("gb.csv", gb.toStdString()),
    };
    for (const std::string &f : files) {
        QStringList lines;
        ASSERT_TRUE(SipCsvReadLines(QString::fromStdString(f), &lines)) << f;
        QVector<SipPolePoint> pts;
        SipCsvPoints(lines, &pts);
        ASSERT_EQ(pts.size(), 2) << f;
        EXPECT_EQ(QString::fromUtf8(pts[1].name), QString::fromUtf8("电极2")) << f;
        EXPECT_FLOAT_EQ(pts[1].y, 4.0f) << f;
    }
    const std::string at_max = tmp.write("max.csv", "");
    ASSERT_EQ(truncate(at_max.c_str(), off_t(SIP_CSV_MAX_BYTES)), 0);
    const std::string over = tmp.write("over.csv", "");
    ASSERT_EQ(truncate(over.c_str(), off_t(SIP_CSV_MAX_BYTES) + 1), 0);
    QStringList lines;
    EXPECT_TRUE(SipCsvReadLines(QString::fromStdString(at_max), &lines));
    EXPECT_FALSE(SipCsvReadLines(QString::fromStdString(over), &lines));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(SipCsvReadLines(QString::fromStdString(tmp.path("missing.csv")), &lines));
}

} // namespace
