// Get-raw replies handed straight to an acquisition object, as "Cmd_Recv" hands the station's: for
// tests that need a spool holding chosen counts without a station streaming them. Header-only.
//
//   core_test::raw_restart(*acq, 5000);                 // the station's stream goes on at 5000
//   core_test::raw_append(*acq, {1, 0, 0, 0, 0, 0});    // one record of six counts at the next index
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/acq/cmd_tx_acq.h"
#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/station/board.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "sim/sim_acq.h"

namespace core_test {

constexpr int kRawWidth = 3;  // bytes of a sample on the wire, as the instruments send them

// A reply without samples for the index the object asks for next: the stream goes on at start.
inline uint16_t raw_restart(CGeoAcq &acq, uint32_t start)
{
    cmd_t *c = cmd_new(nullptr, CMD_CODE_ACQ_GET_RAW, 1, 0);
    cmd_set_u32(c, ACQ_RAW_TAG_INDEX, acq.GetRawNext());
    cmd_set_u32(c, ACQ_RAW_TAG_START, start);
    cmd_set_u32(c, ACQ_RAW_TAG_COUNT, 0);
    cmd_set_u8(c, ACQ_RAW_TAG_CH_NUM, uint8_t(acq.GetBoard()->GetChCnt()));
    const uint16_t r = acq.GetDataRawFromCmd(c);
    cmd_free(c);
    return r;
}

// Records at the object's next index, in replies of at most what a request asks for; counts holds
// one count per board channel, record after record. The first refusal, else 0.
inline uint16_t raw_append(CGeoAcq &acq, const std::vector<int32_t> &counts, uint32_t total = 0)
{
    const size_t ch_num = size_t(acq.GetBoard()->GetChCnt());
    const size_t records = counts.size() / ch_num;
    for (size_t at = 0; at < records;) {
        const size_t n = std::min<size_t>(GEO_ACQ_RAW_PER_REQ, records - at);
        std::vector<uint8_t> bytes;
        for (size_t i = at * ch_num; i < (at + n) * ch_num; ++i)
            for (int b = 0; b < kRawWidth; ++b)
                bytes.push_back(uint8_t(uint32_t(counts[i]) >> (8 * b)));
        cmd_t *c = cmd_new(nullptr, CMD_CODE_ACQ_GET_RAW, 1, 0);
        cmd_set_u32(c, ACQ_RAW_TAG_INDEX, acq.GetRawNext());
        cmd_set_u32(c, ACQ_RAW_TAG_START, 0);
        cmd_set_u32(c, ACQ_RAW_TAG_COUNT, uint32_t(n));
        cmd_set_u8(c, ACQ_RAW_TAG_WIDTH, kRawWidth);
        cmd_set_u8(c, ACQ_RAW_TAG_CH_NUM, uint8_t(ch_num));
        cmd_set_u32(c, ACQ_RAW_TAG_TOTAL, total);
        cmd_set_bytes(c, ACQ_RAW_TAG_SAMPLES, bytes.data(), uint32_t(bytes.size()));
        const uint16_t r = acq.GetDataRawFromCmd(c);
        cmd_free(c);
        if (r != 0)
            return r;
        at += n;
    }
    return 0;
}

// Records from .. from + n - 1 of the simulated station's counts (sim::raw_sample), ch_num a record,
// in the order raw_append takes them.
inline std::vector<int32_t> sim_records(uint32_t from, uint32_t n, int ch_num = 6)
{
    std::vector<int32_t> out;
    for (uint32_t k = from; k < from + n; ++k)
        for (int ch = 0; ch < ch_num; ++ch)
            out.push_back(sim::raw_sample(k, ch));
    return out;
}

}  // namespace core_test
