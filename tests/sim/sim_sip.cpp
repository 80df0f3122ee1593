/*
 * Turns a SipParams into the tagged items of a SIP message and back. Both directions use the same
 * tag table, so a field added to one needs its counterpart in the other, with the same width and
 * sign. Neither direction checks ch_num against the lengths of the type and site lists, which lets
 * a test send lists that disagree with the count.
 */
#include "sim/sim_sip.h"

namespace sim {

namespace {

// These numbers are the wire tags. They do not follow the order in which tlvs() emits the items,
// so reordering one does not change the other.
enum : uint8_t {
    kProject = 40, kLineNo = 41, kAx = 42, kAy = 43, kBx = 44, kBy = 45, kWaveform = 46, kBaseFreq = 47,
    kHarmNum = 48, kStartTime = 49, kFileName = 50, kMn = 51, kFirstPole = 52, kCurrByStation = 53,
    kCurrStation = 54, kCurrValue = 55, kLayoutType = 56, kSamplerate = 57, kCycleNum = 58, kVoltToCurr = 59,
    kChNum = 80, kChType = 81, kSiteNo = 82, kVd2ab = 83,
};

} // namespace

std::vector<Tlv> SipParams::tlvs() const
{
    std::vector<uint8_t> sites;
    // Each site number goes out low byte first. The cast to unsigned keeps the bit pattern of a
    // negative number: -2 is 0xFFFE and gives FE FF.
    for (int16_t s : site_no) {
        sites.push_back(uint8_t(uint16_t(s) & 0xFF));
        sites.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return {Tlv::str(kProject, project),          Tlv::s32(kLineNo, line_no),
            Tlv::f32(kAx, ax),                     Tlv::f32(kAy, ay),
            Tlv::f32(kBx, bx),                     Tlv::f32(kBy, by),
            Tlv::s8(kLayoutType, layout_type),     Tlv::s8(kWaveform, waveform),
            Tlv::f32(kBaseFreq, base_freq),        Tlv::s32(kHarmNum, harm_num),
            Tlv::s32(kStartTime, start_time),      Tlv::str(kFileName, file_name),
            Tlv::s32(kSamplerate, samplerate),     Tlv::s32(kCycleNum, cycle_num),
            Tlv::f32(kMn, mn),                     Tlv::f32(kFirstPole, first_pole),
            Tlv::u8(kCurrByStation, curr_by_station), Tlv::str(kCurrStation, curr_station),
            Tlv::f32(kVoltToCurr, volt_to_curr),   Tlv::f32(kCurrValue, curr_value),
            Tlv::s8(kChNum, ch_num),               Tlv::f32(kVd2ab, vd2ab),
            Tlv::raw(kChType, ch_type),            Tlv::raw(kSiteNo, sites)};
}

SipParams SipParams::parse(const std::vector<Tlv> &items)
{
    SipParams p;
    // Items may come in any order; an unknown tag is skipped and a repeated one overwrites the
    // earlier value.
    for (const Tlv &t : items) {
        switch (t.tag) {
        case kProject: p.project = t.as_str(); break;
        case kLineNo: p.line_no = t.as_s32(); break;
        case kAx: p.ax = t.as_f32(); break;
        case kAy: p.ay = t.as_f32(); break;
        case kBx: p.bx = t.as_f32(); break;
        case kBy: p.by = t.as_f32(); break;
        // The byte is read unsigned and cast back to get its sign: 0xFF becomes -1.
        case kLayoutType: p.layout_type = int8_t(t.as_u8()); break;
        case kWaveform: p.waveform = int8_t(t.as_u8()); break;
        case kBaseFreq: p.base_freq = t.as_f32(); break;
        case kHarmNum: p.harm_num = t.as_s32(); break;
        case kStartTime: p.start_time = t.as_s32(); break;
        case kFileName: p.file_name = t.as_str(); break;
        case kSamplerate: p.samplerate = t.as_s32(); break;
        case kCycleNum: p.cycle_num = t.as_s32(); break;
        case kMn: p.mn = t.as_f32(); break;
        case kFirstPole: p.first_pole = t.as_f32(); break;
        case kCurrByStation: p.curr_by_station = t.as_u8(); break;
        case kCurrStation: p.curr_station = t.as_str(); break;
        case kVoltToCurr: p.volt_to_curr = t.as_f32(); break;
        case kCurrValue: p.curr_value = t.as_f32(); break;
        case kChNum: p.ch_num = int8_t(t.as_u8()); break;
        case kVd2ab: p.vd2ab = t.as_f32(); break;
        case kChType: p.ch_type = t.value; break;
        case kSiteNo:
            // Clearing removes the six default sites, so an item present but empty leaves no
            // sites, while an absent item leaves the defaults.
            p.site_no.clear();
            // Takes whole pairs only, so 5 bytes give two sites and the last byte is dropped.
            for (size_t i = 0; i + 1 < t.value.size(); i += 2)
                p.site_no.push_back(int16_t(uint16_t(t.value[i] | (t.value[i + 1] << 8))));
            break;
        default: break;
        }
    }
    return p;
}

} // namespace sim
