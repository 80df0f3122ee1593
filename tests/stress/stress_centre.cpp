// A long run of the core against a field of simulated stations on loopback, for the sanitizers to
// watch: the 1 s poll, requests of several jobs in flight, and the operator's presses as the dialogs
// run them (switches of method, the SIP and CSAMT measurements' parameters, starts and stops, the
// ground-resistance and self-potential starts, single stations' starts, stops of every task) and a
// monitor stream, while stations answer late, fall silent, drop their connections and change the
// methods they offer. The operator cancels some waits. At the end every fault is lifted and the
// program checks that every request it queued ended exactly once, that every poll ended, and that
// the registry of requests in flight holds nothing. All along it measures how long each station
// that answers goes without a poll queued (or, while another global job holds a command for it and
// so keeps the tick from polling it, without a reply), leaving out the time the operator's presses
// were in flight, which hold the poll back by design; a gap of more than 10 s outside presses (a
// poll hold that outlives its press, a poll that never comes back) is a violation, told with the
// stations and the requests that held the window then.
//
// A silent station is an instrument that hangs for a few seconds: its connection stays up and
// delivers what it is sent, and it answers all of it once it comes back (or nothing, when its
// connection closes meanwhile). An instrument answers every request it takes in; a station that
// answered again after losing requests over a live connection would not be one.
//
//   stress_centre [--minutes M | --seconds S] [--stations N] [--seed X]
//
// Prints one line a minute (requests, ended, RSS) and a summary; exits 1 on a violation. Run through
// scripts/stress.sh, which builds the flavour asked for.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx.h"
#include "core/cmd_tx_get_info.h"
#include "core/cmds_sent.h"
#include "core/enter_mode.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/poll_info.h"
#include "core/press.h"
#include "core/station/dev.h"
#include "core/station/dev_mgr.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "link/cutils.h"
#include "link/dev_addr.h"
#include "link/sock.h"
#include "platform/plat_clock.h"
#include "sim/sim_acq.h"
#include "sim/sim_info.h"
#include "sim/sim_instrument.h"
#include "tmp_path.h"

namespace {

constexpr uint8_t kCodeEcho = 20;    // answered at once (or late, under a delay)
constexpr uint8_t kCodeSilent = 21;  // never answered: ends by its time-out
// A station that answers answers every request it takes in, so a request it never answers is the
// rare one (a code its software lacks): enough of them to end by their time-outs all run long. At
// one a second they held, each for seconds, about as many station places of the window as it has.
constexpr int kSilentOneIn = 400;
constexpr uint32_t kShortTimeoutMs = 3000;
constexpr int kWorkers = 4;
constexpr int kWorkerQueue = 12;
constexpr uint64_t kFeedMs = 25;  // about 40 requests a second at most
constexpr uint64_t kTickMs = 1000;
constexpr uint64_t kChaosMs = 400;
constexpr int kMaxSilent = 3;
// Longer than any request's time-out (60 s), so that everything left in flight has ended.
constexpr int kDrainSeconds = 75;
// A station that answers should be polled again within this, counting only the time no press of
// the operator's was in flight: a press keeps the poll to one place of the window for as long as it
// lasts, so a gap may hold any press's length on top of it.
constexpr uint64_t kMaxPollGapMs = 10000;
// The until-busy or until-idle polls after a press's requests.
constexpr int kPressPolls = 4;

// A request with a time-out short enough to end many times a minute.
class StressCmd : public CCmdTx {
public:
    StressCmd(const QString &target, dev_addr_dev *addr, uint8_t code)
        : CCmdTx(target, addr, code, QStringLiteral("stress"))
    {
    }
    uint32_t GetTimeoutMs() const override { return kShortTimeoutMs; }
};

// Counts the ends of the requests the run queued and of the polls, each tracked by itself from just
// before it is queued: each must end exactly once.
class Tracker : public CItfCmdInfo {
public:
    void Add(const CCmdPtr &cmd) { Track(cmd, false); }
    void AddPoll(const CCmdPtr &cmd) { Track(cmd, true); }
    void OnCmdFinished(CCmd *cmd, bool) override
    {
        std::lock_guard<std::mutex> l(m_mu);
        auto it = m_pending.find(cmd);
        if (it != m_pending.end()) {
            ++(it->second.poll ? m_polls_ended : m_ended);
            // Kept a while (the request alive, so its address is not reused), so that a second end of
            // the same request is seen as one.
            m_done.emplace(cmd, std::move(it->second));
            m_pending.erase(it);
            return;
        }
        if (m_done.count(cmd) || m_old_done.count(cmd))
            ++m_twice;
        else
            ++m_unknown;
    }
    // Called now and then by the driver: frees what ended two periods ago, outside the lock (a
    // command's destructor must not run under the sink's lock, nor under the command's own).
    void Age()
    {
        std::unordered_map<CCmd *, Entry> old;
        {
            std::lock_guard<std::mutex> l(m_mu);
            old.swap(m_old_done);
            m_old_done.swap(m_done);
        }
    }

    uint64_t queued() { std::lock_guard<std::mutex> l(m_mu); return m_queued; }
    uint64_t ended() { std::lock_guard<std::mutex> l(m_mu); return m_ended; }
    uint64_t twice() { std::lock_guard<std::mutex> l(m_mu); return m_twice; }
    uint64_t unknown() { std::lock_guard<std::mutex> l(m_mu); return m_unknown; }
    size_t pending() { std::lock_guard<std::mutex> l(m_mu); return m_pending.size(); }
    uint64_t polls_queued() { std::lock_guard<std::mutex> l(m_mu); return m_polls_queued; }
    uint64_t polls_ended() { std::lock_guard<std::mutex> l(m_mu); return m_polls_ended; }

private:
    struct Entry {
        CCmdPtr cmd;
        bool poll;
    };
    void Track(const CCmdPtr &cmd, bool poll)
    {
        std::lock_guard<std::mutex> l(m_mu);
        m_pending.emplace(cmd.get(), Entry{cmd, poll});
        ++(poll ? m_polls_queued : m_queued);
    }

    std::mutex m_mu;
    std::unordered_map<CCmd *, Entry> m_pending, m_done, m_old_done;
    uint64_t m_queued = 0, m_ended = 0, m_twice = 0, m_unknown = 0, m_polls_queued = 0, m_polls_ended = 0;
};

struct Station {
    explicit Station(int n) : name("stress-" + std::to_string(n)), inst(name), acq(inst)
    {
        inst.set_handler(kCodeEcho, [](const sim::Request &, sim::Reply &) {});
        inst.set_handler(kCodeSilent, [](const sim::Request &, sim::Reply &r) { r.action = sim::Reply::Action::Drop; });
        acq.set_start_task(CMD_CODE_SIP_START, sim::kTaskAcq);
        SetMasks(3, 0x0F);
        inst.start();
    }
    void SetMasks(uint32_t boards, uint32_t methods)
    {
        sim::CfgBlock c;
        c.board_mask = boards;
        c.method_mask = methods;
        sim::InfoReply base;
        base.blocks[sim::kInfoTagCfg] = c.bytes();
        acq.set_info(base);
    }
    // Late by delay_ms, or silent (replies held) until the faults are lifted.
    void Faults(int delay_ms, bool silent)
    {
        sim::Faults f;
        f.delay_ms = delay_ms;
        f.hold = silent;
        inst.set_faults(f);
        if (!silent)
            inst.release();
    }
    bool Connect() { return socket_connect_dev("127.0.0.1", inst.port(), name.c_str()) != nullptr; }

    std::string name;
    sim::Instrument inst;
    sim::AcqStation acq;
    bool Answers() const { return reconnect_at == 0 && !silent; }

    uint64_t reconnect_at = 0;  // closed: connect again then (0: connected)
    uint64_t fault_until = 0;   // late or silent until then (0: neither)
    bool silent = false;
    // The last poll queued for it, or the moment it began to answer again when that came later.
    uint64_t polled_at = 0;
    // Its last reply while a global job other than the poll held a command for it, which keeps the
    // tick from polling it: that job serves it then (an acquisition's reads, the wait for its
    // task's end, a monitor stream).
    uint64_t served_at = 0;
    bool served_told = false;
    bool gap_told = false;
};

uint64_t RssKb()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long size = 0, rss = 0;
    const int n = std::fscanf(f, "%lu %lu", &size, &rss);
    std::fclose(f);
    return n == 2 ? uint64_t(rss) * uint64_t(sysconf(_SC_PAGESIZE)) / 1024u : 0;
}

class Run;

// The operator in front of the progress window: the main window's timer goes on ticking while a
// wait shows itself, and now and then the operator presses Cancel.
class Operator : public CWaitWatch {
public:
    explicit Operator(Run *run) : m_run(run) {}
    bool OnWaitTick(const WaitWhat &, uint64_t elapsed_ms) override;
    void OnWaitEnd() override { m_cancel_after = 0; }

private:
    Run *m_run;
    uint64_t m_cancel_after = 0;
};

class Run {
public:
    Run(int stations, uint64_t seconds, uint32_t seed)
        : m_seconds(seconds), m_rng(seed), m_op(this)
    {
        for (int i = 0; i < stations; ++i)
            m_sts.push_back(std::make_unique<Station>(i));
        for (int i = 0; i < kWorkers; ++i) {
            m_workers.push_back(std::make_unique<CJob>(QStringLiteral("stress %1").arg(i), nullptr, 100));
            m_workers.back()->Start(false);
        }
        m_enter = std::make_unique<CJob>(QStringLiteral("stress enter"), nullptr, 100);
        m_enter->Start(false);
    }
    ~Run()
    {
        for (auto &w : m_workers)
            w->ClearCmds();
        m_enter->ClearCmds();
    }

    bool Start()
    {
        const uint64_t now = plat_mono_ms();
        for (auto &st : m_sts) {
            m_by_name[st->name] = st.get();
            st->polled_at = now;
            if (!st->Connect()) {
                std::fprintf(stderr, "stress: %s not connected\n", st->name.c_str());
                return false;
            }
            m_mgr.AddDev(QString::fromStdString(st->name));
        }
        return true;
    }

    // The whole run; the number of violations.
    int Go()
    {
        wait_watch_set(&m_op);
        const uint64_t t0 = plat_mono_ms();
        m_next_tick = t0;
        m_next_chaos = t0;
        uint64_t next_minute = t0 + 60000;
        uint64_t next_age = t0 + 30000;
        int minute = 0;
        while (plat_mono_ms() - t0 < m_seconds * 1000) {
            Background();
            Act();
            const uint64_t now = plat_mono_ms();
            if (now >= next_age) {
                m_tracker.Age();
                next_age = now + 30000;
            }
            if (now >= next_minute) {
                ++minute;
                Report(minute);
                next_minute += 60000;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        wait_watch_set(nullptr);
        if (plat_mono_ms() + 1000 >= next_minute)
            Report(minute + 1);
        return Drain();
    }

    // What runs whatever the operator waits for: the 1 s poll, the stations' faults and the
    // requests of the worker jobs.
    void Background()
    {
        const uint64_t now = plat_mono_ms();
        if (m_last_background != 0)
            m_longest_stall = std::max(m_longest_stall, now - m_last_background);
        m_last_background = now;
        if (now >= m_next_tick) {
            // For a gap's report: how many polls and requests ended around it, and which ticks
            // found the window full of other jobs' requests (such a tick queues no poll).
            m_ticks.push_back(Tick{now, m_tracker.polls_ended(), m_tracker.ended(),
                                   CCmdsSent::Instance()->CanSendMore(g_job_get_info)});
            while (m_ticks.size() > kMaxPollGapMs / kTickMs + 2)
                m_ticks.pop_front();
            PollDevInfo(&m_mgr, CCmdsSent::Instance(), g_job_get_info, &m_tracker, now, [this, now](const CCmdPtr &cmd) {
                m_tracker.AddPoll(cmd);
                auto it = m_by_name.find(cmd->GetTargetName().toStdString());
                if (it != m_by_name.end())
                    it->second->polled_at = now;
            });
            m_next_tick += kTickMs;
            if (m_next_tick < now)
                m_next_tick = now + kTickMs;
        }
        if (!m_draining)
            CheckPollGaps(now);
        if (now >= m_next_chaos && !m_draining) {
            Chaos(now);
            m_next_chaos = now + kChaosMs;
        }
        if (!m_draining)
            Feed();
    }

    bool ShouldCancel(uint64_t elapsed_ms, uint64_t *cancel_after)
    {
        Background();
        if (*cancel_after == 0)
            *cancel_after = Pick(2) == 0 ? 50 + uint64_t(Pick(2000)) : UINT64_MAX;
        if (elapsed_ms >= *cancel_after) {
            ++m_cancels;
            return true;
        }
        return false;
    }

    uint64_t LongestPollGap() const { return m_longest_gap; }

private:
    int Pick(int n) { return int(m_rng() % uint32_t(n)); }

    // While it lives, an operator's press of the driver is in flight (press false: not a press).
    class PressSpan {
    public:
        PressSpan(Run *run, bool press) : m_run(press ? run : nullptr)
        {
            if (m_run)
                m_run->m_press_began = plat_mono_ms();
        }
        ~PressSpan()
        {
            if (!m_run)
                return;
            m_run->m_presses.push_back({m_run->m_press_began, plat_mono_ms()});
            m_run->m_press_began = 0;
            // A gap longer than the run's longest press and the bound together is told before
            // presses this old matter to it.
            while (m_run->m_presses.size() > 4096)
                m_run->m_presses.pop_front();
        }
        PressSpan(const PressSpan &) = delete;
        PressSpan &operator=(const PressSpan &) = delete;

    private:
        Run *m_run;
    };

    // How much of [from, to] the operator's presses were in flight.
    uint64_t PressTimeIn(uint64_t from, uint64_t to) const
    {
        uint64_t in = 0;
        auto add = [&](uint64_t b, uint64_t e) {
            b = std::max(b, from);
            e = std::min(e, to);
            if (e > b)
                in += e - b;
        };
        // Newest first: the presses are kept in the order they ended, and one ended before from
        // leaves every older one out too.
        for (auto p = m_presses.rbegin(); p != m_presses.rend() && p->second > from; ++p)
            add(p->first, p->second);
        if (m_press_began != 0)
            add(m_press_began, to);
        return in;
    }

    // How long each answering station has gone without a poll queued, outside the operator's
    // presses; a gap past the bound is told once, with what could have held the poll back.
    void CheckPollGaps(uint64_t now)
    {
        for (auto &st : m_sts) {
            if (!st->Answers())
                continue;
            const uint64_t unpolled = now - st->polled_at;
            m_longest_unpolled = std::max(m_longest_unpolled, unpolled);
            if (unpolled > 2 * kTickMs) {
                const CDevPtr dev = Dev(*st);
                if (dev && dev->GetAddr() && IsDevBusyInJobs(dev->m_name) &&
                    !g_job_get_info->HasCmdOfDev(QString::fromStdString(st->name)))
                    st->served_at = std::max(st->served_at, CCmdsSent::Instance()->GetHeardMs(dev->GetAddr()));
            }
            if (unpolled > kMaxPollGapMs && !st->served_told && st->served_at > st->polled_at) {
                // Told once, so that what serves a station that long can be looked at.
                st->served_told = true;
                std::printf("served: %s unpolled for %llu ms, served by%s\n", st->name.c_str(),
                            (unsigned long long)unpolled, HeldBy(*st).c_str());
            } else if (unpolled <= kMaxPollGapMs) {
                st->served_told = false;
            }
            const uint64_t since = std::max(st->polled_at, std::min(st->served_at, now));
            const uint64_t whole = now - since;
            m_longest_whole_gap = std::max(m_longest_whole_gap, whole);
            const uint64_t gap = whole - PressTimeIn(since, now);
            m_longest_gap = std::max(m_longest_gap, gap);
            if (gap <= kMaxPollGapMs) {
                st->gap_told = false;
                continue;
            }
            if (st->gap_told)
                continue;
            st->gap_told = true;
            ++m_gaps_over;
            const CDevPtr dev = Dev(*st);
            CCmdsSent *reg = CCmdsSent::Instance();
            std::printf("poll gap: %s unpolled for %llu ms outside presses (%llu ms in all) while it answers; online %d, busy in jobs %d, polls "
                        "missed %d, window open to the poll %d (%d sent, %d stations, %d promised, %d refused), "
                        "a press works %d, longest stall of the driver %llu ms\n",
                        st->name.c_str(), (unsigned long long)gap, (unsigned long long)whole,
                        dev && dev->IsOnline() ? 1 : 0,
                        dev && IsDevBusyInJobs(dev->m_name) ? 1 : 0, dev ? dev->GetPollMissed() : -1,
                        reg->CanSendMore(g_job_get_info) ? 1 : 0, reg->GetSentCnt(), reg->GetBusyAddrCnt(),
                        reg->GetPromisedCnt(), reg->GetRefusedCnt(),
                        CCmdsSent::PressWorks() ? 1 : 0, (unsigned long long)m_longest_stall);
            // A poll that waits behind as many polls as there are stations, while few end, waits for
            // the window's throughput; one that waits while many end waits for its turn.
            {
                const Tick *first = nullptr;
                int shut = 0, ticks = 0;
                for (const Tick &t : m_ticks) {
                    if (now - t.at > kMaxPollGapMs)
                        continue;
                    first = first ? first : &t;
                    ++ticks;
                    shut += t.open ? 0 : 1;
                }
                std::printf("  last 10 s: %llu polls and %llu other requests ended, %d of %d ticks shut; get info "
                            "holds %zu\n",
                            (unsigned long long)(first ? m_tracker.polls_ended() - first->polls_ended : 0),
                            (unsigned long long)(first ? m_tracker.ended() - first->ended : 0), shut, ticks,
                            g_job_get_info->GetCmdCodes().size());
            }
            std::string busy;
            for (auto &b : m_sts) {
                const CDevPtr bd = Dev(*b);
                const int n = bd && bd->GetAddr() ? reg->GetAddrCnt(bd->GetAddr()) : 0;
                if (n > 0)
                    busy += " " + b->name + "x" + std::to_string(n) + (b->silent ? "(silent)" : b->fault_until ? "(late)" : b->reconnect_at ? "(closed)" : "");
            }
            std::printf("  busy stations:%s\n", busy.c_str());
            // The global jobs that hold a command for it, which keeps its poll from being queued (its
            // own queued poll included).
            const std::string held = HeldBy(*st);
            if (!held.empty())
                std::printf("  held by:%s\n", held.c_str());
            // What holds the window: each request in flight, with its job and how long it has waited
            // ("out" when its station is taken as not answering and it no longer holds a place).
            for (const CCmdsSent::InFlight &f : reg->GetInFlight()) {
                std::printf("    %s code %d from %s for %llu ms%s\n", f.key.addr ? f.key.addr->name : "?", f.key.code,
                            f.job.toUtf8().constData(), (unsigned long long)f.age_ms, f.counted ? "" : " (out)");
            }
            std::fflush(stdout);
        }
    }
    // The global jobs that hold a command for the station, and its monitor stream.
    std::string HeldBy(const Station &st)
    {
        std::string held;
        for (CJob *job : g_vt_jobs) {
            if (job && job->HasCmdOfDev(QString::fromStdString(st.name)))
                held += " \"" + job->GetName().toStdString() + "\"";
        }
        if (m_monitor && m_monitor->GetDev() && m_monitor->GetDev()->m_name == st.name)
            held += " (its monitor stream)";
        return held;
    }
    Station &AnySt() { return *m_sts[size_t(Pick(int(m_sts.size())))]; }
    CDevPtr Dev(const Station &st) { return m_mgr.FindDev(QString::fromStdString(st.name)); }

    void Chaos(uint64_t now)
    {
        for (auto &st : m_sts) {
            if (st->reconnect_at != 0 && now >= st->reconnect_at) {
                st->reconnect_at = st->Connect() ? 0 : now + 1000;
                if (st->Answers())
                    st->polled_at = now;
                ++m_reconnects;
            }
        }
        int silent = 0;
        for (auto &st : m_sts) {
            if (st->fault_until != 0 && now >= st->fault_until) {
                st->Faults(0, false);
                st->fault_until = 0;
                if (st->silent && st->reconnect_at == 0)
                    st->polled_at = now;
                st->silent = false;
            }
            silent += st->silent;
        }
        // Faults last a few seconds each; at most as many silent stations at a time as the window
        // has station places, each holding one until its requests are taken for lost.
        Station &st = AnySt();
        const uint64_t lasts = 2000 + uint64_t(Pick(8000));
        switch (Pick(8)) {
        case 0:
        case 1:
        case 6:
            if (st.fault_until == 0) {
                st.Faults(Pick(1500), false);
                st.fault_until = now + lasts;
                ++m_delays;
            }
            break;
        case 2:
            if (st.fault_until == 0 && silent < kMaxSilent) {
                st.Faults(0, true);
                st.fault_until = now + lasts;
                st.silent = true;
                ++m_silences;
            }
            break;
        case 3:
            if (st.reconnect_at == 0) {
                st.inst.close_connections();
                st.reconnect_at = now + 500 + uint64_t(Pick(3000));
                ++m_closes;
            }
            break;
        case 4: {
            // Other boards and methods, read by the centre at its next get info of the
            // configuration: the station's objects are rebuilt under whatever is in flight.
            st.SetMasks(1u + uint32_t(Pick(3)), 1u + uint32_t(Pick(15)));
            const CDevPtr dev = Dev(st);
            if (dev && dev->GetAddr()) {
                auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
                cmd->SetParamS8(GET_INFO_TAG_CFG, int8_t(GET_INFO_FLAG_ASK));
                cmd->SetParamS8(GET_INFO_TAG_STATUS, int8_t(GET_INFO_FLAG_ASK));
                Queue(*m_workers[size_t(Pick(kWorkers))], cmd);
                ++m_mask_changes;
            }
            break;
        }
        case 5:
            if (Pick(3) == 0) {
                m_workers[size_t(Pick(kWorkers))]->ClearCmds();
                ++m_clears;
            } else {
                m_workers[size_t(Pick(kWorkers))]->RemoveCmdsOfDev(QString::fromStdString(st.name));
            }
            break;
        default:  // a quiet turn
            break;
        }
    }

    void Queue(CJob &job, const CCmdPtr &cmd)
    {
        cmd->SetItfCmdInfo(&m_tracker);
        m_tracker.Add(cmd);
        job.AddCmd(cmd, true);
    }

    // A request now and then to one worker, up to its queue's bound: enough to keep requests of
    // several jobs in flight and refused, not so many that the window never frees for the poll.
    void Feed()
    {
        const uint64_t now = plat_mono_ms();
        if (now < m_next_feed)
            return;
        m_next_feed = now + kFeedMs;
        CJob &w = *m_workers[size_t(Pick(kWorkers))];
        w.Lock();
        const int n = w.GetCmdCnt();
        w.Unlock();
        Station &st = AnySt();
        const CDevPtr dev = Dev(st);
        dev_addr_dev *addr = dev ? dev->GetAddr() : nullptr;
        if (n >= kWorkerQueue || !addr)
            return;
        const uint8_t code = Pick(kSilentOneIn) == 0 ? kCodeSilent : kCodeEcho;
        Queue(w, std::make_shared<StressCmd>(QString::fromStdString(st.name), addr, code));
    }

    // The polls after a press's start: the dialogs' period, fewer of them, so that a minute holds
    // many presses.
    static AcqRunOpts StartOpts() { return AcqRunOpts::Start(GEO_MEAS_IDLE_POLL_MS, kPressPolls); }

    std::vector<CDevPtr> SomeDevs(int max)
    {
        std::vector<CDevPtr> devs;
        const int n = 1 + Pick(max);
        for (int i = 0; i < n; ++i) {
            const CDevPtr dev = Dev(AnySt());
            if (dev && std::find(devs.begin(), devs.end(), dev) == devs.end())
                devs.push_back(dev);
        }
        return devs;
    }

    // One operator's action every few seconds, on this thread, waiting as the dialogs do.
    void Act()
    {
        const uint64_t now = plat_mono_ms();
        if (m_monitor && now >= m_monitor_until) {
            m_monitor->StopMonitorRaw();
            m_monitor.reset();
        }
        if (now < m_next_act || m_draining)
            return;
        m_next_act = now + 500 + uint64_t(Pick(1500));
        // Every operator's action but a monitor stream is a press, run as the dialogs and the main
        // window run it; the operator cancels its waits at drawn moments (Operator). The driver
        // itself notes when its presses are in flight, so that a hold the centre leaves behind
        // after one counts as outside it.
        const int action = Pick(6);
        PressSpan span(this, action != 4);  // 4: the monitor stream (default)
        switch (action) {
        case 0: {
            // A switch of method. SIP and CSAMT entries load their measurement, which drops the
            // objects it held.
            const int method = Pick(4);
            CGeoMeas *meas = method == GEO_SIP ? static_cast<CGeoMeas *>(&m_sip)
                           : method == GEO_CSAMT ? static_cast<CGeoMeas *>(&m_csamt) : nullptr;
            SwitchDevsToMode(SomeDevs(5), method, false, meas, m_enter.get(), true);
            ++m_entries;
            break;
        }
        case 5: {
            // The measurements' presses over their active stations.
            switch (Pick(9)) {
            case 0: (Pick(2) == 0 ? static_cast<CGeoMeas &>(m_sip) : m_csamt).GetParamAll(Pick(2) == 0); break;
            case 1: (Pick(2) == 0 ? static_cast<CGeoMeas &>(m_sip) : m_csamt).SetParamAll(Pick(2) == 0); break;
            case 2:
            case 3:
                // The SIP dialogs' start, or the CSAMT dialog's.
                if (Pick(2) == 0)
                    SipRunStart(m_sip, SipStartKind::Sip, StartOpts());
                else
                    m_csamt.StartAll(StartOpts());
                ++m_method_starts;
                break;
            case 4:
            case 5:
                SipRunStart(m_sip, Pick(2) == 0 ? SipStartKind::GroundRes : SipStartKind::SelfPotential, StartOpts());
                ++m_comm_starts;
                break;
            case 6:
                SipRunStop(m_sip, AcqRunOpts::Stop(GEO_MEAS_IDLE_POLL_MS, kPressPolls));
                ++m_stops;
                break;
            case 7: {
                // The CSAMT dialog's stop: the stop, then the last blocks, one press.
                std::vector<CDevPtr> devs;
                for (const CGeoAcqPtr &acq : m_csamt.GetActiveGeoAcqs())
                    devs.push_back(acq->GetDev());
                const CPress press;
                const AcqRunReport r = AcqStop(devs, AcqRunOpts::Stop(GEO_MEAS_IDLE_POLL_MS, kPressPolls));
                if (!r.Cancelled() && !press.Cancelled())
                    m_csamt.FetchAfterStop(nullptr);
                ++m_stops;
                break;
            }
            default: (Pick(2) == 0 ? static_cast<CGeoMeas &>(m_sip) : m_csamt).ClearGeoAcqs(); break;
            }
            ++m_meas_steps;
            break;
        }
        case 1: {
            // A single station's start, after what it holds is fetched (the self-check's and KEL's
            // presses).
            const CDevPtr dev = Dev(AnySt());
            CGeoAcqPtr acq = dev ? dev->GetGeoAcqCurrent() : nullptr;
            if (dev && !acq)
                acq = dev->GetGeoAcq(Pick(4));
            if (acq) {
                AcqStartAfterFetch(
                    *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->Start(false, queued); }, StartOpts());
                ++m_starts;
            }
            break;
        }
        case 2:
            AcqStop(SomeDevs(6), AcqRunOpts::Stop(GEO_MEAS_IDLE_POLL_MS, kPressPolls));
            ++m_stops;
            break;
        case 3:
            StopDevTasks(SomeDevs(4));
            ++m_stop_alls;
            break;
        default:
            // One stream at a time: every stream writes the one spool.
            for (int tries = 0; tries < 10 && !m_monitor; ++tries) {
                const CDevPtr dev = Dev(AnySt());
                CGeoAcqPtr acq = dev ? dev->GetGeoAcqCurrent() : nullptr;
                if (dev && !acq)
                    acq = dev->GetGeoAcq(Pick(4));
                if (acq && acq->GetBoard()) {
                    acq->StartMonitorRaw(true);
                    m_monitor = acq;
                    m_monitor_until = now + 2000 + uint64_t(Pick(6000));
                    ++m_monitors;
                }
            }
            break;
        }
    }

    void Report(int minute)
    {
        // The stations' records of what they received would otherwise grow all run long.
        for (auto &st : m_sts)
            st->inst.clear_record();
        CCmdsSent *reg = CCmdsSent::Instance();
        std::printf("minute %d: requests %llu ended %llu polls %llu/%llu rss %llu kB; window %d sent, %d stations, "
                    "%d promised, %d refused; longest poll gap %llu ms\n",
                    minute, (unsigned long long)m_tracker.queued(), (unsigned long long)m_tracker.ended(),
                    (unsigned long long)m_tracker.polls_ended(), (unsigned long long)m_tracker.polls_queued(),
                    (unsigned long long)RssKb(), reg->GetSentCnt(), reg->GetBusyAddrCnt(), reg->GetPromisedCnt(),
                    reg->GetRefusedCnt(), (unsigned long long)m_longest_gap);
        std::fflush(stdout);
    }

    // Lifts every fault, lets everything in flight end and checks what is left.
    int Drain()
    {
        m_draining = true;
        if (m_monitor) {
            m_monitor->StopMonitorRaw();
            m_monitor.reset();
        }
        for (auto &st : m_sts) {
            st->Faults(0, false);
            st->inst.release();
            if (st->reconnect_at != 0 && st->Connect())
                st->reconnect_at = 0;
        }
        const uint64_t until = plat_mono_ms() + uint64_t(kDrainSeconds) * 1000;
        CCmdsSent *reg = CCmdsSent::Instance();
        auto settled = [&] {
            bool idle = AreGlobalJobsIdle() && m_enter->IsFinished();
            for (auto &w : m_workers)
                idle = idle && w->IsFinished();
            return idle && m_tracker.pending() == 0 && m_tracker.polls_ended() == m_tracker.polls_queued() &&
                   reg->GetSentCnt() == 0 && reg->GetPromisedCnt() == 0 && reg->GetRefusedCnt() == 0;
        };
        while (!settled() && plat_mono_ms() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));

        int bad = 0;
        auto check = [&bad](bool ok, const char *what) {
            if (!ok) {
                std::printf("VIOLATION: %s\n", what);
                ++bad;
            }
        };
        check(m_tracker.pending() == 0, "a request never ended");
        check(m_tracker.twice() == 0, "a request ended twice");
        check(m_tracker.unknown() == 0, "an end of a request nobody queued");
        check(m_tracker.polls_ended() == m_tracker.polls_queued(), "polls queued and ended differ");
        check(reg->GetSentCnt() == 0, "requests left in the registry");
        check(reg->GetPromisedCnt() == 0, "slots left promised");
        check(reg->GetRefusedCnt() == 0, "jobs left refused");
        check(AreGlobalJobsIdle(), "a global job still holds commands");
        check(!CCmdsSent::PressWorks() && !CPress::Active(), "a press's hold on the poll outlived the press");
        check(m_gaps_over == 0, "a station that answers went unpolled for more than 10 s outside presses");
        std::printf("stress: %zu stations; requests %llu, ended once %llu, twice %llu, never %zu; polls %llu "
                    "queued, %llu ended; presses: switches of method %d, measurement steps %d (method starts %d, ground and "
                    "self-potential starts %d), single-station starts %d, stops %d, stop-alls %d; monitors %d, "
                    "cancels %d, delays %d, silences %d, closes %d, reconnects %d, mask changes %d, clears %d; rss %llu kB; "
                    "longest poll gap of an answering station outside presses %llu ms (%d over 10 s; %llu ms with "
                    "presses; %llu ms counting the time other global jobs served it), longest stall of the driver %llu ms; "
                    "violations %d\n",
                    m_sts.size(), (unsigned long long)m_tracker.queued(), (unsigned long long)m_tracker.ended(),
                    (unsigned long long)m_tracker.twice(), m_tracker.pending(),
                    (unsigned long long)m_tracker.polls_queued(), (unsigned long long)m_tracker.polls_ended(),
                    m_entries, m_meas_steps, m_method_starts, m_comm_starts, m_starts, m_stops, m_stop_alls, m_monitors, m_cancels, m_delays, m_silences, m_closes, m_reconnects,
                    m_mask_changes, m_clears, (unsigned long long)RssKb(), (unsigned long long)m_longest_gap,
                    m_gaps_over, (unsigned long long)m_longest_whole_gap, (unsigned long long)m_longest_unpolled, (unsigned long long)m_longest_stall, bad);
        std::fflush(stdout);
        return bad;
    }

    const uint64_t m_seconds;
    std::mt19937 m_rng;
    Operator m_op;
    CDevMgr m_mgr;
    CGeoMeasSip m_sip;
    CGeoMeasCsamt m_csamt;
    Tracker m_tracker;
    std::vector<std::unique_ptr<Station>> m_sts;
    std::vector<std::unique_ptr<CJob>> m_workers;
    std::unique_ptr<CJob> m_enter;
    CGeoAcqPtr m_monitor;
    uint64_t m_monitor_until = 0;
    uint64_t m_next_tick = 0, m_next_chaos = 0, m_next_act = 0, m_next_feed = 0;
    bool m_draining = false;
    int m_entries = 0, m_meas_steps = 0, m_starts = 0, m_stops = 0, m_stop_alls = 0, m_monitors = 0, m_cancels = 0;
    int m_method_starts = 0, m_comm_starts = 0;
    int m_delays = 0, m_silences = 0, m_closes = 0, m_reconnects = 0, m_mask_changes = 0, m_clears = 0;
    std::unordered_map<std::string, Station *> m_by_name;
    uint64_t m_last_background = 0, m_longest_stall = 0, m_longest_gap = 0, m_longest_whole_gap = 0;
    // The driver's presses that have ended (begin, end), and the start of the one in flight (0: none).
    std::deque<std::pair<uint64_t, uint64_t>> m_presses;
    uint64_t m_press_began = 0;
    // Counting the time a global job served the station as unpolled too.
    uint64_t m_longest_unpolled = 0;
    int m_gaps_over = 0;
    struct Tick {
        uint64_t at;
        uint64_t polls_ended, ended;
        bool open;  // CanSendMore for the poll
    };
    std::deque<Tick> m_ticks;
};

bool Operator::OnWaitTick(const WaitWhat &, uint64_t elapsed_ms)
{
    return m_run->ShouldCancel(elapsed_ms, &m_cancel_after);
}

}  // namespace

int main(int argc, char **argv)
{
    uint64_t seconds = 60;
    int stations = 100;
    uint32_t seed = uint32_t(std::random_device{}());
    for (int i = 1; i < argc; ++i) {
        const char *value = i + 1 < argc ? argv[i + 1] : "0";
        if (!std::strcmp(argv[i], "--minutes"))
            seconds = std::strtoull(value, nullptr, 10) * 60, ++i;
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::strtoull(value, nullptr, 10), ++i;
        else if (!std::strcmp(argv[i], "--stations"))
            stations = std::atoi(value), ++i;
        else if (!std::strcmp(argv[i], "--seed"))
            seed = uint32_t(std::strtoul(value, nullptr, 10)), ++i;
    }
    // The raw spool and the log go to a folder of the run's own, inside the temporary folder the run
    // removes when it ends.
    std::string dir_name = tmp_folder() + "/vexa_stress_XXXXXX";
    char *dir = &dir_name[0];
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        std::perror("stress: working folder");
        return 2;
    }
    const std::string logs = std::string(dir) + "/log/";
    clog_set_dir(logs.c_str());
    clog_set_level(CLOG_LV_ERR);
    cutils_init(0);
    CCmdsSent::Instance();
    CreateGlobalJobs();
    std::printf("stress: %d stations for %llu s, seed %u, in %s\n", stations, (unsigned long long)seconds, seed, dir);
    std::fflush(stdout);
    int bad = 0;
    {
        Run run(stations, seconds, seed);
        if (!run.Start())
            return 2;
        bad = run.Go();
    }
    DeleteGlobalJobs();
    return bad == 0 ? 0 : 1;
}
