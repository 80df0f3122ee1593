/*
 * Answers divisor queries from a constant table with one row per DSP type. Each query checks the
 * type first and, when it is bad, reports it and returns a default of its own.
 */
#include "core/station/dsp_prm.h"

#include "foundation/clog.h"
#include "foundation/ex_file.h"

namespace {

// Columns are the divisor index. At a base rate of 32000, row 0 gives 100, 1600 and 16000.
const int kDivs[DSP_TYPE_NUM][MAX_FREQ_NUM] = {
    {320, 20, 2},
    {3200, 320, 20},
    {320, 32, 2},
    {320, 20, 2},
};

// A caller asked for what the table does not hold: a programming error, reported without stopping.
bool TypeOk(int dsp_type, int line)
{
    if (dsp_type >= 0 && dsp_type < DSP_TYPE_NUM)
        return true;
    ex_assert_report("0", clog_src_name(__FILE__), line);
    CLOG_ERR("dsp type %d out of range", dsp_type);
    return false;
}

}  // namespace

int dsp_prm_get_num(int dsp_type)
{
    // The line is passed in so that the report points at the query, not at the shared check.
    return TypeOk(dsp_type, __LINE__) ? MAX_FREQ_NUM : 0;
}

int dsp_prm_get_div(int dsp_type, int idx_freq)
{
    if (!TypeOk(dsp_type, __LINE__))
        return 1;
    if (idx_freq < 0 || idx_freq >= MAX_FREQ_NUM) {
        ex_assert_report("idx_freq < MAX_FREQ_NUM", clog_src_name(__FILE__), __LINE__);
        CLOG_ERR("dsp type %d has no divisor %d", dsp_type, idx_freq);
        return 1;
    }
    return kDivs[dsp_type][idx_freq];
}

int dsp_prm_find_div(int dsp_type, int div)
{
    if (!TypeOk(dsp_type, __LINE__))
        return -1;
    for (int i = 0; i < MAX_FREQ_NUM; ++i) {
        if (kDivs[dsp_type][i] == div)
            return i;
    }
    return -1;
}
