// The sampling schedule of the KEL recorders' two faster bands: the three presets of each mode
// (high-band value, mid-band value, interval) with the custom choice after them, and the volume of
// data one hour of recording produces with a schedule. Plain arithmetic; any thread.
#pragma once

#include <cstdint>

enum {
    KEL_FREQ_PRESET_NUM = 3,
    // The index of the custom choice, after the presets; also what a lookup without a match gives.
    KEL_FREQ_PRESET_CUSTOM = KEL_FREQ_PRESET_NUM,
    KEL_SAMPLE_RATE_NUM = 3,
};

struct KelFreqPreset {
    uint8_t high;      // high-frequency sampling value (the time block's first band byte)
    uint8_t mid;       // mid-frequency sampling value
    uint16_t interval; // HSMP
};

// The mode's presets, high density first: KEL_FREQ_PRESET_NUM entries.
const KelFreqPreset *KelFreqPresets(bool is_amt);

// The index of the mode's preset with these three values; KEL_FREQ_PRESET_CUSTOM when none has them.
int KelFindFreqPreset(bool is_amt, int64_t high, int64_t mid, int64_t interval);

// Bytes one hour of recording produces: the slowest band recorded throughout, the two faster bands
// for their values over twice the interval (the fastest band of an AMT recording keeps a tenth of
// its samples). rates are the three sample rates in Hz, lowest first (at most the 48 kHz of a board,
// so no product overflows). 0 for an interval of 0.
uint64_t KelDataSizePerHour(bool is_amt, const uint32_t rates[KEL_SAMPLE_RATE_NUM], uint32_t high,
                            uint32_t mid, uint32_t interval);
