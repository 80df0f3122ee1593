// The rules of the instrument self-check dialog and page that need no widget: which items belong to
// which input condition, the measured channels of the cross-talk check, which reported verdict words
// the dialog evaluates, in which order, and how a verdict word reads. The instrument judges; these
// only choose what to show. No lock, any thread (the texts: GUI thread, as translations are).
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

// How a verdict word reads: its text, and whether it is shown in the warning style.
struct SelfCheckVerdictText {
    QString text;
    bool warn;
};
// A verdict the poll has just received for a checked item: passed for 1, two blanks for 0 (the
// instrument did not judge the item, which is no failure), failed for any other word.
SelfCheckVerdictText SelfCheckPolledText(int32_t word);
// A stored verdict of any item: two blanks for 0, passed for 1, failed for 2, the empty text for a
// word the instrument does not define.
SelfCheckVerdictText SelfCheckStoredText(int32_t word);

#endif
