/*
 * Keeps the latest information blocks of one station as raw bytes and turns them into display
 * texts on request. Setters copy a whole block under the record's lock and raise its valid flag;
 * the text getters take the same lock, check that flag and return an empty string while it is
 * down. The lock is not recursive, so a text built from several parts goes through the helpers
 * that take no lock, called from a getter that already holds it. The alarm word and blob functions
 * at the top use no record state.
 */
#include "core/station/dev_info.h"

#include <QCoreApplication>

#include <cstring>

#include "core/station/dev_text.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"

namespace {

constexpr int kAlarmTopBit = 31;

// Holds the record's lock for one scope.
class Hold {
public:
    explicit Hold(const CDevInfo &info) : m_info(info) { m_info.Lock(); }
    // Runs after the return value has been built, so a getter can simply return a member and the
    // copy is still made under the lock.
    ~Hold() { m_info.Unlock(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    const CDevInfo &m_info;
};

// The context must be the same "QObject" that the QT_TRANSLATE_NOOP marks carry, or the lookup
// finds no translation and the source text comes back.
std::string Tr(const char *text)
{
    return QCoreApplication::translate("QObject", text).toStdString();
}

// Holds the untranslated source text; Tr is applied at lookup, so the text follows the translator
// installed at that time.
struct TaskTypeRow {
    uint32_t type;
    const char *text;
};

// Type 2 (acquisition) is composed from the method; unlisted types read "无".
constexpr uint32_t kTaskAcq = 2;
const TaskTypeRow kTaskTypes[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "初始化")},    {3, QT_TRANSLATE_NOOP("QObject", "自动增益")},
    {4, QT_TRANSLATE_NOOP("QObject", "测接地电阻")}, {5, QT_TRANSLATE_NOOP("QObject", "测自然电位")},
    {6, QT_TRANSLATE_NOOP("QObject", "采集测试")},  {7, QT_TRANSLATE_NOOP("QObject", "仪器自检")},
    {21, QT_TRANSLATE_NOOP("QObject", "标定仪器")}, {22, QT_TRANSLATE_NOOP("QObject", "标定磁棒")},
    {41, QT_TRANSLATE_NOOP("QObject", "设置参数")}, {42, QT_TRANSLATE_NOOP("QObject", "测量模式切换")},
};

// Alarm a lives in bit 31 - a; numbers outside 0-31 have no bit.
bool AlarmMask(int alarm, uint32_t *mask)
{
    // Checked before the shift, since shifting by a negative count or by 32 and more is undefined.
    // Alarm 3 gives bit 28, mask 0x10000000.
    if (alarm < 0 || alarm > kAlarmTopBit)
        return false;
    *mask = 1u << (kAlarmTopBit - alarm);
    return true;
}

// Local time of seconds since 1970 UTC as "yyyy/mm/dd hh:mm:ss".
std::string TimeText(uint32_t seconds)
{
    char buf[EX_DATETIME_TEXT_SIZE];
    return ex_time_format(static_cast<time_t>(seconds), buf);
}

}  // namespace

void DevBlobCopy(DevBlob *dst, const DevBlob *src)
{
    dst->method = src->method;
    dst->len = src->len;
    dst->data = nullptr;
    if (src->len != 0) {
        dst->data = static_cast<uint8_t *>(ex_malloc(src->len));
        if (src->data)
            std::memcpy(dst->data, src->data, src->len);
    }
}

void DevBlobFree(DevBlob *blob)
{
    ex_free(blob->data);
    // Only the pointer is reset; method and len keep their old values.
    blob->data = nullptr;
}

bool HasAlarm(uint32_t word)
{
    return word != 0;
}

bool AlarmBit(uint32_t word, int alarm)
{
    uint32_t mask;
    // The order matters: mask has a value only when AlarmMask returned true.
    return AlarmMask(alarm, &mask) && (word & mask) != 0;
}

void SetAlarmBit(uint32_t *word, int alarm, bool on)
{
    uint32_t mask;
    if (!AlarmMask(alarm, &mask))
        return;
    if (on)
        *word |= mask;
    else
        *word &= ~mask;
}

// Scans from alarm 0 up, so the lowest number wins: 0x18000000 has alarms 3 and 4 set and gives 3.
// Bits below alarm 5 are not looked at, so a word of 1 gives DEV_ALARM_NONE although HasAlarm is
// true for it.
int FirstAlarm(uint32_t word)
{
    for (int a = 0; a < DEV_ALARM_NUM; ++a) {
        if (AlarmBit(word, a))
            return a;
    }
    return DEV_ALARM_NONE;
}

CDevInfo::CDevInfo() : m_lock(sem_new_mutex())
{
    std::memset(&m_ver, 0, sizeof(m_ver));
    std::memset(&m_sys, 0, sizeof(m_sys));
    std::memset(&m_gps, 0, sizeof(m_gps));
    std::memset(&m_status, 0, sizeof(m_status));
    std::memset(&m_cfg, 0, sizeof(m_cfg));
    // Zeroed bytes would read as method 0, which is GEO_AMT, so "no method" has to be written
    // explicitly.
    m_status.SetMethod(GEO_METHOD_UNSET);
    m_blob = DevBlob{GEO_NONE, 0, nullptr};
}

CDevInfo::~CDevInfo()
{
    // The blob is the record's own deep copy, so it is released here; no lock is taken, as nobody
    // may still be using the record at this point.
    DevBlobFree(&m_blob);
    sem_free(m_lock);
}

void CDevInfo::Lock() const
{
    sem_down(m_lock);
}

void CDevInfo::Unlock() const
{
    sem_up(m_lock);
}

void CDevInfo::SetSysInfo(const DevSysInfo &b)
{
    Hold h(*this);
    m_sys = b;
    m_sys_valid = true;
}

void CDevInfo::SetGpsInfo(const DevGpsInfo &b)
{
    Hold h(*this);
    m_gps = b;
    m_gps_valid = true;
}

void CDevInfo::SetVerInfo(const DevVerInfo &b)
{
    Hold h(*this);
    m_ver = b;
    m_ver_valid = true;
}

bool CDevInfo::SetStatus(const DevStatus &b, uint64_t asked_ms)
{
    Hold h(*this);
    // With a held report asked for at 5000, one asked for at 4000 that arrives later is dropped,
    // while one at 5000 is taken. An ask time of 0 cannot be ordered and skips the test.
    if (m_status_valid && asked_ms != 0 && asked_ms < m_status_asked_ms)
        return false;
    m_status = b;
    m_status_valid = true;
    // Counts accepted reports only; a dropped one leaves the counter and the stored ask time as
    // they were.
    ++m_status_reports;
    m_status_asked_ms = asked_ms;
    return true;
}

void CDevInfo::SetCfgInfo(const DevCfgInfo &b)
{
    Hold h(*this);
    // The struct is a plain byte array without padding, so memcmp is exact and covers the reserved
    // bytes too. The flag is only raised here, so a change that is later reverted still shows
    // until TestAndClearCfgChanged.
    if (!m_cfg_valid || std::memcmp(m_cfg.bytes, b.bytes, DevCfgInfo::kSize) != 0)
        m_cfg_changed = true;
    m_cfg = b;
    m_cfg_valid = true;
}

bool CDevInfo::TestAndClearCfgChanged()
{
    Hold h(*this);
    const bool changed = m_cfg_changed;
    m_cfg_changed = false;
    return changed;
}

DevSysInfo CDevInfo::GetSysInfo() const
{
    Hold h(*this);
    return m_sys;
}

DevGpsInfo CDevInfo::GetGpsInfo() const
{
    Hold h(*this);
    return m_gps;
}

DevVerInfo CDevInfo::GetVerInfo() const
{
    Hold h(*this);
    return m_ver;
}

DevStatus CDevInfo::GetStatus() const
{
    Hold h(*this);
    return m_status;
}

DevStatus CDevInfo::GetStatus(uint64_t *reports, uint64_t *asked_ms) const
{
    // One hold covers all three values, so the count and the ask time belong to the status
    // returned with them.
    Hold h(*this);
    *reports = m_status_reports;
    if (asked_ms)
        *asked_ms = m_status_asked_ms;
    return m_status;
}

DevCfgInfo CDevInfo::GetCfgInfo() const
{
    Hold h(*this);
    return m_cfg;
}

void CDevInfo::UpdateStatus(const std::function<void(DevStatus &)> &fn)
{
    Hold h(*this);
    // The stored ask time is not touched, so the next report is ordered against the last report
    // and not against this edit.
    fn(m_status);
    m_status_valid = true;
}

void CDevInfo::UpdateVerInfo(const std::function<void(DevVerInfo &)> &fn)
{
    Hold h(*this);
    fn(m_ver);
    m_ver_valid = true;
}

void CDevInfo::SetBlob(const DevBlob &blob)
{
    // Copied before the lock: the allocation need not happen under it.
    DevBlob copy;
    DevBlobCopy(&copy, &blob);
    DevBlob old;
    {
        // Only the structs are exchanged under the lock. The old bytes are then reachable through
        // old alone and can be freed after the lock is released.
        Hold h(*this);
        old = m_blob;
        m_blob = copy;
    }
    DevBlobFree(&old);
}

DevBlob CDevInfo::GetBlob() const
{
    // The bytes must be copied under the lock, because SetBlob frees the old data as soon as it
    // has replaced them.
    Hold h(*this);
    DevBlob copy;
    DevBlobCopy(&copy, &m_blob);
    return copy;
}

std::string CDevInfo::GetGpsTimeStr() const
{
    Hold h(*this);
    return m_gps_valid ? TimeText(m_gps.Time()) : std::string();
}

std::string CDevInfo::GetGpsLockStr() const
{
    Hold h(*this);
    if (!m_gps_valid)
        return std::string();
    const uint8_t f = m_gps.Flags();
    // The locked bit is tested first and wins when both are set: flags 0x05 read as locked, 0x04
    // as lock lost, 0x00 as not locked.
    if (f & 0x01)
        return Tr(QT_TRANSLATE_NOOP("QObject", "已锁定"));
    if (f & 0x04)
        return Tr(QT_TRANSLATE_NOOP("QObject", "已失锁"));
    return Tr(QT_TRANSLATE_NOOP("QObject", "未锁定"));
}

std::string CDevInfo::GetGpsLeapStr() const
{
    Hold h(*this);
    if (!m_gps_valid)
        return std::string();
    return (m_gps.Flags() & 0x02) ? Tr(QT_TRANSLATE_NOOP("QObject", "已闰秒")) : Tr(QT_TRANSLATE_NOOP("QObject", "未闰秒"));
}

std::string CDevInfo::GetGpsSatStr() const
{
    Hold h(*this);
    // The satellite count is the top five bits, so 0x45 gives 8 and the largest count is 31.
    return m_gps_valid ? std::to_string(m_gps.Flags() >> 3) : std::string();
}

std::string CDevInfo::GetLatitudeStr() const
{
    Hold h(*this);
    // The number is passed on as degrees times 100 plus minutes: 30 degrees 15.5 minutes is
    // 3015.5, not decimal degrees.
    return m_gps_valid ? FormatFixed(m_gps.Latitude(), 4) : std::string();
}

std::string CDevInfo::GetLongitudeStr() const
{
    Hold h(*this);
    return m_gps_valid ? FormatFixed(m_gps.Longitude(), 4) : std::string();
}

std::string CDevInfo::GetVoltageStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatFixed(m_sys.Voltage(), 2) : std::string();
}

std::string CDevInfo::GetPowerStr() const
{
    Hold h(*this);
    // Both factors are widened first, so the product is not rounded to single precision before
    // formatting.
    return m_sys_valid ? FormatFixed(double(m_sys.Voltage()) * double(m_sys.Current()), 2) : std::string();
}

std::string CDevInfo::GetTemperatureStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatFixed(m_sys.Temperature(), 1) : std::string();
}

std::string CDevInfo::GetHumidityStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatFixed(100.0 * double(m_sys.Humidity()), 1) + "%" : std::string();
}

std::string CDevInfo::GetMemTotalStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatByteSize(m_sys.MemTotal()) : std::string();
}

std::string CDevInfo::GetMemFreeStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatByteSize(m_sys.MemFree()) : std::string();
}

std::string CDevInfo::GetDiskTotalStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatByteSize(m_sys.DiskTotal()) : std::string();
}

std::string CDevInfo::GetDiskFreeStr() const
{
    Hold h(*this);
    return m_sys_valid ? FormatByteSize(m_sys.DiskFree()) : std::string();
}

std::string CDevInfo::GetVersionStr(int idx) const
{
    Hold h(*this);
    // Version() does not check its index, so this test keeps the read inside the block.
    if (!m_ver_valid || idx < 0 || idx >= DevVerInfo::kVersionNum)
        return std::string();
    const uint8_t *v = m_ver.Version(idx);
    // to_string takes each byte as a number, not a character: bytes 1, 2, 10 give "V1.2.10".
    return "V" + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::string CDevInfo::GetPcbStr(int idx) const
{
    Hold h(*this);
    if (!m_ver_valid || idx < 0 || idx >= DevVerInfo::kPcbNum)
        return std::string();
    // Year byte 23 with letter 'B' gives "2023B"; with letter 0 it gives "2023".
    std::string text = std::to_string(2000 + m_ver.PcbYear(idx));
    // A zero or unprintable letter is left out: the text must stay valid UTF-8 without a NUL.
    const uint8_t letter = m_ver.PcbLetter(idx);
    if (letter >= 0x20 && letter < 0x7F)
        text += static_cast<char>(letter);
    return text;
}

std::string CDevInfo::GetBuildDateStr(int idx) const
{
    Hold h(*this);
    if (!m_ver_valid || idx != 0)
        return std::string();
    return TimeText(m_ver.BuildTime());
}

std::string CDevInfo::GetErrCodeStr() const
{
    Hold h(*this);
    return m_status_valid ? std::string(err_find(m_status.ErrCode())) : std::string();
}

std::string CDevInfo::GetGeoTypeStr() const
{
    Hold h(*this);
    return m_status_valid ? GeoTypeName(m_status.Method()) : std::string();
}

std::string CDevInfo::GetDefGeoTypeStr() const
{
    Hold h(*this);
    // The cast turns 0xFFFFFFFF into -1, the same value the status block uses for no method.
    return m_cfg_valid ? GeoTypeName(static_cast<int32_t>(m_cfg.DefaultMethod())) : std::string();
}

std::string CDevInfo::GetGpsAntennaStr() const
{
    Hold h(*this);
    return m_cfg_valid ? InExtName(m_cfg.GpsAntenna() != 0) : std::string();
}

std::string CDevInfo::GetPowerOnAcqStr() const
{
    Hold h(*this);
    return m_cfg_valid ? YesNoName(m_cfg.PowerOnAcq() != 0) : std::string();
}

std::string CDevInfo::GetTaskTypeStr() const
{
    Hold h(*this);
    return TaskTypeStr();
}

std::string CDevInfo::GetJobStateStr() const
{
    Hold h(*this);
    if (!m_status_valid)
        return std::string();
    return WithProgress(JobStateStr());
}

std::string CDevInfo::GetTaskStateStr() const
{
    // The parts come from the unlocked helpers; calling GetTaskTypeStr or GetJobStateStr here
    // would wait for the lock this thread already holds.
    Hold h(*this);
    if (!m_status_valid)
        return std::string();
    // Chinese runs the two words together; the translation puts a blank between them.
    const QString joined = QCoreApplication::translate("QObject", QT_TRANSLATE_NOOP("QObject", "%1%2"))
                               .arg(QString::fromStdString(TaskTypeStr()), QString::fromStdString(JobStateStr()));
    return WithProgress(joined.toStdString());
}

std::string CDevInfo::WithProgress(const std::string &state) const
{
    if (m_status.TaskTime() == 0)
        return state;
    // The two texts go into one arg() call, which fills both places in a single pass, so a percent
    // sign within the first text is not taken for a place marker.
    return QCoreApplication::translate("QObject", QT_TRANSLATE_NOOP("QObject", "%1,%2"))
        .arg(QString::fromStdString(state), QString::fromStdString(TaskProgressStr()))
        .toStdString();
}

std::string CDevInfo::TaskTypeStr() const
{
    if (!m_status_valid)
        return std::string();
    const uint32_t type = m_status.TaskType();
    // Handled before the table, which has no row for it, because the name depends on the current
    // method.
    if (type == kTaskAcq)
        return GeoTypeName(m_status.Method()) + Tr(QT_TRANSLATE_NOOP("QObject", "采集"));
    for (const TaskTypeRow &row : kTaskTypes) {
        if (row.type == type)
            return Tr(row.text);
    }
    return Tr(QT_TRANSLATE_NOOP("QObject", "无"));
}

std::string CDevInfo::JobStateStr() const
{
    if (!m_status_valid)
        return std::string();
    switch (m_status.JobState()) {
    case DEV_JOB_WAITING:
        return Tr(QT_TRANSLATE_NOOP("QObject", "待执行"));
    case DEV_JOB_RUNNING:
        return Tr(QT_TRANSLATE_NOOP("QObject", "执行中"));
    case DEV_JOB_IDLE:
        // Idle covers both outcomes, so the error code decides between failed and completed.
        return m_status.ErrCode() != 0 ? Tr(QT_TRANSLATE_NOOP("QObject", "已失败")) : Tr(QT_TRANSLATE_NOOP("QObject", "已完成"));
    default:
        return Tr(QT_TRANSLATE_NOOP("QObject", "错误"));
    }
}

std::string CDevInfo::TaskProgressStr() const
{
    if (!m_status_valid)
        return std::string();
    return ex_duration_format(m_status.TaskTime());
}
