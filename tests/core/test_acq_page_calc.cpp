#include "core/acq/acq_page_calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QString>

TEST(AcqPageCalc, DataPerHourIsFourBytesASampleForAnHour)
{
    const struct {
        uint32_t ch_num, rate, bytes;
    } rows[] = {
        {6, 2400, 207360000u},
        {6, 150, 12960000u},
        {1, 1, 14400u},
        {0, 48000, 0u},
        {6, 48000, 4147200000u},  // the largest rate of a board, still within 32 bits
        {6, 0, 0u},
    };
    for (const auto &r : rows)
        EXPECT_EQ(AcqDataPerHour(r.ch_num, r.rate), r.bytes) << r.ch_num << " x " << r.rate;
}

// Every item finds itself through its float value, also after a trip through a float record and
// its six-digit text; values between the items find none.
TEST(AcqPageCalc, CalibrationFrequencyItems)
{
    for (int i = 0; i < ACQ_CAL_FREQ_NUM; ++i) {
        const float stored = QString::fromLatin1(ACQ_CAL_FREQS[i].text).toFloat();
        EXPECT_EQ(AcqCalFreqIndex(stored), i) << ACQ_CAL_FREQS[i].text;
        const float via_text = QString::number(double(stored), 'g', 6).toFloat();
        EXPECT_EQ(AcqCalFreqIndex(via_text), i) << ACQ_CAL_FREQS[i].text;
    }
    const float none[] = {436.0f, 1.0f, 0.1f, 24.01f, 500.0f, -20.0f, 1e-9f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float f : none)
        EXPECT_EQ(AcqCalFreqIndex(f), -1) << f;
}
