/*
 * Turns raw converter bytes into volts and back, and carries the channel names, harmonic orders
 * and bit-mask work that goes with them. A sample passes through an int count in both directions:
 * bytes to count to volts when reading, volts to count to bytes when writing. PubHarmOrderFits
 * answers without asserting what PubGetHarmOrder asserts, so a caller with an unchecked waveform
 * or index asks it first. The mask functions work on the bits through unsigned types and build on
 * PubBitSet and its byte forms.
 */
#include "processing/pub_define.h"

#include <cstring>

#include "foundation/algo.h"
#include "foundation/ex_assert.h"
#include "processing/proc_assert.h"
#include "processing/result.h"
#include "processing/sip_prm.h"

namespace {
constexpr u32 kAdc24Mask = 0x00FFFFFFu;
constexpr u32 kAdc24Sign = 0x00800000u;
constexpr int kSampleMaxBytes = 4;
const char *const kChTypeNames[] = {"无效", "电道", "磁道", "电流"};
constexpr int kChTypeCount = sizeof(kChTypeNames) / sizeof(kChTypeNames[0]);
// First harmonic index whose order no longer fits in an int.
constexpr int kSquareMaxIndex = 0x3FFFFFFF;
// 1 << 30 is the largest power of two in an int, so index 30 is the last one taken.
constexpr int kPseudoRandomMaxIndex = 31;
constexpr int kSpreadMaxIndex = 0x7FFFFFFF;
// 9 to the 9th is 387420489 and fits; 9 to the 10th is 3486784401 and does not.
constexpr int kDoubleFreqMaxIndex = 10;
} // namespace

int PubInt24FromBytes(const char *bytes, int len)
{
    EX_ASSERT(len >= 1 && len <= kSampleMaxBytes);
    u32 word = 0;
    for (int i = 0; i < len; ++i)
        word |= static_cast<u32>(static_cast<u8>(bytes[i])) << (8 * i);
    // Drops a fourth byte before the sign test. FF FF FF gives 0x00FFFFFF, bit 23 is set, and the
    // filled high byte makes it -1. With one or two bytes bit 23 is never reached, so FF FF is
    // 65535.
    word &= kAdc24Mask;
    if (word & kAdc24Sign)
        word |= ~kAdc24Mask;
    return static_cast<int>(static_cast<s32>(word));
}

float PubAdcToVolt(int adc)
{
    return static_cast<float>(adc) * PUB_VOLT_PER_ADC;
}

float PubAdc24ToVolt(const char *bytes, int len)
{
    return PubAdcToVolt(PubInt24FromBytes(bytes, len));
}

int PubVoltToAdc24(char *bytes, int len, float volts)
{
    EX_ASSERT(len >= 1 && len <= kSampleMaxBytes);
    // The mask keeps the low 24 bits and does not clamp, so volts must stay within about 2.5
    // either way. A count of -1 becomes 0x00FFFFFF.
    const u32 word = static_cast<u32>(algo_nearest_int(static_cast<double>(volts) * PUB_ADC_PER_VOLT)) & kAdc24Mask;
    for (int i = 0; i < len; ++i)
        bytes[i] = static_cast<char>((word >> (8 * i)) & 0xFFu);
    return len;
}

const char *PubChTypeName(int ch_type)
{
    EX_ASSERT(ch_type >= 0 && ch_type < kChTypeCount);
    return kChTypeNames[ch_type];
}

int PubChTypeOfName(const char *name)
{
    if (!name)
        return SIP_CH_NONE;
    for (int t = SIP_CH_ELECTRIC; t < kChTypeCount; ++t) {
        if (strcmp(name, kChTypeNames[t]) == 0)
            return t;
    }
    return SIP_CH_NONE;
}

float PubGetPolePos(float first_pole, float mn, int site_no)
{
    // A first pole at 100 with mn 50 puts site 3 at 250. Only the low 16 bits of site_no count.
    return first_pole + mn * static_cast<float>(static_cast<u16>(site_no));
}

bool PubHarmOrderFits(int waveform, int i)
{
    if (i < 0)
        return false;
    // These limits must change together with the asserts in PubGetHarmOrder.
    switch (waveform) {
    case SIP_WAVE_SQUARE:
        return i < kSquareMaxIndex;
    case SIP_WAVE_PSEUDO_RANDOM:
        return i < kPseudoRandomMaxIndex;
    case SIP_WAVE_SPREAD_SPECTRUM:
        return i < kSpreadMaxIndex;
    case SIP_WAVE_DOUBLE_FREQ:
        return i < kDoubleFreqMaxIndex;
    default:
        return false;
    }
}

int PubGetHarmOrder(int waveform, int i)
{
    // The orders grow fast: the index must leave the order within an int.
    EX_ASSERT(i >= 0);
    switch (waveform) {
    case SIP_WAVE_SQUARE:
        EX_ASSERT(i < kSquareMaxIndex);
        return 2 * i + 1;
    case SIP_WAVE_PSEUDO_RANDOM:
        EX_ASSERT(i < kPseudoRandomMaxIndex);
        return 1 << i;
    case SIP_WAVE_SPREAD_SPECTRUM:
        EX_ASSERT(i < kSpreadMaxIndex);
        return i + 1;
    case SIP_WAVE_DOUBLE_FREQ: {
        EX_ASSERT(i < kDoubleFreqMaxIndex);
        int order = 1;
        for (int k = 0; k < i; ++k)
            order *= 9;
        return order;
    }
    default:
        EX_ASSERT(!"waveform");
        return 0;
    }
}

void PubInitStatValue(StatValue *stat, float value, float err)
{
    stat->value = value;
    stat->err = err;
    stat->err2 = err;
    stat->count = 0;
}

int PubCountBits(const u8 *bytes, int len, int bit)
{
    int ones = 0;
    for (int i = 0; i < len; ++i) {
        // Each step clears the lowest set bit, so the loop runs once per one: 1100, 1000, 0 counts
        // two.
        for (u8 b = bytes[i]; b; b &= static_cast<u8>(b - 1))
            ++ones;
    }
    return bit ? ones : 8 * (len > 0 ? len : 0) - ones;
}

int PubArrToMask(const int *arr, int n)
{
    int mask = 0;
    const int arr_num = n;
    // n is at most 31, so bit 31 stays clear and the mask is never negative.
    PROC_ASSERT(arr_num < static_cast<int>(8 * sizeof(mask)), "arr_num < 8*sizeof(mask)");
    for (int i = 0; i < arr_num; ++i) {
        if (arr[i])
            PubBitSet(&mask, i, true);
    }
    return mask;
}

int PubMaskAndLimit(const u8 *a, int len_a, u8 *b, int len_b, int max)
{
    int kept = 0;
    for (int i = 0; i < len_b; ++i) {
        u8 v = i < len_a ? static_cast<u8>(b[i] & a[i]) : 0;
        for (int bit = 0; bit < 8 && v != 0; ++bit) {
            if (!PubBitGet8(v, bit))
                continue;
            // kept runs on across bytes. With max 2, a masked byte 0x0B keeps bits 0 and 1, loses
            // bit 3 and becomes 0x03.
            if (max >= 0 && kept >= max)
                PubBitSet8(&v, bit, false);
            else
                ++kept;
        }
        b[i] = v;
    }
    return kept;
}

int PubBitGet(int value, int n)
{
    EX_ASSERT(n >= 0 && n < 32);
    return static_cast<int>((static_cast<u32>(value) >> n) & 1u);
}

void PubBitSet(int *value, int n, bool on)
{
    EX_ASSERT(n >= 0 && n < 32);
    // Unsigned, so that bit 31 can be shifted and cleared without touching the sign of an int.
    const u32 bit = 1u << n;
    const u32 v = static_cast<u32>(*value);
    *value = static_cast<int>(on ? (v | bit) : (v & ~bit));
}
