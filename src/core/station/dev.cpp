/*
 * Keeps one station's connection queries, task state, acquisition objects and poll pacing.
 * Connection questions go to the address layer on each call, while task state lives in the shared
 * record m_info. BuildBoardsAndAcqs fills the slots under the station's lock, and until it has
 * run, m_built makes the slot lookups return null. Poll pacing uses atomics instead of the lock:
 * OnPollMissed and OnPollAnswered record the outcome, and IsPollDue turns it into a waiting time.
 */
#include "core/station/dev.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>

#include "core/acq/geo_acq_csamt.h"
#include "core/acq/geo_acq_kel.h"
#include "core/acq/geo_acq_sip.h"
#include "core/station/board.h"
#include "core/station/dev_text.h"
#include "foundation/csem.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "link/zig_addr.h"
#include "link/zig_end.h"
#include "platform/plat_clock.h"

namespace {

// Address types the network texts name; slot 0 is never a transport.
constexpr int kNetTypeFirst = 1;
// DEV_ADDR_TYPE_NUM itself lies just past the scanned range, which GetNetTypeStr uses to ask for
// the "unknown" text.
constexpr int kNetTypeLast = DEV_ADDR_TYPE_NUM - 1;
constexpr int kNetTypeBluetooth = 3;

// The context must equal the one in the QT_TRANSLATE_NOOP marks; otherwise the lookup fails and
// the source text comes back untranslated.
std::string translated(const char *text)
{
    return QCoreApplication::translate("QObject", text).toStdString();
}

// Guards the index into m_VtGeoAcq, which has GEO_METHOD_NUM slots once built.
bool is_method(int method)
{
    return method >= 0 && method < GEO_METHOD_NUM;
}

} // namespace

std::string NetTypeName(int type, uint16_t dev_class)
{
    switch (type) {
    case DEV_ADDR_TYPE_ZIGBEE:
        return "ZigBee";
    case kNetTypeBluetooth:
        return translated(QT_TRANSLATE_NOOP("QObject", "蓝牙"));
    case DEV_ADDR_TYPE_ETHERNET:
        // The relay's entry: the station is reached through the cloud relay.
        return dev_class == DEV_CLASS_BY_IP ? translated(QT_TRANSLATE_NOOP("QObject", "云网络")) : translated(QT_TRANSLATE_NOOP("QObject", "以太网"));
    default:
        return translated(QT_TRANSLATE_NOOP("QObject", "未知"));
    }
}

// 3954.5 gives 39 whole degrees and 54.5 minutes, so 39.9083. Truncating toward zero keeps
// negative values right: -3954.5 gives -39 and -54.5 minutes, so -39.9083, where rounding down
// would start from -40.
double DegMinToDegrees(double value)
{
    const double degrees = std::trunc(value / 100);
    return degrees + (value - 100 * degrees) / 60;
}

CDev::CDev(CDevMgr *mgr, const std::string &name)
    : m_name(name), m_info(std::make_shared<CDevInfo>()), m_mgr(mgr),
      m_addr(dev_addr_mgr_add(name.c_str(), DEV_CLASS_NONE)), m_lock(sem_new_mutex())
{
    EX_ASSERT(m_lock != nullptr);
}

// Frees the lock alone; the address entry belongs to the address layer.
CDev::~CDev()
{
    sem_free(m_lock);
}

// There is no guard object, so every path out of a locked section must call Unlock itself, early
// returns included.
void CDev::Lock()
{
    sem_down(m_lock);
}

void CDev::Unlock()
{
    sem_up(m_lock);
}

// ---- Connection ----

bool CDev::IsOnline() const
{
    return dev_addr_is_online(GetAddr(), m_name.c_str());
}

// The lowest connected type number wins: a station on both Ethernet (1) and ZigBee (2) is shown as
// Ethernet.
std::string CDev::GetNetTypeStr() const
{
    if (!IsOnline())
        return translated(QT_TRANSLATE_NOOP("QObject", "离线"));
    dev_addr_dev *addr = GetAddr();
    for (int type = kNetTypeFirst; type <= kNetTypeLast; ++type) {
        if (dev_addr_is_connected_by(addr, static_cast<uint8_t>(type)))
            return NetTypeName(type, dev_addr_get_class(addr));
    }
    return NetTypeName(DEV_ADDR_TYPE_NUM, dev_addr_get_class(addr));
}

// Online but connected by none of the scanned types gives an empty string, unlike GetNetTypeStr,
// which then gives the "unknown" text.
std::string CDev::GetNetTypesStr() const
{
    if (!IsOnline())
        return translated(QT_TRANSLATE_NOOP("QObject", "无"));
    dev_addr_dev *addr = GetAddr();
    std::string names;
    for (int type = kNetTypeFirst; type <= kNetTypeLast; ++type) {
        if (!dev_addr_is_connected_by(addr, static_cast<uint8_t>(type)))
            continue;
        if (!names.empty())
            names += ",";
        names += NetTypeName(type, dev_addr_get_class(addr));
    }
    return names;
}

sock_addr *CDev::GetIpAddr() const
{
    dev_addr_item *item = dev_addr_find_connected(GetAddr(), DEV_ADDR_TYPE_ETHERNET);
    return item != nullptr ? sock_addr_get(dev_addr_item_value(item)) : nullptr;
}

std::string CDev::GetIpStr() const
{
    const sock_addr *sa = GetIpAddr();
    if (sa == nullptr)
        return DEV_IP_STR_NONE;
    // The text is copied into the returned string before this local buffer goes out of scope.
    char text[SOCK_IP_TEXT_SIZE];
    return sock_addr_ip_text(sa, text);
}

bool CDev::IsEthConnected() const
{
    return dev_addr_is_connected_by(GetAddr(), DEV_ADDR_TYPE_ETHERNET);
}

// Looks the entry up with dev_addr_get, not with the connected-only search GetIpAddr uses.
zig_end *CDev::GetZigEnd() const
{
    dev_addr_item *item = dev_addr_get(GetAddr(), DEV_ADDR_TYPE_ZIGBEE);
    return item != nullptr ? zig_addr_get_end(dev_addr_item_value(item)) : nullptr;
}

void CDev::ZigRouteDiscover()
{
    if (zig_end *end = GetZigEnd())
        zig_end_route_discover(end);
}

void CDev::ZigRediscover()
{
    if (zig_end *end = GetZigEnd())
        zig_end_rediscover(end);
}

// ---- Task state ----

uint32_t CDev::GetTaskType() const
{
    return m_info->GetStatus().TaskType();
}

void CDev::SetTaskType(uint32_t type)
{
    m_info->UpdateStatus([type](DevStatus &st) { st.SetTaskType(type); });
}

void CDev::SetTaskIdle(bool idle)
{
    // Station's lock first, then the record's own inside UpdateStatus, as the lock order demands.
    Lock();
    m_info->UpdateStatus([idle](DevStatus &st) { st.SetJobState(idle ? DEV_JOB_IDLE : DEV_JOB_WAITING); });
    Unlock();
}

bool CDev::IsTaskIdle() const
{
    // Any state other than idle counts as busy, the waiting state set by SetTaskIdle(false)
    // included.
    return m_info->GetStatus().JobState() == DEV_JOB_IDLE;
}

// ---- Methods and acquisition objects ----

void CDev::SetGeoType(int method)
{
    Lock();
    SetGeoTypeNoLock(method);
    Unlock();
}

// The caller holds the lock. The method is stored even when it has no object, so the current
// object can be null while GetGeoType names a method. m_built is tested before indexing because
// the slot vector is empty until the first build.
void CDev::SetGeoTypeNoLock(int method)
{
    m_GeoAcqPtrCurrent = m_built && is_method(method) ? m_VtGeoAcq[method] : nullptr;
    m_geo_type.store(method);
}

void CDev::SetSwitching(bool on)
{
    Lock();
    m_switching.store(on);
    Unlock();
}

// The mark stays set on return; until SetSwitching(false) clears it, FollowReportedMethod changes
// nothing.
void CDev::StartSwitch(int method)
{
    Lock();
    m_switching.store(true);
    SetGeoTypeNoLock(method);
    Unlock();
}

bool CDev::FollowReportedMethod(int method)
{
    Lock();
    // A method reported before the first build is dropped, not remembered; a later report has to
    // bring it again. Repeating the current method gives false, so the caller sees each change
    // once.
    const bool change = !m_switching.load() && m_built && is_method(method) && method != m_geo_type.load();
    if (change)
        SetGeoTypeNoLock(method);
    Unlock();
    return change;
}

// Returns a share taken under the lock, so the object stays alive for the caller even if a rebuild
// replaces it right after.
CGeoAcqPtr CDev::GetGeoAcqCurrent()
{
    Lock();
    CGeoAcqPtr acq = m_GeoAcqPtrCurrent;
    Unlock();
    return acq;
}

CGeoAcqPtr CDev::GetGeoAcq(int method)
{
    Lock();
    CGeoAcqPtr acq = m_built && is_method(method) ? m_VtGeoAcq[method] : nullptr;
    Unlock();
    return acq;
}

// The cast gives null both for an empty slot and for an object of another class.
std::shared_ptr<CGeoAcqKel> CDev::GetGeoAcqKel(bool is_amt)
{
    return std::dynamic_pointer_cast<CGeoAcqKel>(GetGeoAcq(is_amt ? GEO_AMT : GEO_MT));
}

bool CDev::IsBuilt()
{
    Lock();
    const bool built = m_built;
    Unlock();
    return built;
}

bool CDev::NeedModeSwitch(int method)
{
    Lock();
    bool need = false;
    const CGeoAcqPtr acq = m_built && is_method(method) ? m_VtGeoAcq[method] : nullptr;
    if (acq != nullptr) {
        // Asks the object for its board with the station's lock held, and the record after that:
        // this follows the documented lock order.
        const std::shared_ptr<CBoard> board = acq->GetBoard();
        if (board != nullptr) {
            const DevStatus st = m_info->GetStatus();
            // All three must match; the right method on the right board with another DSP type
            // still needs a switch.
            need = !(st.Method() == method && st.BoardType() == board->GetBoardType() &&
                     st.DspType() == static_cast<uint32_t>(acq->GetDspType()));
        }
    }
    Unlock();
    return need;
}

void CDev::BuildBoardsAndAcqs(uint32_t board_mask, uint32_t method_mask)
{
    // m_built is part of the test below because the stored masks start at 0: without it, a first
    // block with both masks 0 would pass for unchanged and the station would never count as built.
    Lock();
    // The reply has already stored the new block, so only the station can tell that nothing changed.
    if (m_built && board_mask == m_board_mask && method_mask == m_method_mask) {
        Unlock();
        return;
    }
    // This copy keeps the old objects alive past the rebuild, so that their commands can be
    // cleared, and these shares released, after Unlock.
    std::vector<CGeoAcqPtr> dropped = m_VtGeoAcq;
    // Order matters: AttachBoards pairs the new objects with the new boards, so both sets must
    // exist first.
    BuildBoards(board_mask);
    BuildGeoAcqs(method_mask);
    AttachBoards();
    // Without this the current object would still be the one from before the rebuild.
    const int method = m_geo_type.load();
    m_GeoAcqPtrCurrent = is_method(method) ? m_VtGeoAcq[method] : nullptr;
    m_board_mask = board_mask;
    m_method_mask = method_mask;
    m_built = true;
    Unlock();
    // After the station's lock, which comes after a job's. A request of theirs being sent ends on
    // its own share of its object; the reply of a cancelled one finds no command any more.
    for (const CGeoAcqPtr &acq : dropped) {
        if (acq)
            acq->ClearOwnCmds();
    }
}

// The board type serves as the bit number in the mask. Clearing all slots first drops boards whose
// bit is gone; acquisition objects that still share an old board keep it alive.
void CDev::BuildBoards(uint32_t board_mask)
{
    m_vt_board.assign(BOARD_TYPE_NUM, nullptr);
    if (MaskBit(board_mask, BOARD_TYPE_AD1282))
        m_vt_board[BOARD_TYPE_AD1282] = std::make_shared<CBoardAd1282>();
    if (MaskBit(board_mask, BOARD_TYPE_AK5576))
        m_vt_board[BOARD_TYPE_AK5576] = std::make_shared<CBoardAk5576>();
}

void CDev::BuildGeoAcqs(uint32_t method_mask)
{
    // resize leaves old entries in place, but the loop overwrites each slot, with null where the
    // bit is clear.
    m_VtGeoAcq.resize(GEO_METHOD_NUM);
    for (int method = 0; method < GEO_METHOD_NUM; ++method) {
        CGeoAcqPtr acq;
        if (MaskBit(method_mask, method)) {
            switch (method) {
            case GEO_AMT:
                acq = std::make_shared<CGeoAcqKel>(this, true);
                break;
            case GEO_MT:
                acq = std::make_shared<CGeoAcqKel>(this, false);
                break;
            case GEO_SIP:
                acq = std::make_shared<CGeoAcqSip>(this);
                break;
            case GEO_CSAMT:
                acq = std::make_shared<CGeoAcqCsamt>(this);
                break;
            default: // TEM and TDIP have no acquisition object
                break;
            }
        }
        m_VtGeoAcq[method] = acq;
    }
}

void CDev::AttachBoards()
{
    for (const CGeoAcqPtr &acq : m_VtGeoAcq) {
        if (acq == nullptr)
            continue;
        // The object's list is in order of preference and the first board present wins: with a
        // list of A then B and only B fitted, it gets B. If none is present the object stays
        // without a board, and NeedModeSwitch gives false for it.
        for (const AcqBoard &pref : acq->GetAcqBoards()) {
            if (pref.board_type < 0 || pref.board_type >= BOARD_TYPE_NUM || m_vt_board[pref.board_type] == nullptr)
                continue;
            // Objects that pick the same board type share one CBoard, so a value stored on it
            // through one method shows in the others.
            acq->SetBoard(m_vt_board[pref.board_type], pref.dsp_type);
            break;
        }
    }
}

// ---- Pacing of the periodic poll ----

void CDev::OnPollMissed()
{
    // Only records the miss; the deadline is worked out in IsPollDue, which leaves m_poll_next_ms
    // with a single writer.
    m_poll_missed_ms.store(plat_mono_ms());
    ++m_poll_missed;
    m_poll_reschedule.store(true);
}

void CDev::OnPollAnswered()
{
    // A count of 0 makes IsPollDue return before it looks at m_poll_next_ms, so an old deadline
    // needs no reset.
    m_poll_missed.store(0);
    m_poll_reschedule.store(false);
}

bool CDev::IsPollDue(uint64_t now_ms)
{
    const int missed = m_poll_missed.load();
    if (missed <= 0)
        return true;
    // Taking the flag sets the deadline once per miss; if it stayed set, each tick would push the
    // deadline further away and the station would never be polled.
    if (m_poll_reschedule.exchange(false)) {
        uint64_t wait = POLL_INFO_RETRY_FIRST_MS;
        // 1 miss waits 4000 ms, 2 wait 8000, 3 wait 16000, 4 or more 32000. Stopping at the
        // maximum also keeps a long run of misses from overflowing the value.
        for (int i = 1; i < missed && wait < POLL_INFO_RETRY_MAX_MS; ++i)
            wait *= 2;
        m_poll_next_ms.store(now_ms + std::min<uint64_t>(wait, POLL_INFO_RETRY_MAX_MS));
        return false;
    }
    return now_ms >= m_poll_next_ms.load();
}

void CDev::MarkRemoved()
{
    // The time is stored before the flag, so whoever sees IsRemoved true also reads a valid time.
    m_removed_time.store(static_cast<uint32_t>(ex_time_now()));
    m_removed.store(true);
}
