// Figures the device pages show beside a station's test record: the data an acquisition writes per
// hour and the calibration-signal frequencies they offer. Plain functions, any thread.
#ifndef VEXA_CORE_ACQ_ACQ_PAGE_CALC_H
#define VEXA_CORE_ACQ_ACQ_PAGE_CALC_H

#include <cstdint>

enum {
    ACQ_SAMPLE_BYTES = 4,            // one sample of one channel as the instrument stores it
    ACQ_SECS_PER_HOUR = 3600,
    ACQ_CAL_FREQ_NUM = 11,
};

// Bytes per hour of ch_num channels at rate Hz: ch_num x 4 x 3600 x rate, in 32 bits as the pages
// have always shown it (six channels stay below its limit up to 49,710 Hz).
uint32_t AcqDataPerHour(uint32_t ch_num, uint32_t rate);

// The calibration-signal frequencies of the test pages, lowest first: the item's text and its value.
struct AcqCalFreq {
    const char *text;
    float hz;
};
extern const AcqCalFreq ACQ_CAL_FREQS[ACQ_CAL_FREQ_NUM];
// The item whose frequency lies within a relative 1e-4 of freq (a float record's 436.3636 finds
// "436.3636"); -1 when none does.
int AcqCalFreqIndex(float freq);

#endif
