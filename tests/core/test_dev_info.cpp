// The station information record: blocks built byte by byte from their layouts and read back as
// display texts, the record before any reply, the alarm word, the spectrum block mask, the name
// tables with a loaded translation, and a status block changed by two threads at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/station/dev_info.h"
#include "core/station/dev_text.h"
#include "foundation/err.h"

namespace {

// Little-endian writers of the test's own, so a decoding fault in the record cannot cancel out.
void put(uint8_t *p, uint64_t v, int n)
{
    // Takes the lowest byte of v first, so the result does not depend on the host's byte order:
    // 310 (0x136) over 4 bytes gives 36 01 00 00. With n at most 8 the shift stays at 56 or less,
    // within the width of v.
    for (int i = 0; i < n; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put_f32(uint8_t *p, float f)
{
    // The float's bits are copied into an integer with memcpy, since reading them through a cast
    // pointer would break the aliasing rules. For 12.5f they are 0x41480000, stored as 00 00 48
    // 41.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put(p, u, 4);
}
void put_f64(uint8_t *p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    put(p, u, 8);
}

// Clears every byte of a block, so the builders below write only the fields they are given and a
// memcmp of two built blocks never compares indeterminate bytes.
template <class Block>
Block zero()
{
    Block b;
    std::memset(&b, 0, sizeof(b));
    return b;
}

// Offset and value of each float field.
DevSysInfo sys_of(const std::vector<std::pair<int, float>> &fields)
{
    DevSysInfo b = zero<DevSysInfo>();
    // Each field takes four bytes from its offset, so {20, 12.5f} fills bytes 20 to 23. The offset
    // is not checked against the block's size; the caller has to keep it inside.
    for (const auto &f : fields)
        put_f32(b.bytes + f.first, f.second);
    return b;
}

// Builds a GPS block with latitude at byte 0, longitude at 8, the flag byte at 20 and the time at
// 21. The time starts at an odd offset, one reason to write it byte by byte. Bytes 16 to 19 stay
// zero.
DevGpsInfo gps_of(double lat, double lon, uint8_t flags, uint32_t time)
{
    DevGpsInfo b = zero<DevGpsInfo>();
    put_f64(b.bytes + 0, lat);
    put_f64(b.bytes + 8, lon);
    b.bytes[20] = flags;
    put(b.bytes + 21, time, 4);
    return b;
}

// The tests fill this by position, so the order of the members is part of its use: {0, 2, 2, 2, 0,
// 310} means no alarm, method 2, task type 2, job state 2, no error, 310 seconds. Swapping two
// members would change many cases without a compile error.
struct StatusFields {
    uint32_t alarm = 0;
    int32_t method = 0;
    uint32_t task_type = 0;
    uint8_t job = 0;
    uint16_t err = 0;
    uint32_t task_time = 0;
};

// Writes the fields at their places in the status block. Bytes 12 to 19 and those from 27 on are
// left zero, so a test that needs a value there sets it afterwards.
DevStatus status_of(const StatusFields &f)
{
    DevStatus b = zero<DevStatus>();
    put(b.bytes + 0, f.alarm, 4);
    // The cast keeps the two's complement bits, so method -1 is stored as four FF bytes.
    put(b.bytes + 4, uint32_t(f.method), 4);
    put(b.bytes + 8, f.task_type, 4);
    b.bytes[20] = f.job;
    put(b.bytes + 21, f.err, 2);
    put(b.bytes + 23, f.task_time, 4);
    return b;
}

// Builds a configuration block: antenna in byte 0, default method in bytes 1 to 4, power-on
// acquisition in byte 5, the rest zero.
DevCfgInfo cfg_of(uint8_t antenna, uint32_t def_method, uint8_t power_on)
{
    DevCfgInfo b = zero<DevCfgInfo>();
    b.bytes[0] = antenna;
    put(b.bytes + 1, def_method, 4);
    b.bytes[5] = power_on;
    return b;
}

// Lays the head over the start of a version block and puts the build time at byte 15. The head may
// hold at most 15 bytes, or the build time would overwrite its end; a shorter one leaves the
// remaining fields zero.
DevVerInfo ver_of(std::vector<uint8_t> head, uint32_t build_time)
{
    DevVerInfo b = zero<DevVerInfo>();
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // length of zero.
    if (!head.empty())
        std::memcpy(b.bytes, head.data(), head.size());
    put(b.bytes + 15, build_time, 4);
    return b;
}

using Getter = std::function<std::string(const CDevInfo &)>;

// Pairs each getter with a label, so that one loop can check them all and a failure names the
// getter. Those that take an index are listed with index 0 only. A new text getter needs a row
// here to be covered by the test of the empty record.
const std::vector<std::pair<const char *, Getter>> &all_getters()
{
    static const std::vector<std::pair<const char *, Getter>> g = {
        {"GpsTime", [](const CDevInfo &i) { return i.GetGpsTimeStr(); }},
        {"GpsLock", [](const CDevInfo &i) { return i.GetGpsLockStr(); }},
        {"GpsLeap", [](const CDevInfo &i) { return i.GetGpsLeapStr(); }},
        {"GpsSat", [](const CDevInfo &i) { return i.GetGpsSatStr(); }},
        {"Latitude", [](const CDevInfo &i) { return i.GetLatitudeStr(); }},
        {"Longitude", [](const CDevInfo &i) { return i.GetLongitudeStr(); }},
        {"Voltage", [](const CDevInfo &i) { return i.GetVoltageStr(); }},
        {"Power", [](const CDevInfo &i) { return i.GetPowerStr(); }},
        {"Temperature", [](const CDevInfo &i) { return i.GetTemperatureStr(); }},
        {"Humidity", [](const CDevInfo &i) { return i.GetHumidityStr(); }},
        {"MemTotal", [](const CDevInfo &i) { return i.GetMemTotalStr(); }},
        {"MemFree", [](const CDevInfo &i) { return i.GetMemFreeStr(); }},
        {"DiskTotal", [](const CDevInfo &i) { return i.GetDiskTotalStr(); }},
        {"DiskFree", [](const CDevInfo &i) { return i.GetDiskFreeStr(); }},
        {"Version0", [](const CDevInfo &i) { return i.GetVersionStr(0); }},
        {"Pcb0", [](const CDevInfo &i) { return i.GetPcbStr(0); }},
        {"BuildDate0", [](const CDevInfo &i) { return i.GetBuildDateStr(0); }},
        {"ErrCode", [](const CDevInfo &i) { return i.GetErrCodeStr(); }},
        {"GeoType", [](const CDevInfo &i) { return i.GetGeoTypeStr(); }},
        {"DefGeoType", [](const CDevInfo &i) { return i.GetDefGeoTypeStr(); }},
        {"GpsAntenna", [](const CDevInfo &i) { return i.GetGpsAntennaStr(); }},
        {"PowerOnAcq", [](const CDevInfo &i) { return i.GetPowerOnAcqStr(); }},
        {"TaskType", [](const CDevInfo &i) { return i.GetTaskTypeStr(); }},
        {"JobState", [](const CDevInfo &i) { return i.GetJobStateStr(); }},
        {"TaskState", [](const CDevInfo &i) { return i.GetTaskStateStr(); }},
    };
    return g;
}

TEST(DevInfo, BeforeAnyReplyEveryBlockIsZeroTheMethodUnsetAndEveryTextEmpty)
{
    CDevInfo info;
    for (const auto &g : all_getters())
        EXPECT_EQ(g.second(info), "") << g.first;
    // The texts without the Get prefix are read between Lock and Unlock, while the Get forms above
    // are called with no lock held by the test.
    info.Lock();
    EXPECT_EQ(info.TaskTypeStr(), "");
    EXPECT_EQ(info.JobStateStr(), "");
    EXPECT_EQ(info.TaskProgressStr(), "");
    info.Unlock();

    EXPECT_FALSE(info.m_ver_valid || info.m_sys_valid || info.m_gps_valid || info.m_status_valid ||
                 info.m_cfg_valid);
    const DevStatus st = info.GetStatus();
    // The status block is the one block that does not start as all zeros: its method is -1, so
    // bytes 4 to 7 are FF. That is why it is compared with a built block, while the other four are
    // checked byte by byte against zero.
    const DevStatus want = status_of({0, -1, 0, 0, 0, 0});
    EXPECT_EQ(0, std::memcmp(st.bytes, want.bytes, DevStatus::kSize));
    EXPECT_EQ(st.Method(), -1);
    const DevSysInfo sys = info.GetSysInfo();
    const DevGpsInfo gps = info.GetGpsInfo();
    const DevVerInfo ver = info.GetVerInfo();
    const DevCfgInfo cfg = info.GetCfgInfo();
    for (uint8_t b : sys.bytes)
        EXPECT_EQ(b, 0);
    for (uint8_t b : gps.bytes)
        EXPECT_EQ(b, 0);
    for (uint8_t b : ver.bytes)
        EXPECT_EQ(b, 0);
    for (uint8_t b : cfg.bytes)
        EXPECT_EQ(b, 0);

    DevBlob blob = info.GetBlob();
    EXPECT_EQ(blob.method, uint32_t(GEO_NONE));
    EXPECT_EQ(blob.len, 0u);
    EXPECT_EQ(blob.data, nullptr);
}

// One row of the table below: store puts a block into a fresh record, get reads one text back, and
// want is the exact UTF-8 text expected.
struct TextCase {
    const char *name;
    std::function<void(CDevInfo &)> store;
    Getter get;
    std::string want;
};

TEST(DevInfo, BlockBytesBecomeTheirTexts)
{
    // Has to run before the rows that expect an error code to be shown by its name.
    ex_err_init();
    using I = CDevInfo;
    // These helpers return closures that run later, in the loop at the end, so they capture their
    // arguments by value; references would dangle by then. Power has no field in the rows: it is
    // the product of the floats at 20 and 24, 12.5 * 0.5 = 6.25. Humidity is a fraction shown as a
    // percentage, 0.4567 giving 45.7%.
    auto sys = [](std::vector<std::pair<int, float>> f) { return [f](I &i) { i.SetSysInfo(sys_of(f)); }; };
    // In the flag byte, bit 0 means locked, bit 1 leap second, bit 2 lock lost, and bits 3 to 7
    // hold the satellite count. So 0x2B is locked with leap second and 0x2B >> 3 = 5 satellites,
    // and 0xF8 gives the largest count, 31.
    auto gps = [](double lat, double lon, uint8_t flags, uint32_t t) {
        return [=](I &i) { i.SetGpsInfo(gps_of(lat, lon, flags, t)); };
    };
    // Job state 0 is ambiguous by itself: it reads as done when the error code is 0 and as failed
    // when it is not, as the rows with error 0 and 5 show. States 1 and 2 are waiting and running,
    // and 3 gives the error word.
    auto status = [](StatusFields f) { return [f](I &i) { i.SetStatus(status_of(f)); }; };
    // Any power-on value other than zero counts as yes, hence the row with 7.
    auto cfg = [](uint8_t ant, uint32_t m, uint8_t on) { return [=](I &i) { i.SetCfgInfo(cfg_of(ant, m, on)); }; };
    // Protocol 8, versions 1.2.3 / 4.5.6 / 7.8.9, PCBs 16 'A' and 17 'b'.
    const std::vector<uint8_t> ver_head = {8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 'A', 17, 'b'};
    // The 15 bytes of ver_head exactly fill the space before the build time. A PCB is a year byte
    // counted from 2000 and a letter: 16 and 'A' give 2016A. A zero letter or one outside ASCII,
    // such as 0xC3, is dropped, so that the text stays valid UTF-8.
    auto ver = [](std::vector<uint8_t> head, uint32_t t) { return [=](I &i) { i.SetVerInfo(ver_of(head, t)); }; };

    // Times are shown eight hours ahead of UTC: 0 reads 08:00:00, and 1700000000, which is
    // 22:13:20 on 14 November 2023 in UTC, reads 06:13:20 on the 15th. An index with no entry in
    // the version block gives an empty text instead of a made-up version. The acquisition task is
    // named after its method, so type 2 with method 2 starts with SIP, and with method -1 only the
    // bare word is left.
    const TextCase cases[] = {
        {"locked, leap, 5 satellites", gps(0, 0, 0x2B, 0), [](const I &i) { return i.GetGpsLockStr(); }, "已锁定"},
        {"leap", gps(0, 0, 0x2B, 0), [](const I &i) { return i.GetGpsLeapStr(); }, "已闰秒"},
        {"satellites", gps(0, 0, 0x2B, 0), [](const I &i) { return i.GetGpsSatStr(); }, "5"},
        {"lock lost", gps(0, 0, 0x04, 0), [](const I &i) { return i.GetGpsLockStr(); }, "已失锁"},
        {"not locked", gps(0, 0, 0x00, 0), [](const I &i) { return i.GetGpsLockStr(); }, "未锁定"},
        {"no leap", gps(0, 0, 0x05, 0), [](const I &i) { return i.GetGpsLeapStr(); }, "未闰秒"},
        {"31 satellites", gps(0, 0, 0xF8, 0), [](const I &i) { return i.GetGpsSatStr(); }, "31"},
        {"latitude", gps(30, 0, 0, 0), [](const I &i) { return i.GetLatitudeStr(); }, "30.0000"},
        {"longitude", gps(0, 11623.45678, 0, 0), [](const I &i) { return i.GetLongitudeStr(); }, "11623.4568"},
        {"GPS time 0", gps(0, 0, 0, 0), [](const I &i) { return i.GetGpsTimeStr(); }, "1970/01/01 08:00:00"},
        {"GPS time", gps(0, 0, 0, 1700000000u), [](const I &i) { return i.GetGpsTimeStr(); }, "2023/11/15 06:13:20"},
        {"humidity", sys({{32, 0.4567f}}), [](const I &i) { return i.GetHumidityStr(); }, "45.7%"},
        {"voltage", sys({{20, 12.5f}}), [](const I &i) { return i.GetVoltageStr(); }, "12.50"},
        {"power", sys({{20, 12.5f}, {24, 0.5f}}), [](const I &i) { return i.GetPowerStr(); }, "6.25"},
        {"temperature", sys({{28, -3.5f}}), [](const I &i) { return i.GetTemperatureStr(); }, "-3.5"},
        {"memory total", sys({{0, 1073741824.0f}}), [](const I &i) { return i.GetMemTotalStr(); }, "1.0GB"},
        {"memory free", sys({{4, 1536.0f}}), [](const I &i) { return i.GetMemFreeStr(); }, "1.5KB"},
        {"disk total", sys({{12, 1048576.0f}}), [](const I &i) { return i.GetDiskTotalStr(); }, "1.0MB"},
        {"disk free", sys({{16, 512.0f}}), [](const I &i) { return i.GetDiskFreeStr(); }, "512B"},
        {"control software", ver(ver_head, 0), [](const I &i) { return i.GetVersionStr(0); }, "V1.2.3"},
        {"kernel", ver(ver_head, 0), [](const I &i) { return i.GetVersionStr(1); }, "V4.5.6"},
        {"DSP", ver(ver_head, 0), [](const I &i) { return i.GetVersionStr(2); }, "V7.8.9"},
        {"CPLD not in the block", ver(ver_head, 0), [](const I &i) { return i.GetVersionStr(3); }, ""},
        {"transmitter not in the block", ver(ver_head, 0), [](const I &i) { return i.GetVersionStr(5); }, ""},
        {"ARM PCB", ver(ver_head, 0), [](const I &i) { return i.GetPcbStr(0); }, "2016A"},
        {"acquisition PCB", ver(ver_head, 0), [](const I &i) { return i.GetPcbStr(1); }, "2017b"},
        {"transmitter PCB not in the block", ver(ver_head, 0), [](const I &i) { return i.GetPcbStr(2); }, ""},
        {"zero PCB", ver({}, 0), [](const I &i) { return i.GetPcbStr(0); }, "2000"},
        {"PCB letter not ASCII", ver({8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0xC3}, 0),
         [](const I &i) { return i.GetPcbStr(0); }, "2020"},
        {"build date", ver(ver_head, 86400), [](const I &i) { return i.GetBuildDateStr(0); }, "1970/01/02 08:00:00"},
        {"kernel build date not in the block", ver(ver_head, 86400), [](const I &i) { return i.GetBuildDateStr(1); },
         ""},
        {"error code", status({0, 2, 0, 0, ERR_SOFT_NOT_COMPATIBLE, 0}), [](const I &i) { return i.GetErrCodeStr(); },
         "ERR_SOFT_NOT_COMPATIBLE"},
        {"error code without a row", status({0, 2, 0, 0, 36, 0}), [](const I &i) { return i.GetErrCodeStr(); },
         "err=36"},
        {"method", status({0, 3, 0, 0, 0, 0}), [](const I &i) { return i.GetGeoTypeStr(); }, "CSAMT"},
        {"default method", cfg(0, 1, 0), [](const I &i) { return i.GetDefGeoTypeStr(); }, "MT"},
        {"internal antenna", cfg(1, 0, 0), [](const I &i) { return i.GetGpsAntennaStr(); }, "内置"},
        {"external antenna", cfg(0, 0, 0), [](const I &i) { return i.GetGpsAntennaStr(); }, "外置"},
        {"acquire at power-on", cfg(0, 0, 7), [](const I &i) { return i.GetPowerOnAcqStr(); }, "是"},
        {"no acquisition at power-on", cfg(0, 0, 0), [](const I &i) { return i.GetPowerOnAcqStr(); }, "否"},
        {"acquisition task", status({0, 2, 2, 2, 0, 310}), [](const I &i) { return i.GetTaskStateStr(); },
         "SIP采集执行中,0h05m10s"},
        {"job state with progress", status({0, 2, 2, 2, 0, 3725}), [](const I &i) { return i.GetJobStateStr(); },
         "执行中,1h02m05s"},
        {"done without progress", status({0, 2, 7, 0, 0, 0}), [](const I &i) { return i.GetJobStateStr(); }, "已完成"},
        {"done task", status({0, 2, 7, 0, 0, 0}), [](const I &i) { return i.GetTaskStateStr(); }, "仪器自检已完成"},
        {"failed", status({0, 2, 0, 0, 5, 0}), [](const I &i) { return i.GetJobStateStr(); }, "已失败"},
        {"waiting", status({0, 2, 0, 1, 0, 0}), [](const I &i) { return i.GetJobStateStr(); }, "待执行"},
        {"bad job state", status({0, 2, 0, 3, 0, 0}), [](const I &i) { return i.GetJobStateStr(); }, "错误"},
        {"initialising", status({0, 2, 0, 0, 0, 0}), [](const I &i) { return i.GetTaskTypeStr(); }, "初始化"},
        {"mode switch", status({0, 2, 42, 0, 0, 0}), [](const I &i) { return i.GetTaskTypeStr(); }, "测量模式切换"},
        {"unused type 1", status({0, 2, 1, 0, 0, 0}), [](const I &i) { return i.GetTaskTypeStr(); }, "无"},
        {"type above 42", status({0, 2, 43, 0, 0, 0}), [](const I &i) { return i.GetTaskTypeStr(); }, "无"},
        {"acquisition without a method", status({0, -1, 2, 0, 0, 0}), [](const I &i) { return i.GetTaskTypeStr(); },
         "采集"},
    };
    for (const TextCase &c : cases) {
        // A new record for every row, so no block stored by an earlier row can supply the expected
        // text.
        CDevInfo info;
        c.store(info);
        EXPECT_EQ(c.get(info), c.want) << c.name;
    }
}

TEST(DevInfo, TaskProgressIsTheTaskTimeAsHoursMinutesSeconds)
{
    CDevInfo info;
    // 3725 = 1 * 3600 + 2 * 60 + 5; minutes and seconds are padded to two digits, hours are not.
    // With job state 0 and no error the job reads as done, and its text carries no progress
    // although the task time is not zero.
    info.SetStatus(status_of({0, 0, 0, 0, 0, 3725}));
    info.Lock();
    EXPECT_EQ(info.TaskProgressStr(), "1h02m05s");
    EXPECT_EQ(info.JobStateStr(), "已完成");
    EXPECT_EQ(info.TaskTypeStr(), "初始化");
    info.Unlock();
}

TEST(DevInfo, ASecondBlockOverwritesTheWholeFirst)
{
    CDevInfo info;
    // The first block has a nonzero value in every field, so anything left over from it would show
    // in the comparison below.
    info.SetStatus(status_of({0xFFFFFFFF, 3, 7, 2, 9, 100}));
    DevStatus second = status_of({0, 1, 0, 0, 0, 0});
    // Byte 38 belongs to none of the fields status_of writes. It shows that the record stores the
    // block whole, not only the fields it can decode.
    second.bytes[38] = 0x5A;
    info.SetStatus(second);
    EXPECT_TRUE(info.m_status_valid);
    const DevStatus got = info.GetStatus();
    EXPECT_EQ(0, std::memcmp(got.bytes, second.bytes, DevStatus::kSize));
}

TEST(DevInfo, UpdatesEditOneBlockAndMarkItReceived)
{
    CDevInfo info;
    // The edit works on the block as it stands, here one that was never received, and marks it
    // valid as a reply would.
    info.UpdateStatus([](DevStatus &s) { s.SetJobState(DEV_JOB_WAITING); });
    EXPECT_TRUE(info.m_status_valid);
    EXPECT_EQ(info.GetStatus().bytes[20], DEV_JOB_WAITING);
    EXPECT_EQ(info.GetStatus().Method(), -1) << "the rest of the never-received block is kept";
    EXPECT_EQ(info.GetTaskStateStr(), "初始化待执行");

    // What the get-info reply of an incompatible instrument writes.
    info.SetVerInfo(ver_of({8, 0, 1, 2, 3, 4, 5, 6}, 99));
    // The callback changes only the protocol and version 0. In the expected block 8 becomes 7 and
    // 1 2 3 becomes 9 8 7, while 4 5 6 and the build time 99 stay.
    info.UpdateVerInfo([](DevVerInfo &v) {
        const uint8_t soft[3] = {9, 8, 7};
        v.SetProtocolVersion(7);
        v.SetVersion(0, soft);
    });
    const DevVerInfo v = info.GetVerInfo();
    const DevVerInfo want = ver_of({7, 0, 9, 8, 7, 4, 5, 6}, 99);
    EXPECT_EQ(0, std::memcmp(v.bytes, want.bytes, DevVerInfo::kSize));
    // The error code and the alarm bit are set in one update, and the alarm word is read inside
    // the callback, so the other alarms come from the same block that is written back.
    info.UpdateStatus([](DevStatus &s) {
        s.SetErrCode(ERR_SOFT_NOT_COMPATIBLE);
        uint32_t w = s.AlarmWord();
        SetAlarmBit(&w, DEV_ALARM_SOFT_INCOMPATIBLE, true);
        s.SetAlarmWord(w);
    });
    const DevStatus s = info.GetStatus();
    // The code is a 16-bit field at byte 21; 37 fits in its low byte.
    EXPECT_EQ(s.bytes[21], 37);
    EXPECT_EQ(s.bytes[3], 0x04) << "alarm 5 is bit 26 of the little-endian word";
}

TEST(DevInfo, TheBlobIsCopiedDeepAndAnEmptyOneHasNoData)
{
    CDevInfo info;
    uint8_t bytes[3] = {1, 2, 3};
    DevBlob src{GEO_SIP, 3, bytes};
    info.SetBlob(src);
    // Changed after the store: if the record had kept the caller's pointer, the copies below would
    // begin with 99.
    bytes[0] = 99;
    DevBlob a = info.GetBlob();
    DevBlob b = info.GetBlob();
    ASSERT_NE(a.data, nullptr);
    // Each GetBlob hands out its own allocation, which the caller owns, so both a and b have to be
    // released with DevBlobFree.
    EXPECT_NE(a.data, b.data);
    EXPECT_NE(a.data, bytes);
    EXPECT_EQ(a.method, uint32_t(GEO_SIP));
    EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + a.len), (std::vector<uint8_t>{1, 2, 3}));
    DevBlobFree(&a);
    EXPECT_EQ(a.data, nullptr);
    DevBlobFree(&b);

    // Storing a blob of length 0 replaces the earlier one completely: the new method is kept, and
    // the three old bytes are no longer returned.
    info.SetBlob(DevBlob{GEO_CSAMT, 0, nullptr});
    DevBlob empty = info.GetBlob();
    EXPECT_EQ(empty.method, uint32_t(GEO_CSAMT));
    EXPECT_EQ(empty.len, 0u);
    EXPECT_EQ(empty.data, nullptr);

    // Copying an empty blob must leave data null as well, and freeing such a copy has to be
    // harmless.
    DevBlob copy{};
    DevBlobCopy(&copy, &empty);
    EXPECT_EQ(copy.data, nullptr);
    DevBlobFree(&copy);
}

// Alarm n sits in bit 31 - n: alarm 0 in bit 31, alarm 5 in bit 26. FirstAlarm returns the lowest
// alarm number, which is the highest bit set, so bits 28 and 27 together give 3. Bits below 26
// have no alarm number: HasAlarm still reports them, but FirstAlarm returns -1.
TEST(DevInfo, AlarmWord)
{
    struct Row {
        uint32_t word;
        bool has;
        int first;
    };
    const Row rows[] = {
        {0, false, -1},
        {1u << 26, true, 5},
        {1u << 31 | 1u << 26, true, 0},
        {1u << 28 | 1u << 27, true, 3},
        {0x03FFFFFF, true, -1}, // only bits below 26
        {1u << 25, true, -1},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(HasAlarm(r.word), r.has) << std::hex << r.word;
        EXPECT_EQ(FirstAlarm(r.word), r.first) << std::hex << r.word;
    }

    uint32_t w = 0;
    // DEV_ALARM_NONE stands for no bit, so setting it or clearing it leaves the word as it was.
    // Using it as a shift count without a check would be undefined.
    SetAlarmBit(&w, DEV_ALARM_NONE, true);
    EXPECT_EQ(w, 0u);
    SetAlarmBit(&w, DEV_ALARM_SOFT_INCOMPATIBLE, true);
    EXPECT_EQ(w, 1u << 26);
    EXPECT_TRUE(AlarmBit(w, DEV_ALARM_SOFT_INCOMPATIBLE));
    EXPECT_FALSE(AlarmBit(w, DEV_ALARM_NONE));
    SetAlarmBit(&w, DEV_ALARM_HUMIDITY_HIGH, true);
    EXPECT_EQ(w, 1u << 31 | 1u << 26);
    // Clearing one alarm must leave the others, here bit 31, in place.
    SetAlarmBit(&w, DEV_ALARM_SOFT_INCOMPATIBLE, false);
    EXPECT_EQ(w, 1u << 31);
    SetAlarmBit(&w, DEV_ALARM_NONE, false);
    EXPECT_EQ(w, 1u << 31);
    SetAlarmBit(&w, 40, true); // no bit: nothing happens
    EXPECT_EQ(w, 1u << 31);
}

TEST(DevText, NameTables)
{
    struct Row {
        // The texts are held as std::string because the alarm names come back in a buffer that the
        // next call overwrites. Rows that kept the bare pointers would all show the last alarm
        // name.
        std::string got, want;
    };
    // Method -1 means unset and has an empty name, while other numbers outside 0 to 5 give the
    // error word. Byte sizes pick their unit before rounding: 1048575 is still below 1 MB, and
    // 1048575 / 1024 = 1023.999 is rounded to 1024.0KB.
    const Row rows[] = {
        {GeoTypeName(-1), ""},
        {GeoTypeName(0), "AMT"},
        {GeoTypeName(1), "MT"},
        {GeoTypeName(2), "SIP"},
        {GeoTypeName(3), "CSAMT"},
        {GeoTypeName(4), "TEM"},
        {GeoTypeName(5), "TDIP"},
        {GeoTypeName(6), "错误状态"},
        {GeoTypeName(-2), "错误状态"},
        {InExtName(true), "内置"},
        {InExtName(false), "外置"},
        {YesNoName(true), "是"},
        {YesNoName(false), "否"},
        {BoardTypeName(0), "1KHz板卡"},
        {BoardTypeName(1), "10KHz板卡"},
        {BoardTypeName(2), "未知"},
        {FormatByteSize(0), "0B"},
        {FormatByteSize(1023), "1023B"},
        {FormatByteSize(1024), "1.0KB"},
        {FormatByteSize(1048575), "1024.0KB"},
        {FormatByteSize(1048576), "1.0MB"},
        {FormatByteSize(1073741824), "1.0GB"},
        {FormatByteSize(5368709120.0), "5.0GB"},
        {AlarmNameEn(0), "too wet in box"},
        {AlarmNameEn(5), "soft is not compatible"},
        {AlarmNameEn(-1), "no alarm"},
        {AlarmNameEn(6), "wrong alarm event"},
        {AlarmNameCn(1), "温度过高"},
        {AlarmNameCn(4), "磁盘空间不足"},
        {AlarmNameCn(-1), "无"},
        {AlarmNameCn(-7), "未知告警"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.got, r.want);

    struct FromName {
        const char *name;
        int method;
    };
    // The lookup needs the exact name: an empty text, the error word and a lower-case "sip" all
    // give -1, the unset method.
    for (const FromName &f : {FromName{"TEM", 4}, FromName{"AMT", 0}, FromName{"TDIP", 5}, FromName{"", -1},
                              FromName{"错误状态", -1}, FromName{"sip", -1}})
        EXPECT_EQ(GeoTypeFromName(f.name), f.method) << f.name;

    // Only the word for external counts as not internal; a text that is neither word is taken as
    // internal.
    EXPECT_FALSE(IsInName("外置"));
    EXPECT_TRUE(IsInName("内置"));
    EXPECT_TRUE(IsInName("anything"));
    EXPECT_FALSE(IsYesName("否"));
    EXPECT_TRUE(IsYesName("是"));
    EXPECT_FALSE(IsBoardName0("1KHz板卡"));
    EXPECT_TRUE(IsBoardName0("10KHz板卡"));

    EXPECT_TRUE(MaskBit(0x8, 3));
    EXPECT_FALSE(MaskBit(0x8, 2));
    EXPECT_TRUE(MaskBit(0x80000000u, 31));
    // Bit numbers outside 0 to 31 answer false even for a full mask. They need a check of their
    // own, since shifting a 32-bit value by 32 or by a negative count is undefined.
    EXPECT_FALSE(MaskBit(0xFFFFFFFFu, 32));
    EXPECT_FALSE(MaskBit(0xFFFFFFFFu, -1));
}

TEST(DevText, AlarmNamesShareOneBufferPerThread)
{
    const char *en = AlarmNameEn(2);
    EXPECT_STREQ(en, "temperature is too low in box");
    // This call overwrites the text en points to, so en now reads as alarm 3 in Chinese. A caller
    // that needs two names at once has to copy the first.
    const char *cn = AlarmNameCn(3);
    EXPECT_EQ(en, cn) << "one buffer for both";
    EXPECT_STREQ(en, "电压过低");

    // Each thread reads its own name while the others write theirs.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                // Even threads ask for alarm 5 and odd ones for alarm 3, so a buffer shared
                // between threads would sooner or later show one the other's text.
                const char *want = t % 2 ? "voltage is too low" : "soft is not compatible";
                if (std::strcmp(AlarmNameEn(t % 2 ? 3 : 5), want) != 0)
                    ++wrong;
            }
        });
    }
    // All threads are joined before the count is read, which also keeps the captured counter alive
    // for as long as they use it.
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(wrong, 0);
}

// Answers every text of the context "QObject" with "<text>@en", and nothing of another context.
class MarkTranslator : public QTranslator {
public:
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        // Wrapped in QByteArray to compare the characters and not the pointers. A null QString
        // tells Qt that this translator has no answer, and the source text is then used.
        if (QByteArray(context) != "QObject")
            return QString();
        return QString::fromUtf8(source) + "@en";
    }
    // A QTranslator with no file loaded calls itself empty, and installTranslator returns false
    // for an empty one, which would end the test at its assertion.
    bool isEmpty() const override { return false; }
};

TEST(DevText, ALoadedTranslationReplacesTheChineseWordsButNotNamesAndUnits)
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are declared before it and outlive it.
    int argc = 1;
    char arg0[] = "test_dev_info";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    MarkTranslator tr;
    ASSERT_TRUE(QCoreApplication::installTranslator(&tr));

    EXPECT_EQ(InExtName(false), "外置@en");
    EXPECT_FALSE(IsInName(InExtName(false))) << "the reverse lookup reads what the display shows";
    EXPECT_FALSE(IsYesName(YesNoName(false)));
    EXPECT_FALSE(IsBoardName0(BoardTypeName(0)));
    EXPECT_EQ(GeoTypeName(2), "SIP");
    EXPECT_EQ(GeoTypeName(9), "错误状态@en");
    EXPECT_EQ(FormatByteSize(2048), "2.0KB");
    // The Chinese alarm name comes back without the mark, so it does not pass through the
    // translator; the English wording has a function of its own.
    EXPECT_STREQ(AlarmNameCn(0), "湿度过高");

    CDevInfo info;
    // Method 2, task type 2, job state 2 and a task time of 0, which adds no progress text. The
    // task word and the state word each get a mark, and the joined text gets a third, hence the
    // double mark at the end.
    info.SetStatus(status_of({0, 2, 2, 2, 0, 0}));
    // The join of the two words is a text of its own (English puts a blank between them).
    EXPECT_EQ(info.GetTaskStateStr(), "SIP采集@en执行中@en@en");
    info.SetStatus(status_of({0, 2, 22, 1, 0, 0}));
    EXPECT_EQ(info.GetTaskTypeStr(), "标定磁棒@en");

    // Taken out while the application and the translator both still exist, so that no later lookup
    // can reach a destroyed object.
    QCoreApplication::removeTranslator(&tr);
}

// One thread stores whole status blocks (task time and alarm word both i, rising) while another
// flips the job state through UpdateStatus: no store is lost or torn, and the edit never writes
// back a block older than the one it found.
TEST(DevInfo, UpdateStatusRacingWholeStoresLosesNoField)
{
    constexpr uint32_t kStores = 20000;
    CDevInfo info;
    std::atomic<bool> done{false};
    // The editor thread only counts what it finds; the checks are made on the main thread once it
    // has ended.
    std::atomic<int> torn{0}, backwards{0};

    std::thread editor([&] {
        // Both variables belong to the editor thread alone, so they need no lock.
        uint32_t last = 0;
        uint8_t state = 0;
        while (!done) {
            info.UpdateStatus([&](DevStatus &s) {
                // Every stored block carries i in both fields, and the block before the first
                // store has 0 in both, so a difference means that parts of two blocks were mixed.
                if (s.TaskTime() != s.AlarmWord())
                    ++torn;
                if (s.TaskTime() < last)
                    ++backwards;
                last = s.TaskTime();
                state = uint8_t(state ^ 1);
                s.SetJobState(state);
            });
        }
    });
    for (uint32_t i = 1; i <= kStores; ++i)
        info.SetStatus(status_of({i, 2, 2, 0, 0, i}));
    // Set only after the last store. An edit may still follow that store, but it must keep its
    // time and alarm word, which is what the checks after the join rely on. The job state is not
    // checked, since it depends on which thread wrote last.
    done = true;
    editor.join();

    const DevStatus s = info.GetStatus();
    EXPECT_EQ(s.TaskTime(), kStores);
    EXPECT_EQ(s.AlarmWord(), kStores);
    EXPECT_EQ(s.Method(), 2);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
}

}  // namespace

// The flag is raised by a stored block that differs from the one before, or by the first block of
// all, and reading it clears it.
TEST(DevInfo, ConfigurationChangedFlag)
{
    CDevInfo info;
    EXPECT_FALSE(info.TestAndClearCfgChanged());
    DevCfgInfo cfg{};
    info.SetCfgInfo(cfg);
    EXPECT_TRUE(info.TestAndClearCfgChanged()) << "a first block, zeros as it may be";
    EXPECT_FALSE(info.TestAndClearCfgChanged()) << "cleared by the test";
    info.SetCfgInfo(cfg);
    EXPECT_FALSE(info.TestAndClearCfgChanged()) << "an equal block";
    // First, middle and last byte, so a comparison that stops short or covers only the decoded
    // fields would be noticed. Each round stores the changed block and then the old one again, and
    // both count as a change.
    for (size_t i : {size_t(0), size_t(9), DevCfgInfo::kSize - 1}) {
        DevCfgInfo other = cfg;
        other.bytes[i] = 1;  // any byte, edited field or not
        info.SetCfgInfo(other);
        EXPECT_TRUE(info.TestAndClearCfgChanged()) << i;
        info.SetCfgInfo(cfg);
        EXPECT_TRUE(info.TestAndClearCfgChanged()) << i;
    }
}
