// The result table's cells: each column id's statistic, unit and digits, the count each needs, the
// channel columns, the locale-free numbers and the data-limit judgement of the three error columns.
#include "processing/res_cell.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "processing/data_limit.h"
#include "processing/result.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a result in which the three numbers of a statistic differ from one another and from type
// to type, so a cell that reads the wrong type or the wrong field shows a different text.
ResItem Item(int count)
{
    ResItem it;
    it.Init();
    for (int t = 0; t < TYPE_CNT; ++t)
        it.stat[t] = StatValue{0.5f + t, 0.25f + t, 0.125f + t, count};
    // A phase relation as the computation gives it, within (-pi, pi].
    it.stat[RES_CP].value = 2.0f;
    return it;
}

// The device channel and the site are stored from 0 but shown from 1: index 2 gives the name S7_3
// and site 4 gives ex5.
ResChInfo Channel()
{
    ResChInfo ch;
    ch.name = "S7";
    ch.idx_dev_ch = 2;
    ch.site_no = 4;
    ch.ch_type = 1;
    ch.m_pos = 12.34f;
    return ch;
}

// Pins the text of all column ids at counts of two, one and zero. Field voltages are scaled to
// thousandths, so 0.5 shows as 500.000, while phases turn from radians into degrees and FS into
// percent. CP is shown in thousandths of a radian after wrapping: 2 - pi = -1.14159 becomes
// -1141.59. The other phases are not wrapped, which is why 7.5 rad appears as 429.72.
TEST(ResCell, EveryIdAtCountTwoAndOne)
{
    // Type t holds value 0.5 + t, err 0.25 + t, err2 0.125 + t (phases in radians), CP 2 rad.
    struct Row {
        int id;
        const char *at_two;
        bool needs_two; // an error cell
    } rows[] = {
        {RES_ID_NAME, "S7_3", false},
        {RES_ID_CH_ID, "ex5", false},
        {RES_ID_M_POS, "12.3", false},
        {RES_ID_PROGRESS, "7 of 9", false},
        {RES_ID_E_AMP, "500.000", false},
        {RES_ID_E_AMP_ERR, "250.000", true},
        {RES_ID_E_PH, "85.944", false},     // 1.5 rad
        {RES_ID_E_PH_ERR, "71.620", true},  // 1.25 rad
        {RES_ID_APP, "2.500E+00", false},
        {RES_ID_APP_ERR, "85.00", true},    // 2.125 / 2.5
        {RES_ID_APP_PH, "200.54", false},   // 3.5 rad
        {RES_ID_APP_PH_ERR, "179.05", true}, // err2 3.125 rad
        {RES_ID_H_AMP, "4500.000", false},
        {RES_ID_H_AMP_ERR, "4250.000", true},
        {RES_ID_H_PH, "315.13", false},
        {RES_ID_H_PH_ERR, "300.80", true},
        {RES_ID_I_AMP, "6.500", false},     // amperes, unscaled
        {RES_ID_I_AMP_ERR, "6.250", true},
        {RES_ID_I_PH, "429.72", false},
        {RES_ID_I_PH_ERR, "415.39", true},
        {RES_ID_CP, "-1141.59", false},     // 2 rad: brought into +-pi/2 as every form shows it
        {RES_ID_CP_ERR, "8125.00", true},   // err2, a spread: never wrapped
        {RES_ID_FS, "950.00", false},
        {RES_ID_FS_ERR, "912.50", true},    // err2
    };
    // Ties the table to the id range, so a newly added column id fails here until it gets a row.
    ASSERT_EQ(sizeof rows / sizeof rows[0], size_t(RES_ID_NUM));
    const ResChInfo ch = Channel();
    for (const Row &r : rows) {
        EXPECT_EQ(ResCellText(r.id, ch, Item(2), "7 of 9"), r.at_two) << r.id;
        // A spread needs at least two measurements, so error cells go blank at a count of one
        // while value cells stay.
        EXPECT_EQ(ResCellText(r.id, ch, Item(1), "7 of 9"), r.needs_two ? "" : r.at_two) << r.id;
        // Relies on the channel columns having the lowest ids, up to RES_ID_PROGRESS. They
        // describe the channel and not a statistic, so they stay filled even at a count of zero.
        const bool channel_col = r.id <= RES_ID_PROGRESS;
        EXPECT_EQ(ResCellText(r.id, ch, Item(0), "7 of 9"), channel_col ? r.at_two : "") << r.id;
    }
    // An id just past either end of the range gives an empty text.
    EXPECT_EQ(ResCellText(RES_ID_NUM, ch, Item(2), ""), "");
    EXPECT_EQ(ResCellText(-1, ch, Item(2), ""), "");
}

TEST(ResCell, NumbersAsTheTableShowsThem)
{
    // The relative error is err2 / value in percent: 3 / 200 gives 1.50. A zero value gives 0.00
    // instead of a division by zero, while a NaN is shown as nan and not hidden. A count of -1
    // read as unsigned is very large, so it passes the need for two and the error cell is filled.
    struct Row {
        const char *what;
        int id, type;
        StatValue stat;
        const char *text;
    } rows[] = {
        {"amplitude in mV", RES_ID_E_AMP, RES_E_AMP, {0.0123456f, 0, 0, 1}, "12.346"},
        {"resistivity exponent", RES_ID_APP, RES_APP, {987.6f, 0, 0, 1}, "9.876E+02"},
        {"small resistivity", RES_ID_APP, RES_APP, {0.00123f, 0, 0, 1}, "1.230E-03"},
        {"ratio of a zero value", RES_ID_APP_ERR, RES_APP, {0, 0, 5, 2}, "0.00"},
        {"ratio of a zero error", RES_ID_APP_ERR, RES_APP, {50, 0, 0, 2}, "0.00"},
        {"ratio in percent", RES_ID_APP_ERR, RES_APP, {200, 0, 3, 2}, "1.50"},
        {"negative phase", RES_ID_APP_PH, RES_APP_PH, {-0.5f, 0, 0, 1}, "-28.65"},
        {"NaN value", RES_ID_E_AMP, RES_E_AMP, {kNaN, 0, 0, 1}, "nan"},
        {"NaN resistivity", RES_ID_APP, RES_APP, {kNaN, 0, 0, 1}, "nan"},
        {"NaN ratio", RES_ID_APP_ERR, RES_APP, {kNaN, 0, 1, 2}, "nan"},
        {"count used unsigned", RES_ID_E_AMP_ERR, RES_E_AMP, {0, 0.001f, 0, -1}, "1.000"},
    };
    const ResChInfo ch = Channel();
    // If the machine lacks the German locale, setlocale fails and leaves the current one in place,
    // so the second pass merely repeats the first.
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        // A locale with a decimal comma, where the machine has one, must not change a digit.
        std::setlocale(LC_NUMERIC, locale);
        for (const Row &r : rows) {
            ResItem it;
            it.Init();
            it.stat[r.type] = r.stat;
            EXPECT_EQ(ResCellText(r.id, ch, it, ""), r.text) << r.what << " " << locale;
        }
    }
    // The locale belongs to the whole process and would otherwise leak into later tests. The
    // checks above do not return on failure, so this line is reached after a mismatch too.
    std::setlocale(LC_NUMERIC, "C");
}

// Type 1 gives ex and the site counted from 1, type 2 gives hy without a number, and the other
// types tried here give invalid.
TEST(ResCell, ChannelIdByType)
{
    ResChInfo ch = Channel();
    const ResItem it = Item(2);
    ch.site_no = 0;
    EXPECT_EQ(ResCellText(RES_ID_CH_ID, ch, it, ""), "ex1");
    ch.ch_type = 2;
    EXPECT_EQ(ResCellText(RES_ID_CH_ID, ch, it, ""), "hy");
    for (int type : {0, 3, 7}) {
        ch.ch_type = type;
        EXPECT_EQ(ResCellText(RES_ID_CH_ID, ch, it, ""), "invalid") << type;
    }
}

TEST(ResCell, OverLimitOnTheThreeErrorColumns)
{
    // APP is judged by the ratio err2 / value, CP and FS by err2 directly. For FS, 0.5 passes
    // unmarked until a limit of 0.4 is set.
    ResItem it = Item(2);
    it.stat[RES_APP] = StatValue{100, 0, 2, 2};    // ratio 0.02 > 0.01
    it.stat[RES_CP] = StatValue{0.1f, 0, 0.006f, 2}; // err2 > 0.005
    it.stat[RES_FS] = StatValue{0.1f, 0, 0.5f, 2};
    DataLimit lim;
    EXPECT_TRUE(ResCellOverLimit(RES_ID_APP_ERR, it, &lim));
    EXPECT_TRUE(ResCellOverLimit(RES_ID_CP_ERR, it, &lim));
    EXPECT_FALSE(ResCellOverLimit(RES_ID_FS_ERR, it, &lim)) << "FS limits off by default";
    lim.SetErr(DATA_LIMIT_FS, 0.4f);
    EXPECT_TRUE(ResCellOverLimit(RES_ID_FS_ERR, it, &lim));
    // Columns other than the three error columns are not marked, whatever their numbers, and
    // without limits no column is.
    for (int id = 0; id < RES_ID_NUM; ++id) {
        if (id != RES_ID_APP_ERR && id != RES_ID_CP_ERR && id != RES_ID_FS_ERR) {
            EXPECT_FALSE(ResCellOverLimit(id, it, &lim)) << id;
        }
        EXPECT_FALSE(ResCellOverLimit(id, it, nullptr)) << id;
    }
    // 0.5 / 100 = 0.005 is back under the limit of 0.01.
    it.stat[RES_APP] = StatValue{100, 0, 0.5f, 2};
    EXPECT_FALSE(ResCellOverLimit(RES_ID_APP_ERR, it, &lim));
    // With a NaN value there is no usable ratio, and the cell counts as within the limit.
    it.stat[RES_APP].value = kNaN;
    EXPECT_FALSE(ResCellOverLimit(RES_ID_APP_ERR, it, &lim));
}

} // namespace
