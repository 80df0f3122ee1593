// Small helpers the acquisition, processing and file code share: ADC samples to volts and back,
// channel kind names, electrode positions, harmonic orders, and the block bit masks in which
// instruments report and request spectra (block n is byte n / 8, bit n % 8, bit 0 the lowest).
// Plain functions without state; the preconditions marked "asserts" are the callers' duty.
#pragma once

#include "foundation/ex_assert.h"
#include "foundation/ex_types.h"

struct StatValue;

// Volts per ADC count of the 24-bit converters.
constexpr float PUB_VOLT_PER_ADC = 2.98e-7f;
// Its inverse, used when a voltage is turned back into a count.
constexpr double PUB_ADC_PER_VOLT = 3355704.7;

// Little-endian value of len bytes (1 to 4; asserts), sign-extended from bit 23: a four-byte sample
// keeps only its low 24 bits.
int PubInt24FromBytes(const char *bytes, int len);
float PubAdcToVolt(int adc);
float PubAdc24ToVolt(const char *bytes, int len);
// volts as a count, rounded half away from zero and kept to 24 bits (sign in bit 23), written
// little-endian into len bytes (1 to 4; asserts); a fourth byte is 0. Returns len.
int PubVoltToAdc24(char *bytes, int len, float volts);

// "无效", "电道", "磁道", "电流" for the kinds 0 to 3 of SipChType; other kinds assert.
const char *PubChTypeName(int ch_type);
// The kind of a whole UTF-8 name of PubChTypeName; 0 for anything else (the name of kind 0 included).
int PubChTypeOfName(const char *name);
// Position of the M electrode of a site along the line.
float PubGetPolePos(float first_pole, float mn, int site_no);
// Order of harmonic i (from 0) of a SipWaveform; other waveforms, and an i whose order would not fit
// in an int, assert.
int PubGetHarmOrder(int waveform, int i);
// Whether PubGetHarmOrder takes (waveform, i): a known waveform and an order that fits in an int.
bool PubHarmOrderFits(int waveform, int i);
// (value, err, err2 = err, count 0).
void PubInitStatValue(StatValue *stat, float value, float err);

// Bits equal to bit (0 or non-zero) in len bytes.
int PubCountBits(const u8 *bytes, int len, int bit);
// Bit i set where arr[i] is non-zero; asserts n < 32.
int PubArrToMask(const int *arr, int n);
// b &= a over their common length, bytes of b beyond a cleared; then only the first max set bits of
// b stay set (all of them when max < 0). Returns the bits kept.
int PubMaskAndLimit(const u8 *a, int len_a, u8 *b, int len_b, int max);

// Bit n of an int (0 to 31) or a byte (0 to 7); other n assert. The byte forms are inline: the
// spectra poll reads and sets a mask bit per block of every request.
int PubBitGet(int value, int n);
inline int PubBitGet8(u8 value, int n)
{
    EX_ASSERT(n >= 0 && n < 8);
    return (value >> n) & 1;
}
inline void PubBitSet8(u8 *value, int n, bool on)
{
    EX_ASSERT(n >= 0 && n < 8);
    const u8 bit = static_cast<u8>(1u << n);
    *value = on ? static_cast<u8>(*value | bit) : static_cast<u8>(*value & ~bit);
}
void PubBitSet(int *value, int n, bool on);
