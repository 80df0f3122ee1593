// The information blocks of a "get info" reply, built from named fields on the instrument's side.
// Written from the byte layout of the blocks alone (little-endian, IEEE floats) and sharing nothing
// with src/, so a centre that reads a field at the wrong offset or in the wrong byte order
// disagrees with them instead of mirroring the fault.
//
//   sim::StatusBlock s;  s.method = 2;  s.job_state = 2;
//   info.blocks[sim::kInfoTagStatus] = s.bytes();
//   info.status_script = sim::status_busy_then_idle(s, 3);   // job state 2 three times, then 0
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Sizes of the blocks a "get info" reply carries.
constexpr size_t kInfoSysSize = 36;
constexpr size_t kInfoGpsSize = 25;
constexpr size_t kInfoVerSize = 19;
constexpr size_t kInfoStatusSize = 39;
constexpr size_t kInfoCfgSize = 26;
constexpr uint8_t kInfoTagProtoVer = 6;   // u16
constexpr uint8_t kInfoTagSoftVer = 5;    // 3 bytes
constexpr uint16_t kInfoProtoVersion = 8; // the version the centre reads

// Request flag tags and reply tags of the blocks.
constexpr uint8_t kInfoTagSys = 0;
constexpr uint8_t kInfoTagGps = 1;
constexpr uint8_t kInfoTagVer = 2;
constexpr uint8_t kInfoTagStatus = 3;
constexpr uint8_t kInfoTagCfg = 4;
// Reply tags of the spectrum block mask: its method (u32), length (u32) and bytes.
constexpr uint8_t kInfoTagBlobMethod = 9;
constexpr uint8_t kInfoTagBlobLen = 7;
constexpr uint8_t kInfoTagBlobData = 8;
constexpr uint32_t kMethodNone = 6;

// Version block, 19 bytes.
struct VerBlock {
    uint16_t proto = 8;                             // offset 0
    std::array<uint8_t, 3> soft = {{0, 0, 0}};      // 2: major, minor, patch
    std::array<uint8_t, 3> kernel = {{0, 0, 0}};    // 5
    std::array<uint8_t, 3> dsp = {{0, 0, 0}};       // 8
    uint8_t arm_pcb_year = 0;                       // 11: year minus 2000
    char arm_pcb_rev = 0;                           // 12
    uint8_t acq_pcb_year = 0;                       // 13
    char acq_pcb_rev = 0;                           // 14
    uint32_t build_time = 0;                        // 15: seconds since 1970 UTC

    std::vector<uint8_t> bytes() const;
    // From the first 19 bytes; missing bytes read as 0.
    static VerBlock parse(const std::vector<uint8_t> &b);
};

// System block, 36 bytes: nine floats.
struct SysBlock {
    float mem_total = 0;      // 0
    float mem_free = 0;       // 4
    float unused = 0;         // 8
    float disk_total = 0;     // 12
    float disk_free = 0;      // 16
    float voltage = 0;        // 20
    float current = 0;        // 24
    float temperature = 0;    // 28
    float humidity = 0;       // 32: a fraction

    std::vector<uint8_t> bytes() const;
};

// GPS block, 25 bytes.
struct GpsBlock {
    double latitude = 0;      // 0: ddmm.mmmm
    double longitude = 0;     // 8: dddmm.mmmm
    float height = 0;         // 16
    uint8_t flags = 0;        // 20: bit 0 locked, 1 leap second, 2 lock lost, 3-7 satellites
    uint32_t time = 0;        // 21: seconds since 1970 UTC

    std::vector<uint8_t> bytes() const;
};

// Status block, 39 bytes.
struct StatusBlock {
    uint32_t alarm = 0;           // 0: alarm a is bit 31 - a
    int32_t method = -1;          // 4
    uint32_t task_type = 0;       // 8
    uint32_t board = 0;           // 12
    uint32_t dsp = 0;             // 16
    uint8_t job_state = 0;        // 20: 0 idle, 1 waiting, 2 running
    uint16_t error = 0;           // 21
    uint32_t task_time = 0;       // 23
    uint32_t self_check_mask = 0; // 27
    uint32_t volt_mask = 0;       // 31
    uint32_t ground_mask = 0;     // 35

    std::vector<uint8_t> bytes() const;
    static StatusBlock parse(const std::vector<uint8_t> &b);
};

// Configuration block, 26 bytes.
struct CfgBlock {
    uint8_t gps_internal = 0;     // 0
    uint32_t default_method = 0;  // 1
    uint8_t acq_at_power_on = 0;  // 5
    uint8_t reserved6 = 0;        // 6
    uint8_t reserved7 = 0;        // 7
    uint8_t reserved8 = 0;        // 8
    uint32_t reserved9 = 0;       // 9
    uint32_t board_mask = 0;      // 13: bit 0 the 1 kHz board, bit 1 the 10 kHz board
    uint32_t method_mask = 0;     // 17: bit n offers method n
    uint32_t reserved21 = 0;      // 21
    uint8_t reserved25 = 0;       // 25

    std::vector<uint8_t> bytes() const;
};

// A status script for InfoReply::status_script: the block with job state 2 (running) for the first
// `busy` replies, then with job state 0 (idle) from then on.
std::vector<std::vector<uint8_t>> status_busy_then_idle(StatusBlock base, size_t busy);

} // namespace sim
