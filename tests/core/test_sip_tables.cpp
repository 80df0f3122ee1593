// The SIP pages' choices and how a block finds its entry among them.
#include "core/acq/sip_tables.h"

#include <gtest/gtest.h>

#include "processing/sip_prm.h"

namespace {

// Entries are checked by position, so inserting or moving one fails here even when its own values
// stay right. Each size is asserted before indexing, since a shorter list would be read past its
// end.
TEST(SipTables, ListsInItemOrder)
{
    const QVector<SipWaveType> waves = SipWaveTypeList();
    ASSERT_EQ(waves.size(), 5);
    const struct {
        const char *name;
        int waveform, harm_num;
    } want[] = {{"五阶扩频波", SIP_WAVE_SPREAD_SPECTRUM, 16}, {"三阶多频波", SIP_WAVE_PSEUDO_RANDOM, 3},
                {"五阶多频波", SIP_WAVE_PSEUDO_RANDOM, 5},    {"三阶方波", SIP_WAVE_SQUARE, 3},
                {"9倍双频波", SIP_WAVE_DOUBLE_FREQ, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(waves[i].name, QString::fromUtf8(want[i].name)) << i;
        EXPECT_EQ(waves[i].waveform, want[i].waveform) << i;
        EXPECT_EQ(waves[i].harm_num, want[i].harm_num) << i;
    }

    const QVector<float> freqs = SipBaseFreqList();
    const QStringList texts = SipBaseFreqTexts();
    ASSERT_EQ(freqs.size(), 15);
    ASSERT_EQ(texts.size(), 15);
    // The items checked fit 2^(i-8): item 0 is 1/256, item 8 is 1 and item 14 is 64. Values and
    // texts come from separate calls, so both are compared at the same index.
    EXPECT_FLOAT_EQ(freqs[0], 0.00390625f);
    EXPECT_EQ(texts[0], QStringLiteral("1/256"));
    EXPECT_FLOAT_EQ(freqs[SIP_BASE_FREQ_START], 0.0625f);
    EXPECT_EQ(texts[SIP_BASE_FREQ_START], QStringLiteral("1/16"));
    EXPECT_FLOAT_EQ(freqs[8], 1.0f);
    EXPECT_EQ(texts[8], QStringLiteral("1"));
    EXPECT_FLOAT_EQ(freqs[14], 64.0f);
    EXPECT_EQ(texts[14], QStringLiteral("64"));

    const QVector<float> ratios = SipUiRatioList();
    const QStringList ratio_texts = SipUiRatioTexts();
    ASSERT_EQ(ratios.size(), 5);
    ASSERT_EQ(ratio_texts.size(), 5);
    // The text shows the ratio times 1000: 0.025 reads as 25mV/A and 1.0 as 1000mV/A.
    EXPECT_FLOAT_EQ(ratios[SIP_UI_RATIO_START], 0.025f);
    EXPECT_EQ(ratio_texts[SIP_UI_RATIO_START], QStringLiteral("25mV/A"));
    EXPECT_FLOAT_EQ(ratios[4], 1.0f);
    EXPECT_EQ(ratio_texts[4], QStringLiteral("1000mV/A"));
}

TEST(SipTables, BlocksFindTheirEntries)
{
    const QVector<SipWaveType> waves = SipWaveTypeList();
    const struct {
        // Both numbers must match. Three harmonics occur in items 1 and 3, so the waveform picks
        // between them, and {1, 7} has a known waveform but still gives -1.
        int waveform, harm_num, item;
    } wave_rows[] = {{1, 5, 2}, {0, 3, 3}, {3, 2, 4}, {2, 16, 0}, {1, 7, -1}, {2, 3, -1}, {0, 5, -1}};
    for (const auto &r : wave_rows)
        EXPECT_EQ(SipWaveTypeIndex(waves, r.waveform, r.harm_num), r.item) << r.waveform << " " << r.harm_num;

    // Unlike the wave lookup, a value without a match gives item 0, as 0.3 does in both lists.
    // Matching allows a small difference: 0.0250005 still finds 0.025, while 0.02501 does not.
    const struct {
        float value;
        int freq_item, ratio_item;
    } rows[] = {{0.0625f, 4, 2}, {0.3f, 0, 0}, {0.025f, 0, 1}, {0.0250005f, 0, 1}, {0.02501f, 0, 0},
                {64.0f, 14, 0},  {1.0f, 8, 4},  {0.125f, 5, 3},   {0.0625005f, 4, 2}};
    for (const auto &r : rows) {
        EXPECT_EQ(SipValueIndex(SipBaseFreqList(), r.value), r.freq_item) << r.value;
        EXPECT_EQ(SipValueIndex(SipUiRatioList(), r.value), r.ratio_item) << r.value;
    }
}

} // namespace
