// The program-wide registry of requests in flight (sent to an instrument, not yet answered or timed
// out). It admits requests under the flow control that keeps the instruments and the radio from
// being flooded (at most 6 in flight, at most 3 device-address entries busy, an entry already busy
// may take more), remembers which job sent each request so that the command layer's reply and
// time-out routines of code 0 hand the outcome back to that job, and tells the periodic polling
// whether it may queue more work.
//
// A request that gets no reply was lost (dropped by a station that stopped answering, for a while
// or for good, or one it does not answer), and loads nothing, yet it would hold its place in the
// window until its time-out (60 s as a rule): three such requests keep every other station, its
// poll included, waiting for a minute. So a request leaves the window once its station has answered
// a request sent after it, or once it has gone CMDS_SENT_QUIET_MS unanswered. It stays registered,
// and its reply or time-out still reaches its job as before: only the admission of others changes.
// When nothing at all was heard from its address entry since it was sent, the entry is taken as not
// answering: the rest of its requests leave the window too, and what it is sent next does not
// count, until a reply comes from it again.
//
// Locking: the registry's lock is always taken alone, never together with a job's or a command's
// lock. Admit reads the command's key before locking and sends after unlocking; the reply and
// time-out routines unlock before they call the job; jobs unregister keys only after releasing
// their own lock.
#ifndef VEXA_CORE_CMDS_SENT_H
#define VEXA_CORE_CMDS_SENT_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <QString>

#include "core/cmd.h"

struct CSem;
struct cmd_t;
struct dev_addr_dev;
class CJob;

enum : int {
    MAX_SENT_NUM_FLOW_CTRL = 6,   // requests in flight, over every station
    MAX_SENT_ADDR_FLOW_CTRL = 3,  // device-address entries with requests in flight
    // Of those, the entries the periodic polls may hold while a press works: one stays the press's.
    MAX_SENT_ADDR_PERIODIC_IN_PRESS = MAX_SENT_ADDR_FLOW_CTRL - 1,
    // A refused job's send thread is woken when a freed slot admits it, and offers its command
    // again after this at the latest (a parked job waits for the slot alone: see Park). A reply
    // keeps its slot for its job only while no refused job has waited this long.
    CMDS_SENT_RETRY_MS = 20,
    // A request unanswered this long leaves the window (see above): above the round trip of a
    // reply over the radio, and no shorter than the poll's own reply time-out.
    CMDS_SENT_QUIET_MS = 5000,
};

class CCmdsSent {
public:
    // The program's registry, made on first use and never destroyed. The first call registers the
    // reply and time-out routines of code 0 with the command layer, so it must come after every
    // code-specific response routine (the main window's constructor, before any job sends).
    static CCmdsSent *Instance();

    // A registry of its own that the command layer does not feed: for tests, which then hand it
    // replies and time-outs themselves. Jobs bound to it (CJob's last constructor argument) send
    // through it.
    CCmdsSent();
    virtual ~CCmdsSent();
    CCmdsSent(const CCmdsSent &) = delete;
    CCmdsSent &operator=(const CCmdsSent &) = delete;

    // False while 3 address entries are busy, or while 6 requests are in flight, counting the
    // slots promised to woken jobs and kept for jobs' next requests as busy. The requests and slots
    // of own (when given) are left out: what own holds comes back to own's queue, so a job that
    // fills the window itself may still queue behind its own requests. GUI thread.
    bool CanSendMore(CJob *own = nullptr);

    // Called by a job's send thread only, holding no job or command lock. Refused by the flow
    // control: returns false with *err = 0 and the job tries again later; with a wake semaphore the
    // job also joins the queue of refused jobs (once; its place is the age of the request it
    // offers, CCmd::GetWaitingSinceMs, so the request that has waited longest goes first whichever
    // job holds it) and the semaphore is raised when a freed slot admits it (see Withdraw). Otherwise the request is
    // registered for the job and then sent (without the registry's lock, so that a reply racing the
    // return of the send already finds its key); returns true with *err = the send's result. A
    // failed send is unregistered again. A key that is still registered is refused as a failed send
    // (ERR_CMD_SEND_FAILED, the command ends in its send-failed state) and never counted: replacing
    // the other entry would strand its count and shrink the window for good.
    bool Admit(CCmd *cmd, CJob *job, uint16_t *err, CSem *wake = nullptr);
    // Admit without the send: an admitted request is registered (*err = 0) and the caller sends it
    // and, when its send fails, removes its key. The key still registered is refused as in Admit.
    // While a press works (PressBegin), the periodic polls (CCmd::IsPeriodic) hold at most
    // MAX_SENT_ADDR_PERIODIC_IN_PRESS stations' places: a periodic request for another station
    // than those is put off (false, *err = 0, *put_off set when given) without joining the queue
    // of refused jobs (and any promise of the job goes back), and its job offers it again a retry
    // period later. Stations that stop answering in the middle of a press would otherwise hold,
    // with their polls, every place of the window for a poll's time-out in front of the press; one
    // place always stays the press's, and the poll of the stations it is not sending to goes on.
    bool Register(CCmd *cmd, CJob *job, uint16_t *err, CSem *wake = nullptr, bool *put_off = nullptr);
    // For a job whose send thread sleeps with nothing queued, before a command is queued for addr:
    // when the window would refuse that command now, the job joins the queue of refused jobs
    // (parked) and wake is raised when a freed slot admits it, so that the thread wakes once, for
    // a slot, instead of once to be refused and again for the slot. True when parked; false (and
    // nothing changed) when the window admits it or the job is queued already. Every change that
    // can admit a queued job raises the wake of the first one it admits, so a parked job needs no
    // periodic retry: its wait ends with the first freed slot that admits it in queue order, and
    // every request in flight ends with its reply or its time-out. waiting_ms is the age the
    // command about to be queued will have (CCmd::GetWaitingSinceMs), which places the job.
    bool Park(CJob *job, dev_addr_dev *addr, CSem *wake, uint64_t waiting_ms);
    // Takes the job's parked place (and any slot promised to it) back, if the job is still parked:
    // the command it was parked for is gone, or was never queued. A place its send thread has
    // taken over by offering a command stays.
    void Unpark(CJob *job);
    // Takes the job out of the queue of refused jobs: its send thread no longer offers the command
    // it was refused (cleared, or the thread ends). A job woken for a slot that leaves without
    // taking it passes the slot on.
    void Withdraw(CJob *job);
    // An operator's press begins or ends, anywhere in the program (CPress): while one works,
    // Register puts off the periodic polls beyond MAX_SENT_ADDR_PERIODIC_IN_PRESS stations'
    // places. Any thread.
    static void PressBegin();
    static void PressEnd();
    // Whether one works now (for reports).
    static bool PressWorks();
    // Since when (plat_mono_ms) presses have worked without a break; 0 while none works.
    static uint64_t PressWorksSinceMs();
    // The longest a refused job waits before it offers its command again, woken or not.
    uint32_t GetRetryMs() const { return m_retry_ms; }
    // Tests: a longer bound shows that refused jobs are woken by freed slots, not by the retry.
    void SetRetryMs(uint32_t ms) { m_retry_ms = ms; }
    // Tests: how long a request may go unanswered before it leaves the window.
    void SetQuietMs(uint32_t ms) { m_quiet_ms = ms; }

    // Gives back the slots kept for the job's next requests (see OnResp): the requests they were
    // kept for are gone. Any thread, holding no job lock.
    void ReleaseKept(CJob *job);

    // Unregisters one key, if present, and releases its address's count.
    void Remove(const CmdKey &key);
    // Unregisters every key of the job, takes it out of the queue of refused jobs and returns once
    // no reply or time-out is being handed to it, so the job may be freed afterwards. Not to be
    // called from inside that job's reply handling.
    void RemoveJob(CJob *job);

    // The routines of code 0: on "Cmd_Recv" (a reply) and "Cmd_OT_Proc" (a request that got none).
    // A key that is not registered (cleared, already ended, a stray frame) is dropped silently.
    // A reply keeps the slot it frees for its job while the job handles it: when the handling
    // queues a new request (CJob::OnResp), the slot stays kept until the job's send thread offers
    // one (or the job is refused, cleared, withdrawn or removed), so a transfer that asks for its
    // next chunk in its reply handler keeps its window instead of queueing behind every refused
    // poller. Otherwise, and for a time-out, the slot goes to the refused jobs; so does every slot
    // a reply frees while the job refused longest ago has waited a retry period or more.
    void OnResp(const cmd_t *resp);
    void OnOvertime(const cmd_t *req);

    // Under the lock; what the flow control is working from. The counts leave out the requests of
    // entries that are not answering.
    int GetSentCnt();
    int GetBusyAddrCnt();
    int GetAddrCnt(dev_addr_dev *addr);
    bool IsRegistered(const CmdKey &key);
    // Jobs in the queue of refused jobs.
    int GetRefusedCnt();
    // Slots promised to woken jobs or kept for jobs' next requests.
    int GetPromisedCnt();
    // Slots kept for the job's next requests.
    int GetKeptCnt(CJob *job);
    // The address entry is taken as not answering: its requests leave the window.
    bool IsQuiet(dev_addr_dev *addr);
    // When the last reply came from the address entry (monotonic clock; 0: none yet).
    uint64_t GetHeardMs(dev_addr_dev *addr);
    // Every registered request: for reports of what holds the window.
    struct InFlight {
        CmdKey key;
        QString job;
        uint64_t age_ms;
        bool counted;  // holds its place in the window
    };
    std::vector<InFlight> GetInFlight();

protected:
    // Test seams, empty here: a reply or time-out taken out of the registry for the job, between
    // the registry's unlock and the job's call; RemoveJob starting to wait for such a call; and a
    // job just parked. None runs with the registry's lock held.
    virtual void OnDispatchUnlocked(CJob *job) { (void)job; }
    virtual void OnRemoveJobWaits(CJob *job) { (void)job; }
    // Park has parked the job, whose caller has not queued its command yet.
    virtual void OnParkedUnlocked(CJob *job) { (void)job; }

private:
    // Under the lock.
    // The job's request for addr does not fit the window, counting the slots promised to woken
    // jobs other than this one.
    bool IsRefusedNoLock(dev_addr_dev *addr, CJob *job) const;
    void ReleaseAddrNoLock(dev_addr_dev *addr);
    // Stops the program unless the count in flight equals the keys registered, in total and for
    // every address. Every build checks it after each change.
    void CheckCountsNoLock() const;
    void Dispatch(const CmdKey &key, const cmd_t *resp, bool overtime);
    // Takes the requests unanswered for the quiet period, and every request of an entry that has
    // answered nothing since, out of the window; wakes the refused jobs the places freed admit.
    void SweepQuietNoLock();
    // Raises, in queue order (the request that has waited longest first), the wake semaphore of
    // every queued job that the slots free now admit, counting the slots already promised to jobs
    // woken before and not yet back.
    void WakeRefusedNoLock();
    void DropRefusedNoLock(CJob *job);

    // A job's send thread refused by the flow control, waiting for a slot that admits it.
    struct Refused {
        CJob *job;
        dev_addr_dev *addr;  // of the request it offers
        CSem *wake;          // the job's; raised once per promised slot
        bool woken;          // a slot is promised to it until it offers its request again
        uint64_t since_ms;   // first refused (monotonic clock)
        bool parked;         // by Park, until its send thread offers a command
        // Since when the request it offers has waited to be sent (CCmd::GetWaitingSinceMs): the
        // queue's order. A job whose queue holds a backlog (the poll of every station) would
        // otherwise get one slot per turn of the queue, like a job that asks once in a while,
        // and its last requests would wait for as many turns as it holds requests.
        uint64_t waiting_ms;
    };
    // Every change of a queued job's promise and every removal from the queue goes through these,
    // which keep the counts below.
    void SetWokenNoLock(Refused &r, bool woken);
    void EraseRefusedNoLock(std::list<Refused>::iterator it);
    // Puts the job, not queued yet, into the queue at the place of its request's age.
    void QueueRefusedNoLock(CJob *job, dev_addr_dev *addr, CSem *wake, bool parked, uint64_t waiting_ms);
    // Moves a queued job to the place of its request's age.
    void PlaceRefusedNoLock(std::list<Refused>::iterator it);

    // A slot freed by a reply and kept for the next request of the job that sent it: promised like
    // a woken job's slot (counted in m_promised and m_promised_addrs), at the reply's address.
    struct Kept {
        CJob *job;
        dev_addr_dev *addr;
        int n;
    };
    void KeepNoLock(CJob *job, dev_addr_dev *addr);
    // Gives back one kept slot of the job at addr (any address for null); false when it had none.
    bool UnkeepNoLock(CJob *job, dev_addr_dev *addr);
    // Gives back every kept slot of the job; false when it had none.
    bool UnkeepAllNoLock(CJob *job);
    int KeptOfNoLock(const CJob *job, dev_addr_dev *addr) const;  // null addr: every address
    // The job refused longest ago has waited a retry period or more.
    bool QueueWaitedLongNoLock() const;
    // After a reply's handling: keeps the slot kept for it when the handling queued a request,
    // hands it to the job's own place in the queue when the job waits there for that station, and
    // gives it back otherwise.
    void SettleKeptNoLock(CJob *job, dev_addr_dev *addr, bool queued);
    // Takes the promise (woken place or kept slot) that an admission of the job at addr uses and
    // drops its place in the queue; true when a promise went back that may admit another job.
    bool UsePromiseNoLock(CJob *job, dev_addr_dev *addr);
    void CheckPromisesNoLock() const;

    struct Sent {
        CJob *job;          // not owned
        uint64_t since_ms;  // registered (monotonic clock)
        uint64_t seq;       // order of registration
        bool counted;       // in m_addrs_cnt and m_cnt_sent
        bool periodic;      // CCmd::IsPeriodic
    };
    // While a press works: counted periodic requests hold MAX_SENT_ADDR_PERIODIC_IN_PRESS
    // stations' places, none of them addr's, so a periodic request for addr is put off.
    bool PeriodicPutOffNoLock(dev_addr_dev *addr) const;
    uint64_t m_seq = 0;
    // A reply from addr to the request registered as seq: the entry's requests registered before it
    // are passed over, and leave the window.
    void PassOverNoLock(dev_addr_dev *addr, uint64_t seq);
    // Takes the entry's counted requests registered before before_seq out of the window; whether
    // any was.
    bool UncountNoLock(dev_addr_dev *addr, uint64_t before_seq);
    std::map<CmdKey, Sent> m_cmds;
    // Every counted registration in the order made, for the sweep; an entry no longer registered,
    // or registered anew since, is passed over.
    std::deque<std::pair<uint64_t, CmdKey>> m_by_age;
    std::map<dev_addr_dev *, uint64_t> m_heard_ms;  // the last reply from each entry
    std::set<dev_addr_dev *> m_quiet;               // entries not answering
    std::atomic<uint32_t> m_quiet_ms{CMDS_SENT_QUIET_MS};
    std::map<dev_addr_dev *, int> m_addrs_cnt; // an entry goes when its count reaches 0
    int m_cnt_sent = 0;
    std::map<CJob *, int> m_dispatching;       // replies and time-outs being handed to each job
    std::list<Refused> m_refused;              // oldest request first
    std::map<CJob *, std::list<Refused>::iterator> m_refused_of;
    // Counts kept with the queue, so that neither a refusal nor a freed slot walks it: the slots
    // promised, per address too, and the jobs not yet woken per address of their request.
    int m_promised = 0;
    std::map<dev_addr_dev *, int> m_promised_addrs;
    std::map<dev_addr_dev *, int> m_waiting_addrs;
    std::vector<Kept> m_kept;  // a handful at most: a slot each
    std::atomic<uint32_t> m_retry_ms{CMDS_SENT_RETRY_MS};
    CSem *m_lock;
};

#endif
