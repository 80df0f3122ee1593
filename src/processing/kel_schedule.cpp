#include "processing/kel_schedule.h"

namespace {

const KelFreqPreset kAmtPresets[KEL_FREQ_PRESET_NUM] = {{10, 10, 30}, {5, 5, 30}, {1, 1, 30}};
const KelFreqPreset kMtPresets[KEL_FREQ_PRESET_NUM] = {{2, 8, 60}, {2, 8, 120}, {2, 8, 180}};

// Bytes a band of one sample per second writes in an hour: 3600 s x 15 bytes per sample set.
constexpr uint64_t kBytesPerHzHour = 54000;
// The AMT recorder keeps one sample in ten of its fastest band.
constexpr uint64_t kAmtHighDecimation = 10;

} // namespace

const KelFreqPreset *KelFreqPresets(bool is_amt)
{
    return is_amt ? kAmtPresets : kMtPresets;
}

int KelFindFreqPreset(bool is_amt, int64_t high, int64_t mid, int64_t interval)
{
    const KelFreqPreset *p = KelFreqPresets(is_amt);
    for (int i = 0; i < KEL_FREQ_PRESET_NUM; ++i)
        if (p[i].high == high && p[i].mid == mid && p[i].interval == interval)
            return i;
    return KEL_FREQ_PRESET_CUSTOM;
}

uint64_t KelDataSizePerHour(bool is_amt, const uint32_t rates[KEL_SAMPLE_RATE_NUM], uint32_t high,
                            uint32_t mid, uint32_t interval)
{
    if (interval == 0)
        return 0;
    const uint64_t span = 2 * uint64_t(interval);
    uint64_t fast = uint64_t(rates[2]) * kBytesPerHzHour * high / span;
    if (is_amt)
        fast /= kAmtHighDecimation;
    return uint64_t(rates[0]) * kBytesPerHzHour + uint64_t(rates[1]) * kBytesPerHzHour * mid / span + fast;
}
