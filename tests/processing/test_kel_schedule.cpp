// The KEL sampling schedule: the presets of both modes, their lookup, and the data volume per hour.
#include <gtest/gtest.h>

#include "processing/kel_schedule.h"

namespace {

TEST(KelSchedule, PresetsAreFoundByAllThreeValues)
{
    struct Row {
        bool amt;
        int high, mid, interval;
        int index;
    } rows[] = {
        {true, 10, 10, 30, 0}, {true, 5, 5, 30, 1},   {true, 1, 1, 30, 2},
        {true, 1, 2, 30, 3},   {true, 2, 8, 60, 3},   {true, 0, 0, 0, 3},
        {false, 2, 8, 60, 0},  {false, 2, 8, 120, 1}, {false, 2, 8, 180, 2},
        {false, 2, 8, 181, 3}, {false, 10, 10, 30, 3}, {false, 258, 8, 60, 3},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(KelFindFreqPreset(r.amt, r.high, r.mid, r.interval), r.index)
            << r.amt << " " << r.high << "," << r.mid << "," << r.interval;
        if (r.index < KEL_FREQ_PRESET_CUSTOM) {
            const KelFreqPreset &p = KelFreqPresets(r.amt)[r.index];
            EXPECT_EQ(p.high, r.high);
            EXPECT_EQ(p.mid, r.mid);
            EXPECT_EQ(p.interval, r.interval);
        }
    }
}

TEST(KelSchedule, VolumePerHourInWholeBytes)
{
    const uint32_t mt_rates[] = {15, 150, 2400};
    const uint32_t amt_rates[] = {150, 2400, 24000};
    const uint32_t fast_rates[] = {48000, 48000, 48000};
    struct Row {
        bool amt;
        const uint32_t *rates;
        uint32_t high, mid, interval;
        uint64_t bytes;
    } rows[] = {
        {false, mt_rates, 2, 8, 180, 1710000},
        {false, mt_rates, 2, 8, 60, 3510000},
        {true, amt_rates, 10, 10, 30, 51300000},
        {true, amt_rates, 1, 1, 30, 12420000},
        {true, amt_rates, 1, 2, 30, 14580000},
        {true, amt_rates, 5, 5, 30, 29700000},
        {true, amt_rates, 10, 10, 0, 0},
        // Each band is truncated on its own: 150 x 54000 / 14 and 2400 x 54000 / 14 leave remainders.
        {false, mt_rates, 1, 1, 7, 810000 + 578571 + 9257142},
        // The widest fields on the fastest board: beyond 32 bits, no overflow.
        {false, fast_rates, 255, 255, 1, 2592000000ull + 2 * 330480000000ull},
    };
    for (const Row &r : rows)
        EXPECT_EQ(KelDataSizePerHour(r.amt, r.rates, r.high, r.mid, r.interval), r.bytes)
            << r.amt << " " << r.high << "," << r.mid << "," << r.interval;
}

} // namespace
