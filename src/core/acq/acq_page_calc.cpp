#include "core/acq/acq_page_calc.h"

#include <cmath>

#include "foundation/algo.h"

namespace {

// Close enough for a float that went to the instrument and back, far from any neighbouring item.
constexpr float kCalFreqRelTol = 1e-4f;

}  // namespace

const AcqCalFreq ACQ_CAL_FREQS[ACQ_CAL_FREQ_NUM] = {
    {"0", 0.0f},       {"0.09375", 0.09375f}, {"0.234375", 0.234375f}, {"0.375", 0.375f},
    {"2.5", 2.5f},     {"20", 20.0f},         {"24", 24.0f},           {"48", 48.0f},
    {"240", 240.0f},   {"436.3636", 436.3636f}, {"480", 480.0f},
};

uint32_t AcqDataPerHour(uint32_t ch_num, uint32_t rate)
{
    return ch_num * ACQ_SAMPLE_BYTES * ACQ_SECS_PER_HOUR * rate;
}

int AcqCalFreqIndex(float freq)
{
    // Infinity lies within any relative distance of itself times the tolerance.
    if (!std::isfinite(freq))
        return -1;
    float hz[ACQ_CAL_FREQ_NUM];
    for (int i = 0; i < ACQ_CAL_FREQ_NUM; ++i)
        hz[i] = ACQ_CAL_FREQS[i].hz;
    return algo_find_rel(freq, hz, ACQ_CAL_FREQ_NUM, kCalFreqRelTol);
}
