#include "core/cmds_sent.h"

#include <atomic>
#include <climits>
#include <vector>

#include "core/cmd_tx.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/err.h"
#include "foundation/ex_assert.h"
#include "foundation/ex_time.h"
#include "link/cmd.h"
#include "link/cmd_routine.h"
#include "platform/plat_clock.h"

namespace {

// RemoveJob waits this long between looks at a reply still being handed to the job.
const uint32_t kDispatchPollMs = 1;

std::atomic<CCmdsSent *> g_instance{nullptr};
// Presses working anywhere in the program; the periodic polls leave one station's place to them.
std::atomic<int> g_presses{0};
// When the presses at work now began (plat_mono_ms): set as the first of them begins.
std::atomic<uint64_t> g_presses_since_ms{0};

int resp_routine(cmd_t *resp)
{
    if (CCmdsSent *s = g_instance.load())
        s->OnResp(resp);
    return 0;
}

void ot_routine(cmd_t *req)
{
    if (CCmdsSent *s = g_instance.load())
        s->OnOvertime(req);
}

CmdKey key_of(const cmd_t *c)
{
    CmdKey k;
    k.addr = c->dev;
    k.code = cmd_get_code(c);
    k.idx = cmd_get_idx(c);
    return k;
}

}  // namespace

CCmdsSent *CCmdsSent::Instance()
{
    static CCmdsSent *const inst = [] {
        CCmdsSent *s = new CCmdsSent();
        g_instance.store(s);
        cmd_routine_regist_resp(CMD_CODE_DEFAULT, resp_routine, ot_routine);
        return s;
    }();
    return inst;
}

CCmdsSent::CCmdsSent() : m_lock(sem_new_mutex())
{
    EX_ASSERT(m_lock != nullptr);
}

CCmdsSent::~CCmdsSent()
{
    sem_free(m_lock);
}

bool CCmdsSent::IsRefusedNoLock(dev_addr_dev *addr, CJob *job) const
{
    // Slots promised to woken jobs are theirs: a sender that beat one of them to its slot would
    // send it back to sleep, at the cost of two context switches for nothing. The job's own
    // promises (its woken place, the slots kept for it) are its to use.
    const Refused *woken = nullptr;
    auto at = m_refused_of.find(job);
    if (at != m_refused_of.end() && at->second->woken)
        woken = &*at->second;
    auto own_at = [&](dev_addr_dev *a) { return (woken && woken->addr == a ? 1 : 0) + KeptOfNoLock(job, a); };
    const int own = (woken ? 1 : 0) + KeptOfNoLock(job, nullptr);
    if (m_cnt_sent + m_promised - own >= MAX_SENT_NUM_FLOW_CTRL)
        return true;
    if (m_addrs_cnt.find(addr) != m_addrs_cnt.end())
        return false;
    size_t busy = m_addrs_cnt.size();
    for (const auto &p : m_promised_addrs) {
        const int others = p.second - (own > 0 ? own_at(p.first) : 0);
        if (others <= 0 || m_addrs_cnt.find(p.first) != m_addrs_cnt.end())
            continue;
        if (p.first == addr)
            return false;
        ++busy;
    }
    return int(busy) >= MAX_SENT_ADDR_FLOW_CTRL;
}

void CCmdsSent::KeepNoLock(CJob *job, dev_addr_dev *addr)
{
    ++m_promised;
    ++m_promised_addrs[addr];
    for (Kept &k : m_kept) {
        if (k.job == job && k.addr == addr) {
            ++k.n;
            return;
        }
    }
    m_kept.push_back(Kept{job, addr, 1});
}

bool CCmdsSent::UnkeepNoLock(CJob *job, dev_addr_dev *addr)
{
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->job != job || (addr != nullptr && it->addr != addr))
            continue;
        --m_promised;
        if (--m_promised_addrs[it->addr] == 0)
            m_promised_addrs.erase(it->addr);
        if (--it->n == 0)
            m_kept.erase(it);
        return true;
    }
    return false;
}

bool CCmdsSent::UnkeepAllNoLock(CJob *job)
{
    bool any = false;
    while (UnkeepNoLock(job, nullptr))
        any = true;
    return any;
}

int CCmdsSent::KeptOfNoLock(const CJob *job, dev_addr_dev *addr) const
{
    int n = 0;
    for (const Kept &k : m_kept) {
        if (k.job == job && (addr == nullptr || k.addr == addr))
            n += k.n;
    }
    return n;
}

bool CCmdsSent::QueueWaitedLongNoLock() const
{
    // The queue is in the order of the requests' ages, not of the refusals: any job may be the one
    // refused longest ago. A handful of jobs at most.
    const uint64_t now = plat_mono_ms();
    for (const Refused &r : m_refused) {
        if (now - r.since_ms >= m_retry_ms.load())
            return true;
    }
    return false;
}

void CCmdsSent::SettleKeptNoLock(CJob *job, dev_addr_dev *addr, bool queued)
{
    if (KeptOfNoLock(job, addr) == 0)
        return;  // used already, or given back by a clear, a refusal or the job's removal
    if (queued) {
        auto at = m_refused_of.find(job);
        if (at == m_refused_of.end())
            return;  // the send thread, woken by the queueing, comes for it
        Refused &r = *at->second;
        if (r.woken)
            return;  // on its way for its own slot; it takes this one in the same step
        if (r.addr == addr) {
            // It waits in the queue for a request to this station: the slot is its now.
            UnkeepNoLock(job, addr);
            SetWokenNoLock(r, true);
            sem_up(r.wake);
            return;
        }
    }
    UnkeepNoLock(job, addr);
    WakeRefusedNoLock();
}

bool CCmdsSent::UsePromiseNoLock(CJob *job, dev_addr_dev *addr)
{
    bool freed = false;
    auto at = m_refused_of.find(job);
    bool used = false;
    if (at != m_refused_of.end()) {
        const Refused &r = *at->second;
        if (r.woken && (r.addr == addr || KeptOfNoLock(job, addr) == 0)) {
            used = true;
            freed = r.addr != addr;  // its address slot goes back
        } else {
            freed = r.woken;
        }
        EraseRefusedNoLock(at->second);
    }
    if (!used) {
        if (UnkeepNoLock(job, addr))
            return freed;
        if (UnkeepNoLock(job, nullptr))
            freed = true;  // kept at another station: that station's slot goes back
    }
    return freed;
}

void CCmdsSent::CheckPromisesNoLock() const
{
    // A promise counted twice, or never given back, would shrink the window for good.
    int by_addr = 0;
    for (const auto &p : m_promised_addrs)
        by_addr += p.second;
    EX_ASSERT(by_addr == m_promised);
    EX_ASSERT(m_cnt_sent + m_promised <= MAX_SENT_NUM_FLOW_CTRL);
}

void CCmdsSent::SetWokenNoLock(Refused &r, bool woken)
{
    if (r.woken == woken)
        return;
    r.woken = woken;
    const int d = woken ? 1 : -1;
    m_promised += d;
    if ((m_promised_addrs[r.addr] += d) == 0)
        m_promised_addrs.erase(r.addr);
    if ((m_waiting_addrs[r.addr] -= d) == 0)
        m_waiting_addrs.erase(r.addr);
}

void CCmdsSent::QueueRefusedNoLock(CJob *job, dev_addr_dev *addr, CSem *wake, bool parked, uint64_t waiting_ms)
{
    m_refused.push_back(Refused{job, addr, wake, false, plat_mono_ms(), parked, waiting_ms});
    const auto it = std::prev(m_refused.end());
    m_refused_of[job] = it;
    ++m_waiting_addrs[addr];
    PlaceRefusedNoLock(it);
}

void CCmdsSent::PlaceRefusedNoLock(std::list<Refused>::iterator it)
{
    // Behind every request that has waited as long or longer: among equals, the order of refusal.
    auto at = m_refused.begin();
    while (at != m_refused.end() && (at == it || at->waiting_ms <= it->waiting_ms))
        ++at;
    m_refused.splice(at, m_refused, it);
}

void CCmdsSent::EraseRefusedNoLock(std::list<Refused>::iterator it)
{
    SetWokenNoLock(*it, false);
    if (--m_waiting_addrs[it->addr] == 0)
        m_waiting_addrs.erase(it->addr);
    m_refused_of.erase(it->job);
    m_refused.erase(it);
}

bool CCmdsSent::CanSendMore(CJob *own)
{
    sem_down(m_lock);
    SweepQuietNoLock();
    // A slot promised to a woken job or kept for a job's next request is as taken as one in
    // flight: the window is full for anyone else. The slots of own come back to own's queue.
    int taken = 0;
    std::vector<dev_addr_dev *> busy;
    auto mark = [&busy](dev_addr_dev *addr) {
        for (dev_addr_dev *b : busy) {
            if (b == addr)
                return;
        }
        busy.push_back(addr);
    };
    for (const auto &c : m_cmds) {
        if (!c.second.counted || (own != nullptr && c.second.job == own))
            continue;
        ++taken;
        mark(c.first.addr);
    }
    const Refused *woken = nullptr;
    auto at = m_refused_of.find(own);
    if (own != nullptr && at != m_refused_of.end() && at->second->woken)
        woken = &*at->second;
    taken += m_promised - (woken ? 1 : 0) - (own ? KeptOfNoLock(own, nullptr) : 0);
    for (const auto &p : m_promised_addrs) {
        const int mine = own ? (woken && woken->addr == p.first ? 1 : 0) + KeptOfNoLock(own, p.first) : 0;
        if (p.second - mine > 0)
            mark(p.first);
    }
    const bool more = int(busy.size()) < MAX_SENT_ADDR_FLOW_CTRL && taken < MAX_SENT_NUM_FLOW_CTRL;
    sem_up(m_lock);
    return more;
}

void CCmdsSent::PressBegin()
{
    if (g_presses.fetch_add(1) == 0)
        g_presses_since_ms.store(plat_mono_ms());
}

void CCmdsSent::PressEnd()
{
    g_presses.fetch_sub(1);
}

bool CCmdsSent::PressWorks()
{
    return g_presses.load() > 0;
}

uint64_t CCmdsSent::PressWorksSinceMs()
{
    return g_presses.load() > 0 ? g_presses_since_ms.load() : 0;
}

bool CCmdsSent::PeriodicPutOffNoLock(dev_addr_dev *addr) const
{
    if (g_presses.load() <= 0)
        return false;
    // Keys are ordered by address first: each address's keys lie together.
    int places = 0;
    dev_addr_dev *last = nullptr;
    for (const auto &c : m_cmds) {
        if (!c.second.counted || !c.second.periodic || c.first.addr == last)
            continue;
        if (c.first.addr == addr)
            return false;  // a station already busy may take more
        last = c.first.addr;
        ++places;
    }
    return places >= MAX_SENT_ADDR_PERIODIC_IN_PRESS;
}

bool CCmdsSent::Register(CCmd *cmd, CJob *job, uint16_t *err, CSem *wake, bool *put_off)
{
    EX_ASSERT(cmd != nullptr && job != nullptr);
    if (put_off)
        *put_off = false;
    // Read before the registry's lock: it is never held together with a command's. The key's
    // address is the one the reply will come back with, so it is also the one that is counted.
    const CmdKey key = cmd->GetKeyLocked();
    const uint64_t waiting_ms = cmd->GetWaitingSinceMs();
    const bool periodic = cmd->IsPeriodic();

    sem_down(m_lock);
    SweepQuietNoLock();
    // An entry that is not answering is sent to outside the window: its requests load nothing.
    const bool quiet = m_quiet.find(key.addr) != m_quiet.end();
    if (!quiet && periodic && PeriodicPutOffNoLock(key.addr)) {
        // Not queued as refused: a freed slot must not be promised to a job that cannot take it.
        bool freed = UnkeepAllNoLock(job);
        auto at = m_refused_of.find(job);
        if (at != m_refused_of.end()) {
            freed = freed || at->second->woken;
            EraseRefusedNoLock(at->second);
        }
        if (freed)
            WakeRefusedNoLock();
        CheckCountsNoLock();
        sem_up(m_lock);
        if (put_off)
            *put_off = true;
        *err = 0;
        return false;
    }
    if (!quiet && IsRefusedNoLock(key.addr, job)) {
        // Slots kept for it could not admit it (its request is for another station): they go on.
        bool freed = UnkeepAllNoLock(job);
        if (wake != nullptr) {
            auto at = m_refused_of.find(job);
            if (at == m_refused_of.end()) {
                QueueRefusedNoLock(job, key.addr, wake, false, waiting_ms);
            } else {
                // Back from a wake that another sender beat it to, or offering another request:
                // its place is that request's age. Its promise is void, which may let a job
                // behind it through.
                Refused &r = *at->second;
                r.parked = false;
                freed = freed || r.woken;
                SetWokenNoLock(r, false);
                if (--m_waiting_addrs[r.addr] == 0)
                    m_waiting_addrs.erase(r.addr);
                r.addr = key.addr;
                ++m_waiting_addrs[r.addr];
                r.wake = wake;
                r.waiting_ms = waiting_ms;
                PlaceRefusedNoLock(at->second);
            }
        }
        if (freed)
            WakeRefusedNoLock();
        CheckCountsNoLock();
        sem_up(m_lock);
        *err = 0;
        return false;
    }
    if (m_cmds.find(key) != m_cmds.end()) {
        UsePromiseNoLock(job, key.addr);
        WakeRefusedNoLock();
        CheckCountsNoLock();
        sem_up(m_lock);
        CLOG_WARN("cmd key already in flight, refused: %s", key.ToString().toUtf8().constData());
        if (CCmdTx *tx = dynamic_cast<CCmdTx *>(cmd))
            tx->FailUnsent(ERR_CMD_SEND_FAILED);
        *err = ERR_CMD_SEND_FAILED;
        return true;
    }
    const uint64_t now = plat_mono_ms();
    m_cmds[key] = Sent{job, now, ++m_seq, !quiet, periodic};
    if (!quiet) {
        ++m_addrs_cnt[key.addr];
        ++m_cnt_sent;
        m_by_age.emplace_back(now, key);
    }
    EX_ASSERT(m_cnt_sent <= MAX_SENT_NUM_FLOW_CTRL);
    EX_ASSERT(m_addrs_cnt.size() <= m_cmds.size());
    const bool freed = UsePromiseNoLock(job, key.addr);
    CheckCountsNoLock();
    if (freed)
        WakeRefusedNoLock();
    sem_up(m_lock);
    *err = 0;
    return true;
}

bool CCmdsSent::Admit(CCmd *cmd, CJob *job, uint16_t *err, CSem *wake)
{
    if (!Register(cmd, job, err, wake))
        return false;
    if (*err != 0)
        return true;
    // Registered first, so that a reply racing the return of the send finds its key.
    const CmdKey key = cmd->GetKeyLocked();
    uint16_t e = cmd->Exec();
    if (e != 0)
        Remove(key);
    *err = e;
    return true;
}

void CCmdsSent::CheckCountsNoLock() const
{
    // A slot released twice, or never, would shrink or widen the window for good: better stop.
    // Keys are ordered by address first, so each address's keys lie together.
    size_t addrs = 0;
    int counted = 0;
    for (auto it = m_cmds.begin(); it != m_cmds.end();) {
        dev_addr_dev *const addr = it->first.addr;
        int keys = 0;
        for (; it != m_cmds.end() && it->first.addr == addr; ++it)
            keys += it->second.counted ? 1 : 0;
        const auto cnt = m_addrs_cnt.find(addr);
        if (keys == 0) {
            EX_ASSERT(cnt == m_addrs_cnt.end());
            continue;
        }
        EX_ASSERT(cnt != m_addrs_cnt.end() && cnt->second == keys);
        counted += keys;
        ++addrs;
    }
    EX_ASSERT(m_cnt_sent == counted);
    EX_ASSERT(addrs == m_addrs_cnt.size());
    CheckPromisesNoLock();
}

void CCmdsSent::ReleaseAddrNoLock(dev_addr_dev *addr)
{
    auto it = m_addrs_cnt.find(addr);
    if (it == m_addrs_cnt.end())
        return;
    --m_cnt_sent;
    if (--it->second <= 0)
        m_addrs_cnt.erase(it);
}

void CCmdsSent::Remove(const CmdKey &key)
{
    sem_down(m_lock);
    auto it = m_cmds.find(key);
    if (it != m_cmds.end()) {
        if (it->second.counted)
            ReleaseAddrNoLock(key.addr);
        m_cmds.erase(it);
        CheckCountsNoLock();
        WakeRefusedNoLock();
    }
    sem_up(m_lock);
}

bool CCmdsSent::Park(CJob *job, dev_addr_dev *addr, CSem *wake, uint64_t waiting_ms)
{
    EX_ASSERT(job != nullptr && wake != nullptr);
    sem_down(m_lock);
    SweepQuietNoLock();
    const bool park = m_refused_of.find(job) == m_refused_of.end() && m_quiet.find(addr) == m_quiet.end() &&
                      IsRefusedNoLock(addr, job);
    if (park) {
        // Its command is queued right after: it has waited for nothing yet, or is a press's.
        QueueRefusedNoLock(job, addr, wake, true, waiting_ms);
    }
    sem_up(m_lock);
    if (park)
        OnParkedUnlocked(job);
    return park;
}

void CCmdsSent::Unpark(CJob *job)
{
    sem_down(m_lock);
    auto at = m_refused_of.find(job);
    if (at != m_refused_of.end() && at->second->parked) {
        EraseRefusedNoLock(at->second);
        WakeRefusedNoLock();
        CheckCountsNoLock();
    }
    sem_up(m_lock);
}

void CCmdsSent::Withdraw(CJob *job)
{
    sem_down(m_lock);
    DropRefusedNoLock(job);
    WakeRefusedNoLock();
    sem_up(m_lock);
}

void CCmdsSent::ReleaseKept(CJob *job)
{
    sem_down(m_lock);
    if (UnkeepAllNoLock(job))
        WakeRefusedNoLock();
    CheckCountsNoLock();
    sem_up(m_lock);
}

void CCmdsSent::DropRefusedNoLock(CJob *job)
{
    auto at = m_refused_of.find(job);
    if (at != m_refused_of.end())
        EraseRefusedNoLock(at->second);
}

void CCmdsSent::WakeRefusedNoLock()
{
    // What the window will hold once every job already woken has come back for its slot. Waking
    // only the jobs a slot is there for keeps the others asleep: with 30 stations, a freed slot
    // would otherwise wake 29 threads to be refused again.
    int cnt = m_cnt_sent + m_promised;
    if (m_waiting_addrs.empty() || cnt >= MAX_SENT_NUM_FLOW_CTRL)
        return;
    std::vector<dev_addr_dev *> busy;
    busy.reserve(m_addrs_cnt.size() + m_promised_addrs.size() + MAX_SENT_NUM_FLOW_CTRL);
    for (const auto &a : m_addrs_cnt)
        busy.push_back(a.first);
    auto is_busy = [&busy](dev_addr_dev *addr) {
        for (dev_addr_dev *b : busy) {
            if (b == addr)
                return true;
        }
        return false;
    };
    for (const auto &a : m_promised_addrs) {
        if (!is_busy(a.first))
            busy.push_back(a.first);
    }
    // With every address slot taken only jobs for those addresses fit: none waits for one, so
    // the queue need not be walked (with hundreds of stations, once per freed slot).
    auto any_fits = [&] {
        if (int(busy.size()) < MAX_SENT_ADDR_FLOW_CTRL)
            return true;
        for (dev_addr_dev *b : busy) {
            if (m_waiting_addrs.find(b) != m_waiting_addrs.end())
                return true;
        }
        for (dev_addr_dev *q : m_quiet) {
            if (m_waiting_addrs.find(q) != m_waiting_addrs.end())
                return true;
        }
        return false;
    };
    for (auto it = m_refused.begin(); it != m_refused.end() && cnt < MAX_SENT_NUM_FLOW_CTRL && any_fits(); ++it) {
        Refused &r = *it;
        if (r.woken)
            continue;
        const bool quiet = m_quiet.find(r.addr) != m_quiet.end();
        const bool known = is_busy(r.addr);
        if (!quiet && !known && int(busy.size()) >= MAX_SENT_ADDR_FLOW_CTRL)
            continue;
        SetWokenNoLock(r, true);
        sem_up(r.wake);
        ++cnt;
        if (!known)
            busy.push_back(r.addr);
    }
}

void CCmdsSent::RemoveJob(CJob *job)
{
    sem_down(m_lock);
    for (auto it = m_cmds.begin(); it != m_cmds.end();) {
        if (it->second.job == job) {
            if (it->second.counted)
                ReleaseAddrNoLock(it->first.addr);
            it = m_cmds.erase(it);
        } else {
            ++it;
        }
    }
    DropRefusedNoLock(job);
    UnkeepAllNoLock(job);
    CheckCountsNoLock();
    WakeRefusedNoLock();
    // A reply taken out just before may still be on its way into the job, which its owner is about
    // to free.
    bool told = false;
    while (m_dispatching.find(job) != m_dispatching.end()) {
        sem_up(m_lock);
        if (!told) {
            OnRemoveJobWaits(job);
            told = true;
        }
        ex_sleep_ms(kDispatchPollMs);
        sem_down(m_lock);
    }
    sem_up(m_lock);
}

void CCmdsSent::Dispatch(const CmdKey &key, const cmd_t *resp, bool overtime)
{
    sem_down(m_lock);
    if (!overtime) {
        // Any reply, a stray one included, shows the entry answers again: what it is sent next
        // counts in the window once more.
        m_heard_ms[key.addr] = plat_mono_ms();
        m_quiet.erase(key.addr);
    }
    SweepQuietNoLock();
    auto it = m_cmds.find(key);
    if (it == m_cmds.end()) {
        sem_up(m_lock);
        return;
    }
    CJob *job = it->second.job;
    EX_ASSERT(job != nullptr);
    const bool counted = it->second.counted;
    const uint64_t seq = it->second.seq;
    const uint64_t since = it->second.since_ms;
    m_cmds.erase(it);
    if (counted)
        ReleaseAddrNoLock(key.addr);
    // Its time-out came with nothing heard from the entry since it was sent (a poll's time-out is
    // no longer than the quiet time, so the sweep may never see it): the entry is not answering,
    // and what it holds or is sent next loads nothing until it answers again.
    if (overtime) {
        const auto heard = m_heard_ms.find(key.addr);
        if (heard == m_heard_ms.end() || heard->second < since) {
            m_quiet.insert(key.addr);
            UncountNoLock(key.addr, UINT64_MAX);
        }
    }
    // A transfer asks for its next chunk while it handles the reply to the last: the slot waits
    // for that request, unless a refused job has waited a whole retry period already, so that
    // jobs that ask again after every reply cannot keep the window from the others for long. A
    // request that had left the window frees no slot to keep.
    const bool keep = counted && !overtime && !QueueWaitedLongNoLock();
    if (keep)
        KeepNoLock(job, key.addr);
    else
        WakeRefusedNoLock();
    // After the slot is kept, so that the places passed over go to the refused jobs.
    if (!overtime)
        PassOverNoLock(key.addr, seq);
    CheckCountsNoLock();
    ++m_dispatching[job];
    sem_up(m_lock);
    OnDispatchUnlocked(job);

    bool queued = false;
    if (overtime)
        job->OnOvertime(key);
    else
        queued = job->OnResp(key, resp);

    sem_down(m_lock);
    auto d = m_dispatching.find(job);
    if (d != m_dispatching.end() && --d->second <= 0)
        m_dispatching.erase(d);
    // A job removed meanwhile has had this slot taken back already: nothing keeps a slot anew.
    if (keep) {
        SettleKeptNoLock(job, key.addr, queued);
        CheckCountsNoLock();
    }
    sem_up(m_lock);
}

bool CCmdsSent::UncountNoLock(dev_addr_dev *addr, uint64_t before_seq)
{
    bool freed = false;
    CmdKey first;
    first.addr = addr;
    first.code = INT_MIN;
    for (auto a = m_cmds.lower_bound(first); a != m_cmds.end() && a->first.addr == addr; ++a) {
        if (a->second.counted && a->second.seq < before_seq) {
            a->second.counted = false;
            ReleaseAddrNoLock(addr);
            freed = true;
        }
    }
    return freed;
}

void CCmdsSent::PassOverNoLock(dev_addr_dev *addr, uint64_t seq)
{
    if (UncountNoLock(addr, seq))
        WakeRefusedNoLock();
}

void CCmdsSent::SweepQuietNoLock()
{
    const uint64_t now = plat_mono_ms();
    const uint64_t quiet_ms = m_quiet_ms.load();
    bool freed = false;
    while (!m_by_age.empty() && now - m_by_age.front().first >= quiet_ms) {
        const uint64_t since = m_by_age.front().first;
        const CmdKey key = m_by_age.front().second;
        m_by_age.pop_front();
        auto it = m_cmds.find(key);
        if (it == m_cmds.end() || !it->second.counted || it->second.since_ms != since)
            continue;  // ended, out of the window already, or registered anew
        // Lost, as a rule (dropped by a station that answers others again, or by one that answers
        // nothing): it waits for its reply or its time-out outside the window.
        it->second.counted = false;
        ReleaseAddrNoLock(key.addr);
        freed = true;
        auto heard = m_heard_ms.find(key.addr);
        if (heard != m_heard_ms.end() && heard->second >= since)
            continue;
        // Nothing heard from the entry since: it is not answering, and the rest of its requests go
        // out of the window with this one.
        m_quiet.insert(key.addr);
        UncountNoLock(key.addr, UINT64_MAX);
    }
    if (freed) {
        CheckCountsNoLock();
        WakeRefusedNoLock();
    }
}

void CCmdsSent::OnResp(const cmd_t *resp)
{
    if (resp != nullptr)
        Dispatch(key_of(resp), resp, false);
}

void CCmdsSent::OnOvertime(const cmd_t *req)
{
    if (req != nullptr)
        Dispatch(key_of(req), nullptr, true);
}

int CCmdsSent::GetSentCnt()
{
    sem_down(m_lock);
    int n = m_cnt_sent;
    sem_up(m_lock);
    return n;
}

int CCmdsSent::GetBusyAddrCnt()
{
    sem_down(m_lock);
    int n = int(m_addrs_cnt.size());
    sem_up(m_lock);
    return n;
}

int CCmdsSent::GetAddrCnt(dev_addr_dev *addr)
{
    sem_down(m_lock);
    auto it = m_addrs_cnt.find(addr);
    int n = it == m_addrs_cnt.end() ? 0 : it->second;
    sem_up(m_lock);
    return n;
}

int CCmdsSent::GetRefusedCnt()
{
    sem_down(m_lock);
    int n = int(m_refused.size());
    sem_up(m_lock);
    return n;
}

int CCmdsSent::GetPromisedCnt()
{
    sem_down(m_lock);
    int n = m_promised;
    sem_up(m_lock);
    return n;
}

int CCmdsSent::GetKeptCnt(CJob *job)
{
    sem_down(m_lock);
    int n = KeptOfNoLock(job, nullptr);
    sem_up(m_lock);
    return n;
}

bool CCmdsSent::IsQuiet(dev_addr_dev *addr)
{
    sem_down(m_lock);
    SweepQuietNoLock();
    const bool quiet = m_quiet.find(addr) != m_quiet.end();
    sem_up(m_lock);
    return quiet;
}

uint64_t CCmdsSent::GetHeardMs(dev_addr_dev *addr)
{
    sem_down(m_lock);
    auto it = m_heard_ms.find(addr);
    const uint64_t ms = it == m_heard_ms.end() ? 0 : it->second;
    sem_up(m_lock);
    return ms;
}

std::vector<CCmdsSent::InFlight> CCmdsSent::GetInFlight()
{
    std::vector<InFlight> out;
    sem_down(m_lock);
    SweepQuietNoLock();
    const uint64_t now = plat_mono_ms();
    for (const auto &c : m_cmds)
        out.push_back(InFlight{c.first, c.second.job->GetName(), now - c.second.since_ms, c.second.counted});
    sem_up(m_lock);
    return out;
}

bool CCmdsSent::IsRegistered(const CmdKey &key)
{
    sem_down(m_lock);
    bool found = m_cmds.find(key) != m_cmds.end();
    sem_up(m_lock);
    return found;
}
