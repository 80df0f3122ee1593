// ADC board descriptions and the DSP frequency table: the two kinds, the attenuation list after a
// device ini, the sample rates every DSP type gives on both boards, and the out-of-range calls,
// each reported once to the log folder and answered with a value the callers can use.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/station/board.h"
#include "core/station/dsp_prm.h"
#include "foundation/clog.h"
#include "test_util.h"

namespace {

TEST(Board, TheTwoKinds)
{
    // Both boards are read through the base class, and row i of the table belongs to boards[i], so
    // the two arrays must keep the same order.
    const CBoardAd1282 ad;
    const CBoardAk5576 ak;
    const CBoard *boards[] = {&ad, &ak};
    struct Want {
        uint8_t type;
        int stages;
        uint32_t base;
        std::vector<uint8_t> gains;
        int code;
    };
    const Want want[] = {
        {0, 1, 4800, {1, 2, 4, 8, 16, 32, 64}, 4},
        {1, 2, 48000, {1, 3, 5, 9}, 3},
    };
    for (int i = 0; i < 2; ++i) {
        const CBoard &b = *boards[i];
        EXPECT_EQ(b.GetChCnt(), 6);
        EXPECT_EQ(b.GetBoardType(), want[i].type);
        EXPECT_EQ(b.GetGainStageCnt(), want[i].stages);
        EXPECT_EQ(b.GetBaseRate(), want[i].base);
        EXPECT_EQ(b.GetGainList(), want[i].gains);
        EXPECT_EQ(b.GetBoardCode(), want[i].code);
        // With no device ini applied the list holds 1 alone and GetIniAtt still answers 1, so only
        // HasIniAtt tells "no ini" from "an ini that says 1".
        EXPECT_EQ(b.GetAttList(), std::vector<uint8_t>{1});
        EXPECT_FALSE(b.HasIniAtt());
        EXPECT_EQ(b.GetIniAtt(), 1);
        EXPECT_EQ(b.GetDefaultAtt(), 1);
    }
}

// One board goes through all the steps, so each call is checked on top of the state the one before
// left: null leaves it without an ini value, 8 joins the built-in 1.
TEST(Board, TheDeviceIniAddsItsAttenuationUnlessItIsOne)
{
    std::unique_ptr<CBoard> b(new CBoardAk5576);
    b->SetIniAtt(nullptr);
    EXPECT_FALSE(b->HasIniAtt());

    const uint8_t eight = 8, one = 1;
    b->SetIniAtt(&eight);
    EXPECT_TRUE(b->HasIniAtt());
    EXPECT_EQ(b->GetIniAtt(), 8);
    EXPECT_EQ(b->GetAttList(), (std::vector<uint8_t>{1, 8}));

    // The new value replaces the 8 instead of joining it, and a 1 is not listed twice, though the
    // board still counts as having an ini value.
    b->SetIniAtt(&one);
    EXPECT_TRUE(b->HasIniAtt());
    EXPECT_EQ(b->GetAttList(), std::vector<uint8_t>{1});
}

TEST(DspPrm, SampleRatesOfEveryTypeOnBothBoards)
{
    struct Row {
        int type;
        std::vector<uint32_t> rates_1k, rates_10k;
    };
    // Each rate is the board's base rate over the divisor, cut to an integer: type 1 at index 1
    // has divisor 320, giving 4800 / 320 = 15 and 48000 / 320 = 150.
    const Row rows[] = {
        {0, {15, 240, 2400}, {150, 2400, 24000}},
        {1, {1, 15, 240}, {15, 150, 2400}}, // 4800 / 3200 is 1 in integer arithmetic
        {2, {15, 150, 2400}, {150, 1500, 24000}},
        {3, {15, 240, 2400}, {150, 2400, 24000}},
    };
    const CBoardAd1282 ad;
    const CBoardAk5576 ak;
    for (const Row &r : rows) {
        ASSERT_EQ(dsp_prm_get_num(r.type), MAX_FREQ_NUM);
        std::vector<uint32_t> rates_1k, rates_10k;
        for (int i = 0; i < dsp_prm_get_num(r.type); ++i) {
            rates_1k.push_back(ad.GetBaseRate() / uint32_t(dsp_prm_get_div(r.type, i)));
            rates_10k.push_back(ak.GetBaseRate() / uint32_t(dsp_prm_get_div(r.type, i)));
        }
        EXPECT_EQ(rates_1k, r.rates_1k) << "type " << r.type;
        EXPECT_EQ(rates_10k, r.rates_10k) << "type " << r.type;
    }

    // The reverse lookup answers the divisor's index within its type, so 320 is 1 for type 1 but 0
    // for type 0; a divisor the type lacks, such as 20 for type 2, gives -1.
    EXPECT_EQ(dsp_prm_find_div(1, 320), 1);
    EXPECT_EQ(dsp_prm_find_div(2, 2), 2);
    EXPECT_EQ(dsp_prm_find_div(2, 20), -1);
    EXPECT_EQ(dsp_prm_find_div(0, 320), 0);
}

TEST(DspPrm, OutOfRangeIsReportedOnceAndAnsweredSafely)
{
    test_util::TempDir dir("vexa_dsp_prm");
    clog_set_dir(dir.dir().c_str());
    clog_init(false);
    clog_add_sink("capture", &test_util::LogCapture::write, nullptr);
    test_util::LogCapture &log = test_util::LogCapture::get();
    const std::string report = dir.path("assert.txt");

    struct Row {
        const char *call;
        int got, want;
        const char *expression;
    };
    size_t reports = 0;
    // The call under test runs while its Row is being built, so its report is already on disk when
    // the body reads it. The file accumulates, hence the running count and the search for the last
    // entry. A failed ASSERT leaves only this lambda, so the later rows still run.
    auto check = [&](const Row &r) {
        EXPECT_EQ(r.got, r.want) << r.call;
        const std::string text = test_util::TempDir::read(report);
        ASSERT_EQ(test_util::count_of(text, "ASSERT INFO"), ++reports) << r.call;
        const std::string last = text.substr(text.rfind("ASSERT INFO"));
        EXPECT_NE(last.find(std::string("condition: ") + r.expression + "\n"), std::string::npos) << r.call << last;
        EXPECT_NE(last.find("File: dsp_prm.cpp"), std::string::npos) << r.call << last;
        EXPECT_EQ(log.count("dsp type"), reports) << r.call;
    };
    log.clear();
    check({"get_num(4)", dsp_prm_get_num(4), 0, "0"});
    check({"get_num(-1)", dsp_prm_get_num(-1), 0, "0"});
    // A refused divisor comes back as 1, not 0, so a caller that divides a base rate by it does
    // not divide by zero.
    check({"get_div(4, 0)", dsp_prm_get_div(4, 0), 1, "0"});
    check({"get_div(1, 3)", dsp_prm_get_div(1, 3), 1, "idx_freq < MAX_FREQ_NUM"});
    check({"get_div(2, -1)", dsp_prm_get_div(2, -1), 1, "idx_freq < MAX_FREQ_NUM"});
    check({"find_div(7, 320)", dsp_prm_find_div(7, 320), -1, "0"});

    clog_set_dir(CLOG_DEFAULT_DIR);
}

}  // namespace
