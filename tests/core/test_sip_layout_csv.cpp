// The arbitrary array's layout files: fields split at every comma (or tab) outside quotes, a heading
// in either language, each file taken whole or refused
// by the line, the column or the name it cannot take, and the files themselves: UTF-8 with or
// without a byte-order mark, GB18030, and one byte over the maximum.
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
        {" P1, A1 ,B1", {"P1", "A1", "B1"}},
        {"P2,,B2", {"P2", "", "B2"}},
        {",a,,b,", {"", "a", "", "b"}},
        {"A1,100,7,, ", {"A1", "100", "7"}},
        {"", {}},
        {" ,,,", {}},
        // As a spreadsheet writes them: quoted fields, a separator and "" inside one, tabs.
        {"\"P1\",\"A1\",\"B1\"", {"P1", "A1", "B1"}},
        {" \"a,b\" ,\"say \"\"x\"\"\",\"\"", {"a,b", "say \"x\""}},
        {"A1\t-100.5\t3", {"A1", "-100.5", "3"}},
        {"\"A\t1\"\t2", {"A\t1", "2"}},
        {"A1,\t1,\t2", {"A1", "1", "2"}},
        {"5\"x,6", {"5\"x", "6"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SipCsvFields(QString::fromUtf8(c.line)), c.want) << c.line;
    bool closed = true;
    EXPECT_EQ(SipCsvFields(QStringLiteral("P1,\"A1,B1"), &closed), (QStringList{"P1", "A1,B1"}));
    EXPECT_FALSE(closed);
}

// The pair file's heading as a crew or either language writes it is no pair; a pair and points
// named otherwise are.
TEST(SipLayoutCsv, APairFilesHeadingInEitherLanguage)
{
    for (const char *heading : {"Pair,A,B", "\"pair\",\"a\",\"b\"", "Current point,A electrode,B electrode",
                                "供电点,A电极,B电极", "Pair\tA\tB"}) {
        SCOPED_TRACE(heading);
        QVector<SipPwCfg> pw;
        QStringList names;
        EXPECT_EQ(SipCsvPwCfg(Lines((std::string(heading) + "\nP1,A1,B1").c_str()), &pw, &names), QString());
        EXPECT_EQ(names, QStringList{"P1"});
    }
    QVector<SipPwCfg> pw;
    QStringList names;
    EXPECT_EQ(SipCsvPwCfg(Lines("Pair,A,C\nP1,A1,B1"), &pw, &names), QString());
    EXPECT_EQ(names, (QStringList{"Pair", "P1"}));
}

// The forms the four files come in: a heading of words, blank lines, blanks around the fields,
// trailing commas, and (for the pairs and points) fields after those read.
TEST(SipLayoutCsv, EveryLineOfAGoodFileIsTaken)
{
    QVector<SipPwCfg> pw;
    QStringList names;
    EXPECT_EQ(SipCsvPwCfg(Lines("供电点,A电极,B电极\n P1, A1 ,B1\n\nP3,A3,B3,extra\nP4,A4,B4,,\n"), &pw, &names), QString());
    ASSERT_EQ(pw.size(), 3);
    EXPECT_STREQ(pw[0].pw_name, "P1");
    EXPECT_STREQ(pw[0].a_name, "A1");
    EXPECT_STREQ(pw[0].b_name, "B1");
    EXPECT_STREQ(pw[1].b_name, "B3");
    EXPECT_EQ(names, (QStringList{" P1", "P3", "P4"})) << "the list shows the first field as read";

    QVector<SipPolePoint> pts;
    EXPECT_EQ(SipCsvPoints(Lines("name,x,y\n A1 , 1.5 ,-2\n\nB1,-1e3,4e1,\nA3,0,0\nB3,1,1\nA4,2,2\nB4,3,3"), pw, &pts),
              QString());
    ASSERT_EQ(pts.size(), 6) << "the heading is no point";
    EXPECT_STREQ(pts[0].name, "A1");
    EXPECT_FLOAT_EQ(pts[0].x, 1.5f);
    EXPECT_FLOAT_EQ(pts[0].y, -2.0f);
    EXPECT_FLOAT_EQ(pts[1].x, -1000.0f);
    EXPECT_FLOAT_EQ(pts[1].y, 40.0f);

    // The channel rows in the table's order whatever the file's, the channel as the page writes it.
    std::string ch = "仪器号,通道号,M电极,N电极\n";
    for (const char *s : {"S1", "S0"})
        for (int c = 6; c >= 1; --c)
            ch += std::string(s) + ",ch" + std::to_string(c) + ",E" + std::to_string(c) + ",E" + std::to_string(c + 1) + ",\n";
    QVector<QStringList> rows;
    ASSERT_EQ(SipCsvChannelRows(Lines(ch.c_str()), {"S0", "S1"}, &rows), QString());
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0], (QStringList{"S0", "CH1", "E1", "E2"}));
    EXPECT_EQ(rows[11], (QStringList{"S1", "CH6", "E6", "E7"}));

    SipChPoleCfg used{};
    SprintfStr(used.m_name, sizeof used.m_name, QStringLiteral("E2"));
    SprintfStr(used.n_name, sizeof used.n_name, QStringLiteral("E1"));
    ASSERT_EQ(SipCsvPoleRows(Lines("电极,X(m),Y(m)\nE1, 10 ,0\n\nE2,20,0,,"), {used}, &rows), QString());
    EXPECT_EQ(rows, (QVector<QStringList>{{"E1", "10", "0"}, {"E2", "20", "0"}}));
}

// Each line an import cannot take refuses the whole file, by the table, the line and the column, and
// the import takes nothing: a line short or with a field empty (never read as the field after it), a
// name given twice, a station or channel the survey lacks, a further field in a table of fixed
// columns, and a first line whose number was mistyped, which is no heading. A pair, a channel or an
// electrode the page needs that the file does not give refuses it by that name.
TEST(SipLayoutCsv, ALineThatCannotBeTakenRefusesTheWholeFile)
{
    QVector<SipPwCfg> pairs;
    QStringList names;
    ASSERT_EQ(SipCsvPwCfg(Lines("PW1,A1,B1"), &pairs, &names), QString());
    SipChPoleCfg used{};
    SprintfStr(used.dev_name, sizeof used.dev_name, QStringLiteral("SIP-1"));
    SprintfStr(used.ch_name, sizeof used.ch_name, QStringLiteral("CH2"));
    SprintfStr(used.m_name, sizeof used.m_name, QStringLiteral("E2"));
    SprintfStr(used.n_name, sizeof used.n_name, QStringLiteral("E3"));
    // A whole channel file of SIP-1, with its second line as given.
    auto channels = [](const char *second) {
        std::string f = "SIP-1,CH1,E1,E2\n" + std::string(second) + "\n";
        for (int c = 3; c <= 6; ++c)
            f += "SIP-1,CH" + std::to_string(c) + ",E1,E2\n";
        return f;
    };
    enum Kind { kPairs, kPoints, kPoles, kChannels };
    const struct {
        Kind kind;
        std::string file;
        const char *refusal;
    } cases[] = {
        {kPairs, "PW1,A1,B1\nPW2,A2", "供电点配置第2行的B电极为空！"},
        {kPairs, "PW1,A1,B1\nPW2,,A2,B2", "供电点配置第2行的A电极为空！"},
        {kPairs, "PW1,A1,B1\n\nPW1,A2,B2", "供电点配置第3行的供电点：“PW1”与第1行重复！"},
        {kPoints, "A1,12O.5,1O\nB1,500,0", "供电点A1的X(m)：“12O.5”不是有效的数字！"},
        {kPoints, "A1,120.5\nB1,500,0", "供电点坐标配置第1行的Y(m)为空！"},
        {kPoints, "A1,,0\nB1,500,0", "供电点坐标配置第1行的X(m)为空！"},
        {kPoints, "A1,,100,7\nB1,500,0", "供电点坐标配置第1行的X(m)为空！"},
        {kPoints, "A1,1,2\nB1,500,0\nA1,3,4", "供电点坐标配置第3行的供电点：“A1”与第1行重复！"},
        {kPoints, "A1,-1000.5,5\nB9,500,0", "供电点坐标配置缺少B1：供电点PW1的B电极！"},
        {kPoints, "A1,1,nan\nB1,5,0", "供电点A1的Y(m)：“nan”不是有效的数字！"},
        {kPoles, "E1,0,0\nE2,1,1\nE3,2", "电极坐标配置第3行的Y(m)为空！"},
        {kPoles, "E1,0,0\nE2,1,1,5\nE3,2,2", "电极坐标配置第2行多出一列：“5”！"},
        {kPoles, "E1,0,0\nE2,1,1\nE2,2,2\nE3,3,3", "电极坐标配置第3行的电极：“E2”与第2行重复！"},
        {kPoles, "E1,0,0\nE2,1,1", "电极坐标配置缺少E3：采集站SIP-1第CH2通道的N电极！"},
        {kPoles, "x,y,z\nE2,x,1\nE3,1,1", "电极E2的X(m)：“x”不是有效的数字！"},
        {kChannels, channels("SIP-1,CH2,E2"), "仪器通道电极配置第2行的N电极为空！"},
        {kChannels, channels("SIP-1,CH2,,E2,E3"), "仪器通道电极配置第2行的M电极为空！"},
        {kChannels, channels("SIP-9,CH2,E2,E3"), "仪器通道电极配置第2行的仪器号：“SIP-9”不是本测量的采集站！"},
        {kChannels, channels("SIP-1,CH9,E2,E3"), "仪器通道电极配置第2行的通道号：“CH9”不是通道CH1～CH6！"},
        {kChannels, channels("SIP-1,CH1,E2,E3"), "仪器通道电极配置第2行的通道号：“CH1”与第1行重复！"},
        {kChannels, channels(""), "仪器通道电极配置缺少采集站SIP-1的CH2！"},
        {kChannels, channels("SIP-1,CH2,E2,E3,E4"), "仪器通道电极配置第2行多出一列：“E4”！"},
        {kChannels, channels("SIP-1,CH2,\"E2,E3"), "仪器通道电极配置第2行的M电极的引号没有结束！"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QStringList lines = Lines(c.file.c_str());
        QString refused;
        switch (c.kind) {
        case kPairs: {
            QVector<SipPwCfg> out(1);
            QStringList shown{"held"};
            refused = SipCsvPwCfg(lines, &out, &shown);
            EXPECT_EQ(out.size(), 1);
            EXPECT_EQ(shown, QStringList{"held"});
            break;
        }
        case kPoints: {
            QVector<SipPolePoint> out(1);
            refused = SipCsvPoints(lines, pairs, &out);
            EXPECT_EQ(out.size(), 1);
            break;
        }
        case kPoles:
        case kChannels: {
            QVector<QStringList> out{{"held"}};
            refused = c.kind == kPoles ? SipCsvPoleRows(lines, {used}, &out) : SipCsvChannelRows(lines, {"SIP-1"}, &out);
            EXPECT_EQ(out, QVector<QStringList>{{"held"}});
            break;
        }
        }
        EXPECT_EQ(refused.toStdString(), std::string(c.refusal));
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
        const QString refused = SipCsvPoints(lines, {}, &out);
        for (const SipPolePoint &p : out)
            *names << FieldToText(p.name, sizeof p.name);
        return refused;
    };
    const Reader poles = [](const QStringList &lines, QStringList *names) {
        QVector<QStringList> rows;
        const QString refused = SipCsvPoleRows(lines, {}, &rows);
        for (int r = 0; refused.isEmpty() && r < rows.size(); ++r) {
            const SipPolePoint p = SipPolePointOf(rows[r]);
            *names << FieldToText(p.name, sizeof p.name);
        }
        return refused;
    };
    const Reader channels = [](const QStringList &lines, QStringList *names) {
        QVector<QStringList> rows;
        const QString refused = SipCsvChannelRows(lines, {QStringLiteral("S0")}, &rows);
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
        {"channels", channels, "S0,CH1,E1,E2\nS0,CH2,E2,%1\nS0,CH3,E3,E4\nS0,CH4,E3,E4\nS0,CH5,E3,E4\nS0,CH6,E3,E4",
         "仪器通道电极配置第2行的N电极",
         {"S0", "CH1", "E1", "E2", "S0", "CH2", "E2", "N", "S0", "CH3", "E3", "E4", "S0", "CH4", "E3", "E4", "S0", "CH5",
          "E3", "E4", "S0", "CH6", "E3", "E4"}},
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

TEST(SipLayoutCsv, FilesInEveryEncodingAndTheMaximum)
{
    test_util::TempDir tmp("vexa_sip_csv");
    const QString text = QString::fromUtf8("电极1,1,2\r\n电极2,3,4\r\n");
    const QByteArray gb = QTextCodec::codecForName("GB18030")->fromUnicode(text);
    // A first line whose GB18030 bytes are UTF-8 as well: the whole file tells.
    const QByteArray gb_utf8_line = QTextCodec::codecForName("GB18030")->fromUnicode(QString::fromUtf8("瓠腑,0,0\r\n") + text);
    const std::string files[] = {
        tmp.write("utf8.csv", text.toUtf8().toStdString()),
        tmp.write("bom.csv", "\xEF\xBB\xBF" + text.toUtf8().toStdString()),
        tmp.write("gb.csv", gb.toStdString()),
        tmp.write("gb_line.csv", gb_utf8_line.toStdString()),
    };
    for (const std::string &f : files) {
        QStringList lines;
        ASSERT_TRUE(SipCsvReadLines(QString::fromStdString(f), &lines)) << f;
        QVector<SipPolePoint> pts;
        EXPECT_EQ(SipCsvPoints(lines, {}, &pts), QString()) << f;
        ASSERT_GE(pts.size(), 2) << f;
        EXPECT_EQ(QString::fromUtf8(pts.last().name), QString::fromUtf8("电极2")) << f;
        EXPECT_FLOAT_EQ(pts.last().y, 4.0f) << f;
        if (pts.size() == 3)
            EXPECT_EQ(QString::fromUtf8(pts[0].name), QString::fromUtf8("瓠腑")) << f;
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
