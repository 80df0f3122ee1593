// The rules of the instrument self-check dialog that need no widget: which items belong to which
// input condition, the measured channels of the cross-talk check, and which reported verdict words
// the dialog evaluates, in which order. The instrument judges; these only choose what to show.
// No lock, any thread.
#ifndef VEXA_CORE_ACQ_SELF_CHECK_RULES_H
#define VEXA_CORE_ACQ_SELF_CHECK_RULES_H

#include <array>
#include <cstdint>
#include <vector>

#include <QString>

// The items, in bit order of the reported mask and of the verdict words.
enum SelfCheckType : int {
    SELF_CHECK_TYPE_INPUT_NOISE = 0,
    SELF_CHECK_TYPE_FPGA_SIG = 1,
    SELF_CHECK_TYPE_GAIN = 2,
    SELF_CHECK_TYPE_ATTR_GAIN = 3,
    SELF_CHECK_TYPE_THD = 4,
    SELF_CHECK_TYPE_CROSS_TALK = 5,
    SELF_CHECK_TYPE_NUM = 6,
};

// Verdict words of the common results.
enum SelfCheckVerdict : int32_t {
    SELF_CHECK_PASSED = 1,
    SELF_CHECK_FAILED = 2,
};

using SelfCheckItems = std::array<bool, SELF_CHECK_TYPE_NUM>;

// The input condition (SelfCheckMode) each item is run under.
uint32_t SelfCheckItemMode(int item);
// Whether an item of the chosen input condition is checked; false for a mode with no items.
bool SelfCheckHasItem(uint32_t mode, const SelfCheckItems &checked);

// The channels 1 .. ch_count except the signal channel sel (0-based), each followed by two blanks.
QString SelfCheckMeasChsText(int ch_count, int sel);

// One verdict to evaluate: the item and its word as reported.
struct SelfCheckShown {
    int item;
    int32_t word;
};
// The items to evaluate for a reported mask and verdict words (words[i] of item i), in the order
// shown: noise on bit 0; calibration signal on bit 1 or 2; gain on bit 2; attenuation then THD on
// bit 3 or 4 (the instrument reports the two together); cross-talk on bit 5. Empty for mask 0.
std::vector<SelfCheckShown> SelfCheckVerdicts(uint32_t mask, const std::array<int32_t, SELF_CHECK_TYPE_NUM> &words);

#endif
