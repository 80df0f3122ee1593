// Field-by-field equality of the SIP parameter records for the tests that carry them through files
// and commands (the records have padding bytes, so memcmp cannot compare them). Header-only.
#pragma once

#include <gtest/gtest.h>

#include "processing/sip_prm.h"

namespace proc_test {

inline void expect_same_sip_meas(const SipPrmMeas &a, const SipPrmMeas &b)
{
    EXPECT_STREQ(a.project_name, b.project_name);
    EXPECT_EQ(a.line_no, b.line_no);
    EXPECT_EQ(a.ax, b.ax);
    EXPECT_EQ(a.ay, b.ay);
    EXPECT_EQ(a.bx, b.bx);
    EXPECT_EQ(a.by, b.by);
    EXPECT_EQ(a.layout_type, b.layout_type);
    EXPECT_EQ(a.waveform, b.waveform);
    EXPECT_EQ(a.base_freq, b.base_freq);
    EXPECT_EQ(a.harm_num, b.harm_num);
    EXPECT_EQ(a.start_time, b.start_time);
    EXPECT_STREQ(a.file_name, b.file_name);
    EXPECT_EQ(a.samplerate, b.samplerate);
    EXPECT_EQ(a.cycle_num, b.cycle_num);
    EXPECT_EQ(a.mn, b.mn);
    EXPECT_EQ(a.first_pole, b.first_pole);
    EXPECT_EQ(a.curr_by_station, b.curr_by_station);
    EXPECT_STREQ(a.curr_station, b.curr_station);
    EXPECT_EQ(a.volt_to_curr, b.volt_to_curr);
    EXPECT_EQ(a.curr_value, b.curr_value);
}

// Every field but the name, all six channels.
inline void expect_same_sip_ch(const SipPrmCh &a, const SipPrmCh &b)
{
    EXPECT_EQ(a.ch_num, b.ch_num);
    EXPECT_EQ(a.vd2ab, b.vd2ab);
    EXPECT_EQ(a.use_coord, b.use_coord);
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.ch_type[i], b.ch_type[i]);
        EXPECT_EQ(a.site_no[i], b.site_no[i]);
        EXPECT_EQ(a.mx[i], b.mx[i]);
        EXPECT_EQ(a.my[i], b.my[i]);
        EXPECT_EQ(a.nx[i], b.nx[i]);
        EXPECT_EQ(a.ny[i], b.ny[i]);
    }
}

}  // namespace proc_test
