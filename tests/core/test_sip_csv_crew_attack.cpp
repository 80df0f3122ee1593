// Layout files as a crew's spreadsheet writes them, read from disk: a byte-order mark before a quoted
// heading, CR LF, blanks inside quotes, tabs, GB18030.
#include "core/acq/sip_page.h"

#include <QTextCodec>

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

QStringList ReadLines(test_util::TempDir &tmp, const std::string &name, const QByteArray &bytes)
{
    QStringList lines;
    EXPECT_TRUE(SipCsvReadLines(QString::fromStdString(tmp.write(name, bytes.toStdString())), &lines)) << name;
    return lines;
}

QByteArray Gb(const char *utf8)
{
    return QTextCodec::codecForName("GB18030")->fromUnicode(QString::fromUtf8(utf8));
}

// Each pair file is taken whole as the pairs P1 (A1, B1) and 北2 (A2, B2), its heading left out.
TEST(SipCsvCrewAttack, APairFileAsSpreadsheetsSaveIt)
{
    test_util::TempDir tmp("vexa_sip_csv_crew");
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"bom_quoted_crlf.csv",
         QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("\"供电点\",\"A电极\",\"B电极\"\r\n\"P1\",\" A1 \",\"B1\"\r\n"
                                                         "\r\n\"北2\",\"A2\",\"B2\"\r\n").toUtf8()},
        {"bom_english_tabs.csv", QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("Pair\tA\tB\r\nP1\tA1\tB1\r\n北2\tA2\tB2\t\t\r\n").toUtf8()},
        {"gb_quoted.csv", Gb("\"供电点\",\"A电极\",\"B电极\"\r\n\"P1\",\"A1\",\"B1\",\r\n\"北2\",\"A2\",\"B2\"\r\n")},
        {"gb_tabs_english.csv", Gb("Current point\tA electrode\tB electrode\nP1\tA1\tB1\n北2\tA2\tB2\n")},
        {"bom_only_quoted_data.csv", QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("\"P1\",\"A1\",\"B1\"\r\n\"北2\",\"A2\",\"B2\"").toUtf8()},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        QVector<SipPwCfg> pw;
        QStringList names;
        ASSERT_EQ(SipCsvPwCfg(ReadLines(tmp, f.name, f.bytes), &pw, &names).toStdString(), "");
        ASSERT_EQ(pw.size(), 2);
        EXPECT_STREQ(pw[0].pw_name, "P1");
        EXPECT_STREQ(pw[0].a_name, "A1");
        EXPECT_STREQ(pw[0].b_name, "B1");
        EXPECT_EQ(QString::fromUtf8(pw[1].pw_name), QString::fromUtf8("北2"));
        EXPECT_STREQ(pw[1].b_name, "B2");
    }
}

// The channel file of two stations as a crew saves it: a quoted heading in English, the stations in
// the other order, padded names inside quotes, CR LF: the rows come in the table's order, trimmed.
TEST(SipCsvCrewAttack, AChannelFileAsSpreadsheetsSaveIt)
{
    test_util::TempDir tmp("vexa_sip_csv_crew_ch");
    QByteArray text = "\xEF\xBB\xBF\"Station\",\"Channel\",\"M\",\"N\"\r\n";
    for (const char *s : {"S1", "S0"})
        for (int c = 1; c <= 6; ++c)
            text += QByteArray("\" ") + s + " \",\"CH" + QByteArray::number(c) + "\",\"E" + QByteArray::number(c) +
                    "\",\"E" + QByteArray::number(c + 1) + "\"\r\n";
    QVector<QStringList> rows;
    ASSERT_EQ(SipCsvChannelRows(ReadLines(tmp, "ch.csv", text), {"S0", "S1"}, &rows).toStdString(), "");
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows[0], (QStringList{"S0", "CH1", "E1", "E2"}));
    EXPECT_EQ(rows[6], (QStringList{"S1", "CH1", "E1", "E2"}));
}

} // namespace
