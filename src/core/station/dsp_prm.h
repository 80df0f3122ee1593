// The DSP frequency table: for each DSP type the divisors that turn a board's base sample rate into
// the sample rates that configuration offers (integer division, lowest rate first).
#ifndef VEXA_CORE_STATION_DSP_PRM_H
#define VEXA_CORE_STATION_DSP_PRM_H

enum {
    MAX_FREQ_NUM = 3,
    DSP_TYPE_NUM = 4, // DSP types 0-3
};

// Divisors of a DSP type: MAX_FREQ_NUM for types 0-3; 0 (after a fault report) for any other.
int dsp_prm_get_num(int dsp_type);
// Divisor idx_freq of a DSP type. Out of range it reports the fault and gives 1, never 0: every
// caller divides by it.
int dsp_prm_get_div(int dsp_type, int idx_freq);
// Index of the first divisor of a DSP type equal to div, or -1 (also after the fault report of a
// type out of range).
int dsp_prm_find_div(int dsp_type, int div);

#endif
