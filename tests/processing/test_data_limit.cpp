// The SIP data limits: the defaults, the set and clear of each bound, and the judgement of a
// statistic, NaN operands included.
#include "processing/data_limit.h"

#include <gtest/gtest.h>

#include <limits>

#include "processing/result.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The argument order differs from StatValue's own: err2 comes second here because the limits judge
// it, while err and count are defaulted. Stat(100, 2) gives value 100, err 0, err2 2, count 2.
StatValue Stat(float value, float err2, float err = 0.0f, int count = 2)
{
    return StatValue{value, err, err2, count};
}

TEST(DataLimit, DefaultsJudgeResistivityRatioAndCpError)
{
    const DataLimit lim;
    ASSERT_EQ(lim.Items().size(), size_t(DATA_LIMIT_NUM));
    for (int i = 0; i < DATA_LIMIT_NUM; ++i) {
        EXPECT_FALSE(lim.GetMinValid(i)) << i;
        EXPECT_FALSE(lim.GetMaxValid(i)) << i;
        EXPECT_EQ(lim.GetRatioValid(i), i == DATA_LIMIT_APP) << i;
        EXPECT_EQ(lim.GetErrValid(i), i == DATA_LIMIT_CP) << i;
    }
    EXPECT_FLOAT_EQ(lim.GetRatioValue(DATA_LIMIT_APP), 0.01f);
    EXPECT_FLOAT_EQ(lim.GetErrValue(DATA_LIMIT_CP), 0.005f);
    EXPECT_EQ(lim.GetErrValue(DATA_LIMIT_FS), 0.0f);
    // Out of the items: reads as off, judges nothing.
    EXPECT_FALSE(lim.GetRatioValid(5));
    // Value 0 with err2 100 would fail the default resistivity ratio, so a pass here shows that
    // index -1 reaches no item's bounds.
    EXPECT_TRUE(lim.CheckValue(Stat(0, 100), -1));
}

TEST(DataLimit, CheckValue)
{
    // The ratio is err2 over value, and the bound itself passes: 2 / 100 = 0.02 exceeds 0.01, 1 /
    // 100 does not. A zero value fails even with err2 0, whereas a NaN operand passes. CP is held
    // to the plain err2 bound alone: 0.004 / 0.1 = 0.04 would break a 0.01 ratio, yet the row
    // passes.
    struct Row {
        const char *what;
        StatValue stat;
        int idx;
        bool pass;
    } rows[] = {
        {"100 with err2 0.5", Stat(100, 0.5f), DATA_LIMIT_APP, true},
        {"100 with err2 2", Stat(100, 2), DATA_LIMIT_APP, false},
        {"exactly at the ratio", Stat(100, 1), DATA_LIMIT_APP, true},
        {"value 0 fails the ratio", Stat(0, 0), DATA_LIMIT_APP, false},
        {"err and count not looked at", Stat(100, 0.5f, 1e6f, 0), DATA_LIMIT_APP, true},
        {"NaN value", Stat(kNaN, 2), DATA_LIMIT_APP, true},
        {"NaN err2", Stat(100, kNaN), DATA_LIMIT_APP, true},
        {"CP err2 0.006", Stat(0.1f, 0.006f), DATA_LIMIT_CP, false},
        {"CP err2 0.004", Stat(0.1f, 0.004f), DATA_LIMIT_CP, true},
        {"CP NaN err2", Stat(0.1f, kNaN), DATA_LIMIT_CP, true},
        {"FS is off by default", Stat(0, 1e9f), DATA_LIMIT_FS, true},
    };
    const DataLimit lim;
    for (const Row &r : rows)
        EXPECT_EQ(lim.CheckValue(r.stat, r.idx), r.pass) << r.what;
}

TEST(DataLimit, EachBoundSetClearedAndJudged)
{
    DataLimit lim;
    lim.ClearRatio(DATA_LIMIT_APP);
    lim.ClearErr(DATA_LIMIT_CP);
    EXPECT_FLOAT_EQ(lim.GetRatioValue(DATA_LIMIT_APP), 0.01f) << "a clear keeps the bound";
    EXPECT_TRUE(lim.CheckValue(Stat(0.1f, 0.006f), DATA_LIMIT_CP)) << "the CP limit off";

    // FS starts with every bound off, so each one set below is judged without interference from a
    // default.
    const int i = DATA_LIMIT_FS;
    lim.SetMin(i, 1);
    lim.SetMax(i, 10);
    EXPECT_FALSE(lim.CheckValue(Stat(0.5f, 0), i));
    EXPECT_TRUE(lim.CheckValue(Stat(1, 0), i));
    EXPECT_TRUE(lim.CheckValue(Stat(10, 0), i));
    EXPECT_FALSE(lim.CheckValue(Stat(10.5f, 0), i));
    // Both bounds are still on here, so NaN passes because of its value and not because the limits
    // are off.
    EXPECT_TRUE(lim.CheckValue(Stat(kNaN, 0), i));
    lim.ClearMin(i);
    lim.ClearMax(i);
    EXPECT_TRUE(lim.CheckValue(Stat(0.5f, 0), i));
    EXPECT_TRUE(lim.CheckValue(Stat(10.5f, 0), i));
    lim.SetErr(i, 0.1f);
    EXPECT_FALSE(lim.CheckValue(Stat(5, 0.2f), i));
    // The error bound of 0.1 stays on, and either bound alone can reject: 0.09 is under it, but
    // 0.09 / 5 = 0.018 exceeds 0.01.
    lim.SetRatio(i, 0.01f);
    EXPECT_FALSE(lim.CheckValue(Stat(5, 0.09f), i)) << "under the error bound, over the ratio";
    EXPECT_TRUE(lim.CheckValue(Stat(5, 0.05f), i));

    // Must undo both directions of change: the FS error bound switched on above and the CP one
    // cleared at the start.
    lim.SetDefault();
    EXPECT_FALSE(lim.GetErrValid(i));
    EXPECT_TRUE(lim.GetErrValid(DATA_LIMIT_CP));
}

} // namespace
