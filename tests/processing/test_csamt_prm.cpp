#include "processing/csamt_prm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/plat_clock.h"

namespace {

// The instrument clock of the defaults reads the injected wall clock.
constexpr int64_t kWallS = 1700000000;
int64_t fixed_wall()
{
    return kWallS * 1000000;
}

} // namespace

TEST(CsamtPrm, MeasDefaultsEmptyTheTableButKeepItsEntries)
{
    CsamtPrmMeas m;
    memset(&m, 0x5A, sizeof(m));
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {2400, 16.0f, 8, 3.5f};
    m.freq_table.items[1] = {150, 0.5f, 4, 16.0f};
    plat_set_wall_clock(fixed_wall);
    CsamtPubInitPrmMeas(&m);
    plat_set_wall_clock(nullptr);

    EXPECT_STREQ(m.project_name, "aaa");
    EXPECT_EQ(m.line_no, 101);
    EXPECT_FLOAT_EQ(m.line_dist, 6000.0f);
    EXPECT_FLOAT_EQ(m.a_pos, -1000.0f);
    EXPECT_FLOAT_EQ(m.b_pos, 1000.0f);
    EXPECT_FLOAT_EQ(m.mn, 20.0f);
    EXPECT_FLOAT_EQ(m.first_pole, 0.0f);
    EXPECT_EQ(m.start_time, kWallS - 28800);
    EXPECT_STREQ(m.file_name, "test");
    EXPECT_EQ(m.harm_num, 2);
    EXPECT_EQ(m.waveform, 0);
    EXPECT_EQ(m.freq_table.freq_num, 0);
    EXPECT_EQ(m.freq_table.items[0].samplerate, 2400);
    EXPECT_FLOAT_EQ(m.freq_table.items[0].gap, 3.5f);
    EXPECT_EQ(m.freq_table.items[1].cycle_num, 4);
}

TEST(CsamtPrm, ChInitZeroesEveryChannel)
{
    CsamtPrmCh c;
    memset(&c, 0x5A, sizeof(c));
    CsamtPubInitPrmCh(&c);

    const CsamtPrmCh zero{};
    EXPECT_EQ(memcmp(&c, &zero, sizeof(c)), 0);
}
