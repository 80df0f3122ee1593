#include "processing/sip_prm.h"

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

TEST(SipPrm, MeasDefaultsStartNowOnTheInstrumentClock)
{
    SipPrmMeas m;
    memset(&m, 0x5A, sizeof(m));
    plat_set_wall_clock(fixed_wall);
    SipPubInitPrmMeas(&m);
    plat_set_wall_clock(nullptr);

    EXPECT_STREQ(m.project_name, "");
    EXPECT_EQ(m.line_no, 101);
    EXPECT_FLOAT_EQ(m.ax, -1000.0f);
    EXPECT_FLOAT_EQ(m.ay, 0.0f);
    EXPECT_FLOAT_EQ(m.bx, 1000.0f);
    EXPECT_FLOAT_EQ(m.by, 0.0f);
    EXPECT_EQ(m.layout_type, SIP_MID_GRADIENT);
    EXPECT_EQ(m.waveform, SIP_WAVE_SPREAD_SPECTRUM);
    EXPECT_FLOAT_EQ(m.base_freq, 0.25f);
    EXPECT_EQ(m.harm_num, 3);
    EXPECT_EQ(m.start_time, kWallS - 28800);
    EXPECT_STREQ(m.file_name, "test");
    EXPECT_EQ(m.samplerate, 15);
    EXPECT_EQ(m.cycle_num, 8);
    EXPECT_FLOAT_EQ(m.mn, 20.0f);
    EXPECT_FLOAT_EQ(m.first_pole, 0.0f);
    EXPECT_EQ(m.curr_by_station, 0);
    EXPECT_STREQ(m.curr_station, "");
    EXPECT_FLOAT_EQ(m.volt_to_curr, 0.025f);
    EXPECT_FLOAT_EQ(m.curr_value, 5.0f);
}

TEST(SipPrm, ChDefaultsClearEverythingElse)
{
    SipPrmCh c;
    memset(&c, 0x5A, sizeof(c));
    SipPubInitPrmCh(&c);

    EXPECT_STREQ(c.name, "");
    EXPECT_EQ(c.ch_num, MAX_CH_NUM);
    EXPECT_FLOAT_EQ(c.vd2ab, 0.0f);
    EXPECT_EQ(c.use_coord, 0);
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.ch_type[i], SIP_CH_ELECTRIC);
        EXPECT_EQ(c.site_no[i], 0);
        EXPECT_EQ(c.mx[i], 0.0f);
        EXPECT_EQ(c.my[i], 0.0f);
        EXPECT_EQ(c.nx[i], 0.0f);
        EXPECT_EQ(c.ny[i], 0.0f);
    }
}
