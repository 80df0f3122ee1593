#include "core/acq/acq_fetch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QStringList>

#include "core/global_jobs.h"
#include "core/job.h"
#include "core/poll_info.h"
#include "core/press.h"
#include "core/cmd_tx_get_info.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"

namespace {

// One request carries a limited run of blocks.
constexpr int kSpectRounds = 4;
// How often the wait looks at the stations: a status report that the poll brings ends a station's
// ask without any request of the press ending.
constexpr int kScanMs = 5;

enum class Step { Ask, Fetch, Done };

struct Station {
    AcqFetchItem *item = nullptr;
    CDevPtr dev;
    Step step = Step::Done;
    uint64_t reports = 0;  // the station's status reports when the press began
    uint64_t began_ms = 0;  // when the press began
    CCmdPtr ask;
    // The objects whose blocks are fetched: the start's first, then the station's others.
    std::vector<CGeoAcqPtr> objects;
    int round = 0;
    bool ret_asked = false;
    // What this round queued, and what it could not queue yet (the object's request of the same
    // kind still runs for someone else): tried again at the next look.
    std::vector<CCmdPtr> pending;
    std::vector<CGeoAcqPtr> to_queue_spect;
    bool to_queue_ret = false;
};

void End(Station &s, uint16_t outcome)
{
    s.step = Step::Done;
    s.item->outcome = outcome;
    s.pending.clear();
    s.to_queue_spect.clear();
    s.to_queue_ret = false;
}

uint64_t ReportsOf(const CDevPtr &dev)
{
    uint64_t reports = 0;
    dev->m_info->GetStatus(&reports);
    return reports;
}

// Queues what can be queued of the round; false when the object refused for another reason than a
// request of its own still running (then the station ends with that refusal).
bool QueueRound(Station &s)
{
    if (s.to_queue_ret) {
        CCmdPtr cmd;
        const uint16_t r = s.item->acq->SendGetRet(false, &cmd);
        if (r == 0 && cmd) {
            s.pending.push_back(cmd);
            s.to_queue_ret = false;
        } else if (r != ERR_CMD_TASK_ALREAY_START) {
            End(s, r != 0 ? r : uint16_t(ERR_STATE_NOT_OK));
            return false;
        }
    }
    for (auto it = s.to_queue_spect.begin(); it != s.to_queue_spect.end();) {
        CCmdPtr cmd;
        const uint16_t r = (*it)->SendGetSpect(false, &cmd);
        if (r == 0 && cmd) {
            s.pending.push_back(cmd);
            it = s.to_queue_spect.erase(it);
        } else if (r == ERR_CMD_TASK_ALREAY_START) {
            ++it;
        } else {
            End(s, r != 0 ? r : uint16_t(ERR_STATE_NOT_OK));
            return false;
        }
    }
    return true;
}

// The next round of a station that has answered: what it holds and the centre lacks. Ends the
// station when nothing is lacking (or the rounds are spent).
void BeginRound(Station &s)
{
    s.pending.clear();
    s.to_queue_ret = !s.ret_asked && s.item->acq->NeedsHeldRet();
    s.ret_asked = true;
    s.to_queue_spect.clear();
    if (s.round < kSpectRounds) {
        for (const CGeoAcqPtr &o : s.objects) {
            if (o->NeedsHeldSpect())
                s.to_queue_spect.push_back(o);
        }
    }
    ++s.round;
    if (!s.to_queue_ret && s.to_queue_spect.empty()) {
        End(s, 0);
        return;
    }
    QueueRound(s);
}

// One look at a station; true when it moved on.
bool Look(Station &s)
{
    switch (s.step) {
    case Step::Done:
        return false;
    case Step::Ask: {
        // A report the station made after the press began tells what it holds as well as the
        // answer to the press's own ask would.
        const bool fresh = ReportsOf(s.dev) > s.reports;
        if (!fresh && !s.ask->IsDone()) {
            // A poll sent before the press has gone unanswered for a whole poll time-out since: the
            // station is not answering, and its ask, queued behind that poll, would cost the press
            // a second time-out.
            const uint64_t missed = s.dev->GetPollMissedMs();
            if (missed < s.began_ms)
                return false;
            // An ask that has left is queued behind nothing: its own time-out, from its sending,
            // ends it. The station may have come back since that poll, and its answer be on its way.
            if (s.ask->WasWritten())
                return false;
            // The missed poll left a poll's time-out before its miss was seen.
            const uint64_t poll_left = missed > POLL_INFO_TIMEOUT_MS ? missed - POLL_INFO_TIMEOUT_MS : 1;
            if (!CPress::Silent(g_job_get_info->GetCmdsSent(), s.ask->GetKeyLocked().addr, poll_left,
                                POLL_INFO_TIMEOUT_MS))
                return false;
            g_job_get_info->WithdrawCmd(s.ask.get());
            CLOG_WARN("%s missed its poll during the press", s.dev->m_name.c_str());
            End(s, ERR_CMD_REQ_TIMEOUT);
            return true;
        }
        const uint16_t asked = s.ask->IsDone() ? s.ask->GetOutcome() : uint16_t(0);
        if (!s.ask->IsDone())
            g_job_get_info->WithdrawCmd(s.ask.get());
        if (!fresh && asked != 0) {
            // Unanswered, cancelled or refused, the ask tells nothing of what the station stored
            // since its last status, and a start now would take that for the new run's.
            CLOG_WARN("status of %s not known before the press: %u", s.dev->m_name.c_str(), unsigned(asked));
            End(s, asked);
            return true;
        }
        s.step = Step::Fetch;
        BeginRound(s);
        return true;
    }
    case Step::Fetch: {
        bool moved = false;
        if (!s.to_queue_ret && s.to_queue_spect.empty() && s.pending.empty())
            return false;
        if (s.to_queue_ret || !s.to_queue_spect.empty()) {
            const size_t before = s.pending.size();
            if (!QueueRound(s))
                return true;
            moved = s.pending.size() != before;
        }
        bool waiting = false;
        for (const CCmdPtr &cmd : s.pending) {
            if (cmd->IsDone())
                continue;
            waiting = true;
            // Nothing heard for a poll's time-out since a request of its own left: the station has
            // gone silent since its status, and its fetch would hold every start for the requests'
            // whole overtime.
            if (CPress::Silent(g_job_geo_acq->GetCmdsSent(), cmd->GetKeyLocked().addr, cmd->WrittenMs(),
                              POLL_INFO_TIMEOUT_MS)) {
                for (const CCmdPtr &c : s.pending)
                    g_job_geo_acq->WithdrawCmd(c.get());
                CLOG_WARN("%s went silent while what it holds was fetched", s.dev->m_name.c_str());
                End(s, ERR_CMD_REQ_TIMEOUT);
                return true;
            }
        }
        if (waiting)
            return moved;
        if (s.to_queue_ret || !s.to_queue_spect.empty())
            return moved;
        for (const CCmdPtr &cmd : s.pending) {
            const uint16_t r = cmd->GetOutcome();
            if (r != 0) {
                End(s, r);
                return true;
            }
        }
        BeginRound(s);
        return true;
    }
    }
    return false;
}

}  // namespace

bool AcqFetchHeldAll(std::vector<AcqFetchItem> *items)
{
    std::vector<Station> stations;
    stations.reserve(items->size());
    QStringList names;
    // The asks go out together, ahead of the periodic poll, which stays out of the press's way.
    const CPress press;
    for (AcqFetchItem &item : *items) {
        item.outcome = 0;
        Station s;
        s.item = &item;
        s.dev = item.acq ? item.acq->GetDev() : nullptr;
        // A ground-resistance start that names no channel sends nothing: nothing to ask either.
        if (!s.dev || !g_job_geo_acq || !g_job_get_info || (item.comm && !item.acq->CommStartSends(*item.comm))) {
            stations.push_back(s);
            continue;
        }
        s.objects.push_back(item.acq);
        for (int method = 0; method < GEO_METHOD_NUM; ++method) {
            const CGeoAcqPtr other = s.dev->GetGeoAcq(method);
            if (other && other != item.acq)
                s.objects.push_back(other);
        }
        s.reports = ReportsOf(s.dev);
        s.began_ms = plat_mono_ms();
        // The status alone, as a poll: its reply paces the station's next poll as a poll's would,
        // and a station that does not answer holds the press no longer than a poll.
        auto ask = std::make_shared<CCmdTxGetInfo>(s.dev);
        ask->SetParamS8(GET_INFO_TAG_STATUS, int8_t(GET_INFO_FLAG_ASK));
        ask->SetPoll();
        s.ask = ask;
        s.step = Step::Ask;
        names.append(QString::fromStdString(s.dev->m_name));
        stations.push_back(s);
    }
    // In "get info", whose replies may rebuild a station's objects (and drop their commands from
    // "geo acq"); as a press's, ahead of the polls queued there. A station that missed its last
    // poll is asked first: its ask's time-out, timed from its sending, then runs while the others
    // are asked, instead of after them.
    for (const bool missed : {true, false}) {
        for (const Station &s : stations) {
            if (s.ask && (s.dev->GetPollMissed() > 0) == missed)
                g_job_get_info->AddCmd(s.ask, true);
        }
    }
    auto all_done = [&stations] {
        return std::all_of(stations.begin(), stations.end(), [](const Station &s) { return s.step == Step::Done; });
    };
    if (all_done())
        return true;
    const WaitEnd end = wait_watched(
        [&](int slice_ms) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slice_ms);
            for (;;) {
                bool moved = false;
                for (Station &s : stations)
                    moved = Look(s) || moved;
                if (all_done())
                    return true;
                if (moved)
                    continue;
                if (slice_ms >= 0 && std::chrono::steady_clock::now() >= until)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(kScanMs));
            }
        },
        -1, names);
    if (end == WAIT_END_DONE)
        return true;
    // The operator cancelled: nothing the press asked for is awaited any more.
    for (Station &s : stations) {
        if (s.step == Step::Done)
            continue;
        if (s.ask)
            g_job_get_info->WithdrawCmd(s.ask.get());
        for (const CCmdPtr &cmd : s.pending)
            g_job_geo_acq->WithdrawCmd(cmd.get());
        End(s, ERR_JOB_ABORTED);
    }
    return false;
}
