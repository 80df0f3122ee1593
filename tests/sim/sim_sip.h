// The SIP parameters a simulated station holds, as the body of its get-parameter reply (90) and of
// the set (91) and start (92) requests: the measurement block (tags 40-59) and the station's
// channel block (80-83). Written from the wire layout: integers big-endian, floats little-endian,
// texts with their NUL, waveform and layout one signed byte, the current-station flag one byte,
// channel types one byte per channel, site numbers two little-endian bytes per channel.
//
//   sim::SipParams p;  p.harm_num = 16;  acq.set_params(p.tlvs());   // what the next 90 answers
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_wire.h"

namespace sim {

constexpr uint8_t kCodeSipSetParam = 91;
constexpr uint8_t kCodeSipStart = 92;

struct SipParams {
    // Measurement block.
    std::string project = "P1";     // 40
    int32_t line_no = 101;          // 41
    float ax = -1000.0f;            // 42-45
    float ay = 0.0f;
    float bx = 1000.0f;
    float by = 0.0f;
    int8_t layout_type = 0;         // 56
    int8_t waveform = 2;            // 46
    float base_freq = 0.25f;        // 47
    int32_t harm_num = 3;           // 48
    int32_t start_time = 0;         // 49
    std::string file_name = "test"; // 50
    int32_t samplerate = 15;        // 57
    int32_t cycle_num = 8;          // 58
    float mn = 20.0f;               // 51
    float first_pole = 0.0f;        // 52
    uint8_t curr_by_station = 0;    // 53
    std::string curr_station;       // 54
    float volt_to_curr = 0.025f;    // 59
    float curr_value = 5.0f;        // 55
    // Channel block: the count (80), vd2ab (83), then the types (81) and site numbers (82) of the
    // channels; types and sites hold as many entries as the station sends.
    int8_t ch_num = 6;
    float vd2ab = 0.0f;
    std::vector<uint8_t> ch_type = {1, 1, 1, 1, 1, 1};
    std::vector<int16_t> site_no = {0, 1, 2, 3, 4, 5};

    // Tags 40-59 in the order a centre adds them, then 80, 83, 81, 82.
    std::vector<Tlv> tlvs() const;
    // The fields found among items (a request's or a reply's parameters); absent ones keep their
    // defaults, types and sites as many as their byte strings hold.
    static SipParams parse(const std::vector<Tlv> &items);
};

} // namespace sim
