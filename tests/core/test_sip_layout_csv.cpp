// The arbitrary array's layout files: fields split at commas without empty parts, the current-point
// pairs and named points of lines long enough, the table rows of an exact field count, and the files
// themselves: UTF-8 with or without a byte-order mark, GB18030, and one byte over the maximum.
#include "core/acq/sip_page.h"

#include <unistd.h>

#include <functional>

#include <QRegularExpression>
#include <QTextCodec>

#include <gtest/gtest.h>

#include "core/text_forms.h"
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

// A name in any of the four files whose UTF-8 is longer than its field takes (255 bytes and the NUL)
// refuses the file by the table, the file's line and the column, and the import takes nothing: cut
// to its field, it could be another name, whose electrode's position it would take. 255 bytes fit.
TEST(SipLayoutCsv, ANameLongerThanItsFieldRefusesTheFileByLineAndColumn)
{
    const QString fits(SIP_PRM_TEXT_SIZE - 1, QLatin1Char('E'));
    // 253 + 3 bytes: one past the field, though only 254 characters.
    const QString too_long = QString(SIP_PRM_TEXT_SIZE - 3, QLatin1Char('E')) + QChar(0x7535);
    ASSERT_EQ(too_long.toUtf8().size(), SIP_PRM_TEXT_SIZE);
    // Each reader as its import runs it: the refusal, and the names it holds after (the pairs and
    // points read into lists holding one "held"; a table's rows go to the table only when read).
    using Reader = std::function<QString(const QStringList &, QStringList *)>;
    const Reader pairs = [](const QStringList &lines, QStringList *names) {
        QVector<SipPwCfg> out(1);
        SprintfStr(out[0].pw_name, sizeof out[0].pw_name, QStringLiteral("held"));
        QStringList shown{"held"};
        const QString refused = SipCsvPwCfg(lines, &out, &shown);
        for (const SipPwCfg &c : out)
            *names << FieldToText(c.pw_name, sizeof c.pw_name) << FieldToText(c.a_name, sizeof c.a_name)
                   << FieldToText(c.b_name, sizeof c.b_name);
        EXPECT_EQ(shown.size(), out.size());
        return refused;
    };
    const Reader points = [](const QStringList &lines, QStringList *names) {
        QVector<SipPolePoint> out(1);
        SprintfStr(out[0].name, sizeof out[0].name, QStringLiteral("held"));
        const QString refused = SipCsvPoints(lines, &out);
        for (const SipPolePoint &p : out)
            *names << FieldToText(p.name, sizeof p.name);
        return refused;
    };
    const Reader poles = [](const QStringList &lines, QStringList *names) {
        QVector<QStringList> rows;
        EXPECT_TRUE(SipCsvTable(lines, 3, &rows));
        const QString refused = SipCsvPoleRows(&rows);
        for (int r = 0; refused.isEmpty() && r < rows.size(); ++r) {
            const SipPolePoint p = SipPolePointOf(rows[r]);
            *names << FieldToText(p.name, sizeof p.name);
        }
        return refused;
    };
    const Reader channels = [](const QStringList &lines, QStringList *names) {
        QVector<QStringList> rows;
        EXPECT_TRUE(SipCsvTable(lines, 4, &rows));
        const QString refused = SipCsvChannelRows(rows);
        for (int r = 0; refused.isEmpty() && r < rows.size(); ++r) {
            const SipChPoleCfg c = SipChPoleCfgOf(rows[r]);
            *names << FieldToText(c.dev_name, sizeof c.dev_name) << FieldToText(c.ch_name, sizeof c.ch_name)
                   << FieldToText(c.m_name, sizeof c.m_name) << FieldToText(c.n_name, sizeof c.n_name);
        }
        return refused;
    };
    const struct {
        const char *what;
        Reader read;
        const char *file;   // %1: the name
        const char *label;  // of the refusal of the name too long
        QStringList taken;  // the names the fitting one leaves; N: the name
    } cases[] = {
        {"pairs", pairs, "P1,A1,B1\n\nP2, %1 ,B2", "供电点配置第3行的A电极", {"P1", "A1", "B1", "P2", "N", "B2"}},
        {"pairs", pairs, "%1,A1,B1", "供电点配置第1行的供电点", {"N", "A1", "B1"}},
        {"points", points, "name,x,y\nA1,1,2\n%1,3,4", "供电点坐标配置第3行的供电点", {"A1", "N"}},
        {"electrodes", poles, "电极,X,Y\nE1,0,0\n%1,1,1", "电极坐标配置第3行的电极", {"E1", "N"}},
        {"electrodes", poles, "E1,0,0\n%1,1,1", "电极坐标配置第2行的电极", {"E1", "N"}},
        {"channels", channels, "S0,CH1,E1,E2\nS0,CH2,E2,%1", "仪器通道电极配置第2行的N电极",
         {"S0", "CH1", "E1", "E2", "S0", "CH2", "E2", "N"}},
        {"channels", channels, "%1,CH1,E1,E2", "仪器通道电极配置第1行的仪器号", {"N", "CH1", "E1", "E2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.label);
        const QString file = QString::fromUtf8(c.file);
        QStringList taken;
        EXPECT_EQ(c.read(file.arg(fits).split(QLatin1Char('\n')), &taken), QString());
        QStringList want = c.taken;
        want.replaceInStrings(QRegularExpression(QStringLiteral("^N$")), fits);
        EXPECT_EQ(taken, want) << "255 bytes are taken whole";

        taken.clear();
        const QString refused = c.read(file.arg(too_long).split(QLatin1Char('\n')), &taken);
        EXPECT_EQ(refused, QString::fromUtf8(c.label) + QString::fromUtf8("：“%1”超过255个字节！").arg(too_long));
        // The pairs and points keep the list held; a table's rows never reach it.
        EXPECT_TRUE(taken.empty() || taken.first() == "held") << "taken: " << taken.join(',').toStdString();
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
