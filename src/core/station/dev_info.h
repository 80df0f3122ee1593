// What one station last reported about itself: the five fixed information blocks of the "get info"
// reply, kept as the bytes the instrument sent, and the spectrum block mask. The blocks are read
// through their field accessors (little-endian, decoded byte by byte) and turned into display texts
// by the getters of `CDevInfo`; the plain name tables live in core/station/dev_text.h.
//
// Writers run on "Cmd_Recv" (reply handlers) and on the GUI thread (a station's task operations);
// readers on the GUI thread, "Cmd_Recv" and the timer jobs' threads. The record's lock is the
// innermost lock of the reply path (job, command, then this record); nothing is called out of the
// record while it is held, and it is not recursive.
#ifndef VEXA_CORE_STATION_DEV_INFO_H
#define VEXA_CORE_STATION_DEV_INFO_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/byte_order.h"

struct CSem;

// Method the instrument is set to; also the index of a station's acquisition slots.
enum GeoMethod : int {
    GEO_METHOD_UNSET = -1, // the status block's "no method"
    GEO_AMT = 0,
    GEO_MT = 1,
    GEO_SIP = 2, // also single-station SIP (DAX)
    GEO_CSAMT = 3,
    GEO_TEM = 4,
    GEO_TDIP = 5,
    GEO_NONE = 6,
    GEO_METHOD_NUM = 6, // methods 0-5
};

// Alarm numbers of the status block's alarm word: alarm a is bit 31 - a.
enum DevAlarm : int {
    DEV_ALARM_NONE = -1,
    DEV_ALARM_HUMIDITY_HIGH = 0,
    DEV_ALARM_TEMP_HIGH = 1,
    DEV_ALARM_TEMP_LOW = 2,
    DEV_ALARM_VOLTAGE_LOW = 3,
    DEV_ALARM_DISK_LOW = 4,
    DEV_ALARM_SOFT_INCOMPATIBLE = 5,
    DEV_ALARM_NUM = 6,
};

// Job state of the status block.
enum DevJobState : uint8_t {
    DEV_JOB_IDLE = 0, // no task waiting or running (done, or failed when the error code is set)
    DEV_JOB_WAITING = 1,
    DEV_JOB_RUNNING = 2,
};

// The version of the information blocks this centre reads.
constexpr uint16_t DEV_INFO_PROTOCOL_VERSION = 8;

// Reply tag 2. Three version triples (0 control software, 1 kernel, 2 DSP), two PCB numbers
// (0 ARM board, 1 acquisition board) and the control software's build time.
struct DevVerInfo {
    static constexpr size_t kSize = 19;
    static constexpr int kVersionNum = 3;
    static constexpr int kPcbNum = 2;
    uint8_t bytes[kSize];

    uint16_t ProtocolVersion() const { return byte_order::get_le16(bytes + 0); }
    void SetProtocolVersion(uint16_t v) { byte_order::put_le16(bytes + 0, v); }
    // Major, minor, patch of version idx (0-2); the caller keeps idx in range.
    const uint8_t *Version(int idx) const { return bytes + 2 + 3 * idx; }
    void SetVersion(int idx, const uint8_t triple[3])
    {
        for (int i = 0; i < 3; ++i)
            bytes[2 + 3 * idx + i] = triple[i];
    }
    // Year minus 2000 and revision letter of PCB idx (0-1).
    uint8_t PcbYear(int idx) const { return bytes[11 + 2 * idx]; }
    uint8_t PcbLetter(int idx) const { return bytes[12 + 2 * idx]; }
    // Seconds since 1970 UTC.
    uint32_t BuildTime() const { return byte_order::get_le32(bytes + 15); }
};

// Reply tag 0: nine IEEE single-precision values.
struct DevSysInfo {
    static constexpr size_t kSize = 36;
    uint8_t bytes[kSize];

    float MemTotal() const { return At(0); }
    float MemFree() const { return At(4); }
    float DiskTotal() const { return At(12); }
    float DiskFree() const { return At(16); }
    float Voltage() const { return At(20); }     // V
    float Current() const { return At(24); }     // A
    float Temperature() const { return At(28); } // inside the box
    float Humidity() const { return At(32); }    // relative, as a fraction (0.45 is 45 %)

private:
    float At(size_t off) const { return byte_order::bits_float(byte_order::get_le32(bytes + off)); }
};

// Reply tag 1.
struct DevGpsInfo {
    static constexpr size_t kSize = 25;
    uint8_t bytes[kSize];

    // Degrees and minutes: degrees x 100 plus decimal minutes.
    double Latitude() const { return byte_order::bits_double(byte_order::get_le64(bytes + 0)); }
    double Longitude() const { return byte_order::bits_double(byte_order::get_le64(bytes + 8)); }
    float Height() const { return byte_order::bits_float(byte_order::get_le32(bytes + 16)); }
    // Bit 0 locked, bit 1 leap second applied, bit 2 lock lost, bits 3-7 satellites in use.
    uint8_t Flags() const { return bytes[20]; }
    // Seconds since 1970 UTC.
    uint32_t Time() const { return byte_order::get_le32(bytes + 21); }
};

// Reply tag 3.
struct DevStatus {
    static constexpr size_t kSize = 39;
    uint8_t bytes[kSize];

    uint32_t AlarmWord() const { return byte_order::get_le32(bytes + 0); }
    void SetAlarmWord(uint32_t w) { byte_order::put_le32(bytes + 0, w); }
    // A `GeoMethod`, -1 for none.
    int32_t Method() const { return static_cast<int32_t>(byte_order::get_le32(bytes + 4)); }
    void SetMethod(int32_t m) { byte_order::put_le32(bytes + 4, static_cast<uint32_t>(m)); }
    uint32_t TaskType() const { return byte_order::get_le32(bytes + 8); }
    void SetTaskType(uint32_t t) { byte_order::put_le32(bytes + 8, t); }
    uint32_t BoardType() const { return byte_order::get_le32(bytes + 12); }
    uint32_t DspType() const { return byte_order::get_le32(bytes + 16); }
    uint8_t JobState() const { return bytes[20]; }
    void SetJobState(uint8_t s) { bytes[20] = s; }
    // A code of the shared error table, 0 none.
    uint16_t ErrCode() const { return byte_order::get_le16(bytes + 21); }
    void SetErrCode(uint16_t e) { byte_order::put_le16(bytes + 21, e); }
    // Seconds.
    uint32_t TaskTime() const { return byte_order::get_le32(bytes + 23); }
    uint32_t SelfCheckMask() const { return byte_order::get_le32(bytes + 27); }
    uint32_t VoltageMask() const { return byte_order::get_le32(bytes + 31); }
    uint32_t GroundResMask() const { return byte_order::get_le32(bytes + 35); }
};

// Reply tag 4. The reserved bytes are kept as received.
struct DevCfgInfo {
    static constexpr size_t kSize = 26;
    uint8_t bytes[kSize];

    // Non-zero internal antenna.
    uint8_t GpsAntenna() const { return bytes[0]; }
    // The `GeoMethod` the instrument enters at power-on.
    uint32_t DefaultMethod() const { return byte_order::get_le32(bytes + 1); }
    uint8_t PowerOnAcq() const { return bytes[5]; }
    // Bit 0 the 1 kHz board is fitted, bit 1 the 10 kHz board.
    uint32_t BoardMask() const { return byte_order::get_le32(bytes + 13); }
    // Bit n: the instrument offers `GeoMethod` n.
    uint32_t MethodMask() const { return byte_order::get_le32(bytes + 17); }
    // Non-zero: the instrument runs its automatic gain at power-on.
    uint8_t PowerOnAutoGain() const { return bytes[25]; }

    // The fields an operator edits; the other bytes stay as they are.
    void SetGpsAntenna(uint8_t v) { bytes[0] = v; }
    void SetDefaultMethod(uint32_t v) { byte_order::put_le32(bytes + 1, v); }
    void SetPowerOnAcq(uint8_t v) { bytes[5] = v; }
    void SetPowerOnAutoGain(uint8_t v) { bytes[25] = v; }
};

// The mask of spectrum blocks a station holds for one method. Owns data (len bytes, null when len
// is 0): copies are deep and the owner frees the data with DevBlobFree.
struct DevBlob {
    uint32_t method; // `GeoMethod` of the spectra it describes; 6 none
    uint32_t len;
    uint8_t *data;
};

// Copies method and length and gives dst its own copy of the bytes (null for length 0). dst's
// previous data are not freed.
void DevBlobCopy(DevBlob *dst, const DevBlob *src);
// Frees the data, if any, and nulls the pointer.
void DevBlobFree(DevBlob *blob);

// Alarm word functions (no record, no lock).
bool HasAlarm(uint32_t word);
// False for alarm -1 (and for a number that maps to no bit).
bool AlarmBit(uint32_t word, int alarm);
// Changes nothing for alarm -1.
void SetAlarmBit(uint32_t *word, int alarm, bool on);
// The lowest alarm 0-5 whose bit is set, or -1.
int FirstAlarm(uint32_t word);

class CDevInfo {
public:
    CDevInfo();
    virtual ~CDevInfo();
    CDevInfo(const CDevInfo &) = delete;
    CDevInfo &operator=(const CDevInfo &) = delete;

    // Each setter copies the whole block and marks it received.
    void SetSysInfo(const DevSysInfo &b);
    void SetGpsInfo(const DevGpsInfo &b);
    void SetVerInfo(const DevVerInfo &b);
    // asked_ms: the monotonic time the request it answers left the centre (0: not known), so that a
    // report can be told to be one the station made after something the centre sent before. A
    // report is placed by when its ask left, not when it arrived: one whose ask left before that of
    // the report held now is older and is not taken (false).
    bool SetStatus(const DevStatus &b, uint64_t asked_ms = 0);
    // Raises the configuration-changed flag when b differs from the stored block in any byte, or
    // when no block was stored yet (a first report, whatever its bytes, is news to a table that
    // showed nothing).
    void SetCfgInfo(const DevCfgInfo &b);
    // Copies of the blocks, received or not.
    DevSysInfo GetSysInfo() const;
    DevGpsInfo GetGpsInfo() const;
    DevVerInfo GetVerInfo() const;
    DevStatus GetStatus() const;
    // The status with the count of status blocks the station has reported (SetStatus) so far; the
    // centre's own writes (UpdateStatus) do not count, so a later count is a later report.
    DevStatus GetStatus(uint64_t *reports, uint64_t *asked_ms = nullptr) const;
    DevCfgInfo GetCfgInfo() const;

    // Read-modify-write of one block under one hold of the lock; the block is then marked received.
    // fn runs with the lock held: it only edits the block it is given.
    void UpdateStatus(const std::function<void(DevStatus &)> &fn);
    void UpdateVerInfo(const std::function<void(DevVerInfo &)> &fn);

    // Whether a configuration block that changed the stored one has come since the last call; the
    // flag is cleared in the same hold of the lock, so a block stored meanwhile is never lost.
    bool TestAndClearCfgChanged();

    // Replaces the stored mask with a deep copy of blob.
    void SetBlob(const DevBlob &blob);
    // A deep copy; the caller frees it with DevBlobFree.
    DevBlob GetBlob() const;

    // For a caller that composes several of the unlocked functions under one hold.
    void Lock() const;
    void Unlock() const;

    // Display texts (UTF-8): each takes the lock and gives "" while its block has not been received.
    std::string GetGpsTimeStr() const;
    std::string GetGpsLockStr() const;
    std::string GetGpsLeapStr() const;
    std::string GetGpsSatStr() const;
    std::string GetLatitudeStr() const;
    std::string GetLongitudeStr() const;
    std::string GetVoltageStr() const;
    std::string GetPowerStr() const;
    std::string GetTemperatureStr() const;
    std::string GetHumidityStr() const;
    std::string GetMemTotalStr() const;
    std::string GetMemFreeStr() const;
    std::string GetDiskTotalStr() const;
    std::string GetDiskFreeStr() const;
    // Versions as the device table numbers them: 0 control software, 1 kernel, 2 DSP, 3 CPLD, 4 FPGA,
    // 5 transmitter software. The block carries 0-2 only; the others (and any other index) give "".
    std::string GetVersionStr(int idx) const;
    // PCB numbers 0 ARM board, 1 acquisition board, 2 transmitter (not in the block: "").
    std::string GetPcbStr(int idx) const;
    // Build dates 0 control software, 1 kernel (not in the block: "").
    std::string GetBuildDateStr(int idx) const;
    std::string GetErrCodeStr() const;
    std::string GetGeoTypeStr() const;
    std::string GetDefGeoTypeStr() const;
    std::string GetGpsAntennaStr() const;
    std::string GetPowerOnAcqStr() const;
    std::string GetTaskTypeStr() const;
    std::string GetJobStateStr() const;
    std::string GetTaskStateStr() const;

    // The caller holds the lock (Lock). "" while the status block has not been received.
    std::string TaskTypeStr() const;
    std::string JobStateStr() const;
    std::string TaskProgressStr() const;
    // state followed by "," and the task's progress while the task has run for a time.
    std::string WithProgress(const std::string &state) const;

    // Whether each block has been received. Atomic: the main window's poll reads them without the
    // lock while "Cmd_Recv" stores blocks; a stale read only costs one more request.
    std::atomic<bool> m_ver_valid{false};
    std::atomic<bool> m_sys_valid{false};
    std::atomic<bool> m_gps_valid{false};
    std::atomic<bool> m_status_valid{false};
    uint64_t m_status_reports = 0;  // under the lock
    uint64_t m_status_asked_ms = 0;  // under the lock
    std::atomic<bool> m_cfg_valid{false};

private:
    DevVerInfo m_ver;
    DevSysInfo m_sys;
    DevGpsInfo m_gps;
    DevStatus m_status;
    DevCfgInfo m_cfg;
    bool m_cfg_changed = false;
    DevBlob m_blob;
    CSem *m_lock;
};

#endif
