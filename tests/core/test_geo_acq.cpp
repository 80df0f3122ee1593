// The acquisition object as a station holds it: the board it is given, the sample rates of its DSP
// type, the test record made for that board and the self-check attenuation choices.
#include "core/acq/geo_acq_sip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/station/board.h"
#include "platform/plat_clock.h"

namespace {

std::atomic<int64_t> g_wall_us{0};
int64_t test_wall()
{
    return g_wall_us.load();
}

class WallClock {
public:
    explicit WallClock(int64_t sec)
    {
        g_wall_us.store(sec * 1000000);
        plat_set_wall_clock(test_wall);
    }
    ~WallClock() { plat_set_wall_clock(nullptr); }
};

TEST(GeoAcq, WithoutABoard)
{
    CGeoAcqSip acq(nullptr);
    EXPECT_EQ(acq.GetBoard(), nullptr);
    EXPECT_EQ(acq.GetDspType(), GEO_ACQ_DSP_TYPE_NONE);
    acq.Lock();
    EXPECT_EQ(acq.GetTestPrm(), nullptr);
    EXPECT_EQ(acq.GetSelfCheckPrm()->att_num, 0);
    EXPECT_EQ(acq.GetSelfCheckPrm()->input_mode, SELF_CHECK_NONE);
    acq.Unlock();
}

TEST(GeoAcq, SampleRatesOfTheBoardAndDspType)
{
    struct Row {
        bool k10;  // the 10 kHz board, else the 1 kHz one
        int dsp;
        std::vector<uint32_t> rates;
    } rows[] = {
        {true, 1, {15, 150, 2400}},
        {true, 0, {150, 2400, 24000}},
        {false, 2, {15, 150, 2400}},
        {false, 1, {1, 15, 240}},  // integer division: 4800 / 3200
    };
    for (const Row &r : rows) {
        CGeoAcqSip acq(nullptr);
        std::shared_ptr<CBoard> board;
        if (r.k10)
            board = std::make_shared<CBoardAk5576>();
        else
            board = std::make_shared<CBoardAd1282>();
        acq.SetBoard(board, r.dsp);
        EXPECT_EQ(acq.GetSampleRates(), r.rates) << r.k10 << " " << r.dsp;
        EXPECT_EQ(acq.GetBoard(), board);
        EXPECT_EQ(acq.GetDspType(), r.dsp);
    }
}

TEST(GeoAcq, TestRecordMadeForTheBoard)
{
    const int64_t now = 1700000000;
    WallClock clock(now);
    auto board = std::make_shared<CBoardAk5576>();
    uint8_t att = 8;
    board->SetIniAtt(&att);
    CGeoAcqSip acq(nullptr);
    acq.SetBoard(board, 1);

    acq.Lock();
    const AcqChPrm *prm = acq.GetTestPrm();
    ASSERT_NE(prm, nullptr);
    EXPECT_EQ(prm->ch_num, 6);
    EXPECT_EQ(prm->stage_num, 2);
    EXPECT_EQ(prm->base_rate, 48000u);
    EXPECT_EQ(prm->sample_rate, 15u);
    EXPECT_EQ(prm->dsp_notch, 0);
    EXPECT_EQ(prm->timed, 0);
    EXPECT_EQ(prm->start_time, now - 28800);
    EXPECT_EQ(prm->end_time, prm->start_time + 86400);
    EXPECT_EQ(prm->save, 0);
    EXPECT_STREQ(prm->file_name, "test");
    EXPECT_EQ(prm->cal_freq, 0.0f);
    EXPECT_EQ(prm->extra_present, 0);
    const SelfCheckPrm *sc = acq.GetSelfCheckPrm();
    ASSERT_EQ(sc->att_num, 2);
    EXPECT_EQ(sc->att_list[0], 1);
    EXPECT_EQ(sc->att_list[1], 8);
    acq.Unlock();
}

} // namespace
