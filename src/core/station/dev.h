// One acquisition station as the centre knows it: its name, its entry in the device-address layer
// through which every command reaches it, the record of what it reported, its ADC boards and one
// acquisition object per survey method it offers. Made from a name alone, offline and empty; the
// boards and acquisition objects are built from the two masks of the first configuration block a
// "get info" reply brings. Stations are made and listed by the station manager (core/station/
// dev_mgr.h) and passed around as CDevPtr.
//
// Threads: the build and the status-driven method switch run on "Cmd_Recv"; the GUI thread reads the
// slots, the current object and the method. Lock order: the station's lock, then an acquisition
// object's lock, then the information record's lock. The address-layer queries take only that
// layer's locks.
#ifndef VEXA_CORE_STATION_DEV_H
#define VEXA_CORE_STATION_DEV_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/station/dev_info.h"

class CBoard;
class CDevMgr;
class CGeoAcqKel;
struct CSem;
struct dev_addr_dev;
struct sock_addr;
struct zig_end;

#define DEV_IP_STR_NONE "--.--.--.--"

enum : uint32_t {
    // A station that missed its periodic poll is asked again after this, then after twice as
    // long for each further miss, at most POLL_INFO_RETRY_MAX_MS.
    POLL_INFO_RETRY_FIRST_MS = 4000,
    POLL_INFO_RETRY_MAX_MS = 32000,
};

// Name of an address type as the device table shows it: 2 "ZigBee", 3 "蓝牙", 1 "云网络" on the
// cloud relay's entry (class 14) and "以太网" otherwise, any other "未知". UTF-8; all but "ZigBee" are
// translated (context "QObject").
std::string NetTypeName(int type, uint16_t dev_class);

// ddmm.mmmm (the GPS block's form) to degrees.
double DegMinToDegrees(double value);

// Held by shared pointers only (the manager and every user make it with make_shared), so that code
// given the raw pointer an acquisition object keeps can take a share of it (weak_from_this).
class CDev : public std::enable_shared_from_this<CDev> {
public:
    // Finds or adds the address-layer device of that name (alias first) without touching its class:
    // the relay's entry must keep its 14.
    CDev(CDevMgr *mgr, const std::string &name);
    virtual ~CDev();
    // An extension point with an empty body; nothing overrides or calls it.
    virtual void Reserved() {}
    CDev(const CDev &) = delete;
    CDev &operator=(const CDev &) = delete;

    // Ticked in the device table (1 at first); the tables write it, dialogs and the manager read it.
    std::atomic<uint8_t> m_checked{1};
    // UTF-8; also the station's name in the address layer.
    const std::string m_name;
    // What the station reported; callers may keep it beyond the station.
    const std::shared_ptr<CDevInfo> m_info;

    CDevMgr *GetMgr() const { return m_mgr; }
    // The address-layer device (not owned; it outlives the station).
    dev_addr_dev *GetAddr() const { return m_addr.load(); }
    // The manager follows a device that took over the name (an alias), GUI thread.
    void SetAddr(dev_addr_dev *addr) { m_addr.store(addr); }

    // --- connection, asked afresh of the address layer each time ---
    // Connected, and the name is the device's own or one of its aliases.
    bool IsOnline() const;
    // Name of the first connected address type 1-31; "未知" when none of those is; "离线" offline.
    std::string GetNetTypeStr() const;
    // Names of all connected types 1-31 in ascending order, joined by ","; "无" offline.
    std::string GetNetTypesStr() const;
    // The socket address behind the connected ETHERNET address (lent), or null.
    sock_addr *GetIpAddr() const;
    // Its dotted IPv4 text, DEV_IP_STR_NONE without one.
    std::string GetIpStr() const;
    bool IsEthConnected() const;
    // The end node behind the ZigBEE address (lent), or null; the two requests go to it when it
    // exists.
    zig_end *GetZigEnd() const;
    void ZigRouteDiscover();
    void ZigRediscover();

    // --- task state kept between status reports: each is one locked update of the status block,
    // so a block "Cmd_Recv" stores meanwhile is never overwritten with older fields ---
    uint32_t GetTaskType() const;
    // Also marks the status block received.
    void SetTaskType(uint32_t type);
    // Job state 0 when idle, else 1 (waiting).
    void SetTaskIdle(bool idle);
    bool IsTaskIdle() const;

    // --- methods and acquisition objects ---
    int GetGeoType() const { return m_geo_type.load(); }
    // Makes the slot of that method the current object (none for an empty slot or a station not
    // built yet) and the method the current one.
    void SetGeoType(int method);
    CGeoAcqPtr GetGeoAcqCurrent();
    // Empty for a method outside 0-5, an empty slot or a station not built yet.
    CGeoAcqPtr GetGeoAcq(int method);
    // The KEL object of slot 0 (AMT) or 1 (MT), empty when that slot holds none.
    std::shared_ptr<CGeoAcqKel> GetGeoAcqKel(bool is_amt);
    bool IsBuilt();
    // Whether "switch board" must go out before the station measures in that method: false when the
    // status block reports the method with the board type and DSP type of the method's object, and
    // false for an empty slot or an object without a board (there is nothing to switch to).
    bool NeedModeSwitch(int method);
    // Set while the centre switches the station into a method (the mode switch, GUI thread): a
    // "get info" reply then stores the status block but leaves the current method alone, since a
    // status still naming the old method would switch the station back under the switch. Under the
    // lock, so that it never falls between a report's test of the mark and its change of method.
    void SetSwitching(bool on);
    bool IsSwitching() const { return m_switching.load(); }
    // The mode switch's step: the mark set and the method made current (as SetGeoType), as one.
    void StartSwitch(int method);
    // The method a status report names, as one step under the lock: made current (as SetGeoType)
    // when it lies in 0-5, differs from the current one, the station is built and not being
    // switched. True when it changed. "Cmd_Recv".
    bool FollowReportedMethod(int method);
    // Boards from the board mask, one acquisition object per method bit, each given the first board
    // of its list that the station has. A built station whose masks are unchanged is left as it
    // is; other masks rebuild, and the current object becomes the new object of the current method.
    // Objects and boards held elsewhere stay usable; the commands of the objects the rebuild drops
    // that "geo acq" still holds are cancelled (33). Not with the lock of "geo acq" held.
    void BuildBoardsAndAcqs(uint32_t board_mask, uint32_t method_mask);

    // --- pacing of the periodic "get info": a station whose poll got no reply is asked again
    // only after an interval that doubles with each poll it misses (POLL_INFO_RETRY_FIRST_MS up to
    // POLL_INFO_RETRY_MAX_MS), so that silent stations hold the program-wide window of requests in
    // flight only a small part of the time; a reply to its poll, or to any request after the miss
    // (PollDevInfo), brings it back to every tick ---
    // "Cmd_OT_Proc": the poll got no reply.
    void OnPollMissed();
    // When the last poll was missed (monotonic clock; 0: never).
    uint64_t GetPollMissedMs() const { return m_poll_missed_ms.load(); }
    // "Cmd_Recv": the station answered a poll.
    void OnPollAnswered();
    // GUI thread, once per tick: whether this tick polls the station. The first tick after a miss
    // starts the interval from now_ms (a monotonic clock).
    bool IsPollDue(uint64_t now_ms);
    int GetPollMissed() const { return m_poll_missed.load(); }

    // The manager took the station out of its lists: now, seconds since 1970.
    void MarkRemoved();
    bool IsRemoved() const { return m_removed.load(); }
    uint32_t GetRemovedTime() const { return m_removed_time.load(); }

    void Lock();
    void Unlock();

private:
    void SetGeoTypeNoLock(int method);
    // All three with the station's lock held.
    void BuildBoards(uint32_t board_mask);
    void BuildGeoAcqs(uint32_t method_mask);
    void AttachBoards();

    CDevMgr *const m_mgr;
    std::atomic<dev_addr_dev *> m_addr;
    CSem *m_lock;
    std::atomic<bool> m_removed{false};
    std::atomic<bool> m_switching{false};  // written under the lock
    std::atomic<uint32_t> m_removed_time{0};
    std::atomic<int> m_poll_missed{0};
    std::atomic<bool> m_poll_reschedule{false};
    std::atomic<uint64_t> m_poll_next_ms{0};  // GUI thread only
    std::atomic<uint64_t> m_poll_missed_ms{0};

    // Under the lock.
    std::vector<std::shared_ptr<CBoard>> m_vt_board;
    std::vector<CGeoAcqPtr> m_VtGeoAcq;
    CGeoAcqPtr m_GeoAcqPtrCurrent;
    bool m_built = false;
    uint32_t m_board_mask = 0;   // of the last build
    uint32_t m_method_mask = 0;
    // Written under the lock; read without it (the acquisition objects ask for it under their own).
    std::atomic<int> m_geo_type{GEO_NONE};
};

using CDevPtr = std::shared_ptr<CDev>;

#endif
