// The rules of whose data a station's runs produced, each over records written as the centre would
// see them: the common results a run takes, what a get-results request asks again, and the choices
// of spectra and of the run a resume takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/acq/attribution.h"
#include "core/acq/geo_acq.h"
#include "core/cmd_catalog.h"
#include "foundation/byte_order.h"

namespace {

constexpr uint64_t kStart = 10;  // the report the start went by
constexpr float kHeld = 11.0f;   // what the station held of every channel before the start
constexpr float kNew = 220.5f;   // a value the run measured

uint32_t W(float v)
{
    return byte_order::float_bits(v);
}

// One line of what the centre saw after a ground-resistance start.
struct See {
    enum What { Run, Other, Idle, Fetch, StopAcked, StopUnsure } what;
    uint64_t report = 0;
    uint64_t ms = 0;          // statuses: asked at; unsure stops: sent before
    uint32_t held = 0x3F;     // statuses: the ground mask
    uint32_t got = 0;         // fetches
    float value = kNew;       // fetches: every channel's value
};

See Status(See::What w, uint64_t report, uint32_t held = 0x3F, uint64_t ms = 0)
{
    See s{w};
    s.report = report;
    s.held = held;
    s.ms = ms;
    return s;
}
See Fetch(uint64_t report, uint32_t got, float value)
{
    See s{See::Fetch};
    s.report = report;
    s.got = got;
    s.value = value;
    return s;
}
See Stop(bool unsure, uint64_t ms = 0)
{
    See s{unsure ? See::StopUnsure : See::StopAcked};
    s.ms = ms;
    return s;
}

AttribCommRun RunOf(uint32_t sel, uint32_t held_at_start, uint32_t seen_at_start, bool seen_running,
                    const std::vector<See> &seen)
{
    AttribCommRun run;
    run.started = true;
    run.kind = ACQ_COMM_GROUND;
    run.start_report = kStart;
    run.sel = sel;
    run.held_at_start = held_at_start;
    run.seen_at_start = seen_at_start;
    run.claimed = true;
    run.seen_running = seen_running;
    for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c)
        run.at_start[0][c] = W(kHeld);
    for (const See &s : seen) {
        AttribCommEvent e;
        e.report = s.report;
        e.ms = s.ms;
        switch (s.what) {
        case See::Run:
        case See::Other:
        case See::Idle:
            e.type = AttribCommEvent::Status;
            e.task = s.what == See::Run ? AttribCommEvent::Kind
                     : s.what == See::Other ? AttribCommEvent::Other
                                            : AttribCommEvent::Idle;
            e.held = s.held;
            break;
        case See::Fetch:
            e.type = AttribCommEvent::Fetched;
            e.got = s.got;
            for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c)
                e.values[0][c] = W(s.value);
            break;
        case See::StopAcked:
            e.type = AttribCommEvent::StopAcked;
            break;
        case See::StopUnsure:
            e.type = AttribCommEvent::StopUnsure;
            break;
        }
        run.events.push_back(e);
    }
    return run;
}

// A start takes only where the station acknowledged it; one whose answer the centre did not see
// leaves what the station measures after it to nobody. A common press that started something leaves
// every station that did not take it missing of the kind, one that was sent nothing (unticked, out
// of reach) as much as one that refused; a press that started nothing keeps the run before.
TEST(Attribution, AStartTakesOnlyWhereItWasAcknowledged)
{
    using P = AttribCommPart;
    const struct {
        AttribStart how;
        bool takes, unseen;
        P after_press, after_none;
    } rows[] = {
        {AttribStart::Acked, true, false, P::Takes, P::Keeps},
        {AttribStart::Refused, false, false, P::Misses, P::Keeps},
        {AttribStart::Unanswered, false, true, P::Misses, P::Keeps},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(AttribStartTakes(r.how), r.takes) << int(r.how);
        EXPECT_EQ(AttribStartUnseen(r.how), r.unseen) << int(r.how);
        EXPECT_EQ(AttribCommAfterStart(r.how, 2, 0), r.after_press) << int(r.how);
        // Cancelled after a start had left: an answering station runs it, unseen.
        EXPECT_EQ(AttribCommAfterStart(r.how, 0, 1), r.after_press) << int(r.how);
        EXPECT_EQ(AttribCommAfterStart(r.how, 0, 0), r.after_none) << int(r.how);
    }
}

// Each rule of the common results, over one ground-resistance run of the six channels on a station
// that held a value of its own on each (seen by the centre before the start unless said otherwise).
TEST(Attribution, ACommonRunTakesWhatTheCentreSawItProduce)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char *what;
        uint32_t sel;
        uint32_t held_at_start;
        uint32_t seen_at_start;
        bool seen_running;
        std::vector<See> seen;
        bool ended;
        uint32_t taken;
        float value;  // of every channel taken
    } rows[] = {
        {"ended by itself, the station gives the very value it held: the run's",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(12, 0x3F, kHeld)}, true, 0x3F, kHeld},
        {"the same in a newly started centre (nothing seen before the start)",
         0x3F, 0x3F, 0x00, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(12, 0x3F, kHeld)}, true, 0x3F, kHeld},
        {"ended by itself, new values",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(13, 0x3F, kNew)}, true, 0x3F, kNew},
        {"only the selected channels",
         0x0F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(12, 0x3F, kNew)}, true, 0x0F, kNew},
        {"the polls of the press saw it run; idle next",
         0x3F, 0x3F, 0x3F, true, {Status(See::Idle, 11), Fetch(11, 0x3F, kHeld)}, true, 0x3F, kHeld},
        {"statuses that predate the start tell nothing",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 9), Status(See::Idle, 11), Fetch(11, 0x3F, kHeld)}, false, 0, 0},
        {"running: a value written in place that changed is the run's",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Fetch(11, 0x01, kNew)}, false, 0x01, kNew},
        {"running: a held value unchanged is not",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Fetch(11, 0x01, kHeld)}, false, 0, 0},
        {"running: a value never seen before tells nothing",
         0x3F, 0x3F, 0x00, false, {Status(See::Run, 11), Fetch(11, 0x01, kNew)}, false, 0, 0},
        {"running: a bit that appeared after the start is the run's",
         0x3F, 0x3E, 0x3E, false, {Status(See::Run, 11), Fetch(11, 0x01, kHeld)}, false, 0x01, kHeld},
        {"a channel dropped after the start and held again is newly reported",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11, 0x3E), Status(See::Run, 12, 0x3F), Fetch(12, 0x01, kHeld)}, false, 0x01, kHeld},
        {"stopped: what it newly reported only",
         0x3F, 0x3E, 0x3E, false,
         {Status(See::Run, 11), Stop(false), Status(See::Idle, 12), Fetch(12, 0x3F, kHeld)}, false, 0x01, kHeld},
        {"another task before the end: cut short",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Status(See::Other, 12), Status(See::Idle, 13), Fetch(13, 0x3F, kHeld)}, false, 0, 0},
        {"an unanswered stop the station refused (a status asked after shows the run): it ends by itself",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Stop(true, 1000), Status(See::Run, 12, 0x3F, 1001), Status(See::Idle, 13),
          Fetch(13, 0x3F, kHeld)},
         true, 0x3F, kHeld},
        {"an unanswered stop, then idle: it may have taken it",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Stop(true, 1000), Status(See::Idle, 12, 0x3F, 1001), Fetch(12, 0x3F, kHeld)}, false, 0,
         0},
        {"an unanswered stop, a status asked before it shows idle: not an end",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Stop(true, 1000), Status(See::Idle, 12, 0x3F, 999), Fetch(12, 0x3F, kHeld)}, false, 0,
         0},
        {"values a report after idle: a changed value within the wait replaces the one fetched",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Status(See::Idle, 12), Fetch(12, 0x3F, kHeld), Fetch(13, 0x3F, kNew)}, true, 0x3F, kNew},
        {"a changed value after the wait does not",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Status(See::Idle, 12), Fetch(12, 0x3F, kHeld),
          Fetch(12 + ATTRIB_END_WAIT_REPORTS, 0x3F, kNew)},
         true, 0x3F, kHeld},
        {"the first value after the end is the run's however late it comes",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(40, 0x3F, kNew)}, true, 0x3F, kNew},
        {"fetched by a request made before the end: not after it",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(11, 0x3F, kHeld)}, true, 0, 0},
        {"running again after the end: nothing more is the run's",
         0x3F, 0x3F, 0x3F, false,
         {Status(See::Run, 11), Status(See::Idle, 12), Status(See::Other, 13), Fetch(13, 0x3F, kNew)}, true, 0, 0},
        {"a value that is no number is missing",
         0x3F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12), Fetch(12, 0x3F, nan)}, true, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        const AttribCommRun run = RunOf(r.sel, r.held_at_start, r.seen_at_start, r.seen_running, r.seen);
        EXPECT_EQ(AttribEndedByItself(AttribCommJudge(run)), r.ended);
        const AttribCommTaken taken = AttribCommOfRun(run);
        EXPECT_EQ(taken.mask, r.taken);
        for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c) {
            if ((r.taken >> c) & 1u)
                EXPECT_EQ(byte_order::bits_float(taken.values[0][c]), r.value) << "channel " << c;
        }
    }
}

// A status is placed by when its ask left the centre, whenever its reply came: the start left at
// 1000 and its acknowledgement arrived at 1050. A station acknowledged and next seen idle, its last
// task the kind's and the selected channels held, ran the start though no status showed it running.
TEST(Attribution, StatusesArePlacedByWhenTheirAsksLeft)
{
    struct Row {
        const char *what;
        bool seen_running;
        std::vector<See> seen;
        bool of_kind;  // the idle statuses show the kind's task as their last
        bool ended;
        uint32_t taken;
    } rows[] = {
        {"a poll asked before the start left, answered after it, is no end of the run the press saw going",
         true, {Status(See::Idle, 11, 0x3F, 900), Status(See::Run, 12, 0x3F, 1100), Status(See::Idle, 13, 0x3F, 1200),
                Fetch(13, 0x3F, kHeld)}, true, true, 0x3F},
        {"the press saw it run; idle in a status asked before the acknowledgement came is no end",
         true, {Status(See::Idle, 11, 0x3F, 1020), Fetch(11, 0x3F, kHeld)}, true, false, 0},
        {"acknowledged, then asked and idle with the run's record and values: it ran the start",
         false, {Status(See::Idle, 11, 0x3F, 1100), Fetch(11, 0x3F, kHeld)}, true, true, 0x3F},
        {"the same status asked before the acknowledgement came tells nothing",
         false, {Status(See::Idle, 11, 0x3F, 1040), Fetch(11, 0x3F, kHeld)}, true, false, 0},
        {"idle with another task as its last: no sign of the run",
         false, {Status(See::Idle, 11, 0x3F, 1100), Fetch(11, 0x3F, kHeld)}, false, false, 0},
        {"idle holding none of the selected channels: no sign of the run",
         false, {Status(See::Idle, 11, 0x00, 1100)}, true, false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        AttribCommRun run = RunOf(0x3F, 0x3F, 0x3F, r.seen_running, r.seen);
        run.sent_ms = 1000;
        run.acked_ms = 1050;
        for (AttribCommEvent &e : run.events)
            e.of_kind = e.type == AttribCommEvent::Status && e.task == AttribCommEvent::Idle && r.of_kind;
        EXPECT_EQ(AttribEndedByItself(AttribCommJudge(run)), r.ended);
        EXPECT_EQ(AttribCommOfRun(run).mask, r.taken);
    }
}

// What a get-results request asks for, from what the record saw: values the centre lacks, those the
// station dropped since they were fetched, those of a followed run fetched before its end, and within
// the wait after the end those fetched before the last report.
TEST(Attribution, AGetResultsRequestAsksAgainWhatThePartsNeedAnew)
{
    struct Row {
        const char *what;
        bool dropped_since;  // a look after the fetch showed channel 0 not held
        bool run_ended;      // a followed run on channels 0-3 ended at report 12
        uint64_t fetched;    // the report the fetch of channel 0 went by
        uint64_t now;        // the last report seen
        bool asks;           // channel 0 asked
    } rows[] = {
        {"held, fetched, nothing since", false, false, 5, 20, false},
        {"dropped since it was fetched", true, false, 5, 20, true},
        {"fetched before the run's end", false, true, 11, 12, true},
        {"fetched at the end, a report since: within the wait", false, true, 12, 13, true},
        {"fetched at the end, no report since", false, true, 12, 12, false},
        {"fetched at the last report of the wait", false, true, 12 + ATTRIB_END_WAIT_REPORTS, 30, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        AttribComm ev;
        AttribStatus st;
        st.held[ACQ_RET_ASK_GROUND] = 0x3F;
        st.report = 1;
        AttribSeeStatus(&ev, st);
        AcqCommRes stored;
        stored.words[ACQ_RES_GROUND_MASK] = 0x3F;
        if (r.run_ended) {
            ev.run[ACQ_COMM_GROUND] = RunOf(0x0F, 0x3F, 0x3F, false, {Status(See::Run, 11), Status(See::Idle, 12)});
            ev.run[ACQ_COMM_GROUND].start_report = 1;
        }
        const uint32_t all[ACQ_RET_ASK_NUM] = {0, 0, 0x3F};
        AttribSeeFetched(&ev, ev.seen, r.fetched, all, stored);
        if (r.dropped_since) {
            st.held[ACQ_RET_ASK_GROUND] = 0x3E;
            AttribSeeStatus(&ev, st);
        }
        st.held[ACQ_RET_ASK_GROUND] = 0x3F;
        AttribSeeStatus(&ev, st);
        ev.report = r.now;
        uint32_t ask[ACQ_RET_ASK_NUM];
        const uint32_t held[ACQ_RET_ASK_NUM] = {0, 0, 0x3F};
        const uint32_t have[ACQ_RET_ASK_NUM] = {0, 0, 0x3F};
        AttribRetAsk(ev, held, have, ask);
        EXPECT_EQ((ask[ACQ_RET_ASK_GROUND] & 1u) != 0, r.asks);
        // Never a channel the run did not ask to measure, unless dropped.
        if (!r.dropped_since)
            EXPECT_EQ(ask[ACQ_RET_ASK_GROUND] & 0x30u, 0u);
    }
}

// Through the recorders, as the acquisition object feeds them: a start sent and acknowledged, its
// statuses and fetches; the next start of the kind replaces the run, counting what the run before
// still owed as held; another task's start stops it.
TEST(Attribution, TheRecordFollowsTheStartsItWasTold)
{
    AttribComm ev;
    AttribStatus st;
    st.held[ACQ_RET_ASK_GROUND] = 0x3F;
    st.report = kStart;
    AttribSeeStatus(&ev, st);
    AcqCommRes stored;
    stored.words[ACQ_RES_GROUND_MASK] = 0x3F;
    for (int c = 0; c < ACQ_RES_VALUE_NUM; ++c)
        stored.words[ACQ_RES_GROUND + c] = W(kHeld);
    const uint32_t all[ACQ_RET_ASK_NUM] = {0, 0, 0x3F};
    AttribSeeFetched(&ev, ev.seen, kStart, all, stored);
    AttribSeeStartSent(&ev, ACQ_COMM_GROUND, 0x0F, stored);
    AttribSeeClaim(&ev, ACQ_COMM_GROUND, true, true);
    AttribSeeStartAnswered(&ev, CMD_CODE_ACQ_START_GROUND_RES, 0);
    const AttribCommRun &run = ev.run[ACQ_COMM_GROUND];
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.claimed);
    EXPECT_EQ(run.sel, 0x0Fu);
    EXPECT_EQ(run.held_at_start, 0x3Fu);
    EXPECT_EQ(run.seen_at_start, 0x3Fu) << "fetched and not dropped since";
    st.running = true;
    st.task = GEO_ACQ_TASK_GROUND_RES;
    st.report = kStart + 1;
    AttribSeeStatus(&ev, st);
    st.running = false;
    st.report = kStart + 2;
    AttribSeeStatus(&ev, st);
    EXPECT_TRUE(AttribEndedByItself(AttribCommJudge(run)));
    EXPECT_EQ(AttribCommOwed(run), 0x0Fu) << "nothing fetched since the end";
    const uint32_t two[ACQ_RET_ASK_NUM] = {0, 0, 0x03};
    AttribSeeFetched(&ev, ev.seen, kStart + 2, two, stored);
    EXPECT_EQ(AttribCommOfRun(run).mask, 0x03u) << "the very values again, after the end";
    EXPECT_EQ(AttribCommOwed(run), 0x0Cu);
    // A self-check start acknowledged: the ended run keeps its claim on what it owes.
    AttribSeeStartAnswered(&ev, CMD_CODE_ACQ_START_SELF_CHECK, 0);
    EXPECT_TRUE(AttribEndedByItself(AttribCommJudge(ev.run[ACQ_COMM_GROUND])));
    // The next ground start: the owed channels count as held before it, the run before is replaced.
    stored.words[ACQ_RES_GROUND_MASK] = 0x03;
    st.held[ACQ_RET_ASK_GROUND] = 0x03;
    st.report = kStart + 3;
    AttribSeeStatus(&ev, st);
    AttribSeeStartSent(&ev, ACQ_COMM_GROUND, 0x3F, stored);
    AttribSeeStartAnswered(&ev, CMD_CODE_ACQ_START_GROUND_RES, 0);
    EXPECT_EQ(ev.run[ACQ_COMM_GROUND].held_at_start, 0x0Fu);
    EXPECT_FALSE(ev.run[ACQ_COMM_GROUND].claimed);
    EXPECT_EQ(AttribCommOfRun(ev.run[ACQ_COMM_GROUND]).mask, 0u);
    // A stop the centre saw no answer to stops it until a status asked after shows it going.
    AttribSeeStop(&ev, 5000);
    EXPECT_TRUE(AttribCommJudge(ev.run[ACQ_COMM_GROUND]).stopped);
}

SipStationRun StationRun(int32_t start_time, const char *file, int site0 = 0, bool single = false)
{
    SipStationRun r;
    SipPubInitPrmMeas(&r.meas);
    r.meas.start_time = start_time;
    std::snprintf(r.meas.file_name, sizeof r.meas.file_name, "%s", file);
    SipPubInitPrmCh(&r.rec);
    for (int c = 0; c < MAX_CH_NUM; ++c)
        r.rec.site_no[c] = int16_t(site0 + c);
    if (single)
        SipPrmChInitSingle(true, 0.0f, r.meas.mn, &r.rec);
    return r;
}

// The run a resume takes: the one the listed stations are running, else the one they hold told by
// its records (latest start, then most stations, then the records' order); never the list's order.
TEST(Attribution, AResumeTakesTheRunTheStationsRunWhateverTheListsOrder)
{
    const SipPrmMeas old_run = StationRun(100, "OLD").meas;
    const SipPrmMeas new_run = StationRun(100, "NEW").meas;
    const SipPrmMeas later = StationRun(200, "OLD").meas;
    struct Row {
        const char *what;
        std::vector<AttribResumeCandidate> list;
        SipPrmMeas want;
    } rows[] = {
        {"no GPS time: the run the others are running, not the old one listed first",
         {{old_run, false}, {new_run, true}, {new_run, true}}, new_run},
        {"a running station beats a later start held idle", {{later, false}, {old_run, true}}, old_run},
        {"none running: the latest start", {{old_run, false}, {later, false}}, later},
        {"none running, one start time: the run most of them hold", {{old_run, false}, {new_run, false}, {new_run, false}},
         new_run},
        {"none running, one start time, as many each: the records' order", {{old_run, false}, {new_run, false}},
         AttribRunBefore(old_run, new_run) ? new_run : old_run},
        {"one station", {{old_run, false}}, old_run},
    };
    for (Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<AttribResumeCandidate> list = r.list;
        std::sort(list.begin(), list.end(), [](const AttribResumeCandidate &a, const AttribResumeCandidate &b) {
            return AttribRunBefore(a.meas, b.meas) || (!AttribRunBefore(b.meas, a.meas) && a.running < b.running);
        });
        do {
            const std::optional<size_t> at = AttribChooseResumed(list);
            ASSERT_TRUE(at.has_value());
            EXPECT_TRUE(AttribResumeTakes(r.want, list[*at].meas)) << list[*at].meas.file_name;
        } while (std::next_permutation(list.begin(), list.end(),
                                       [](const AttribResumeCandidate &a, const AttribResumeCandidate &b) {
                                           return AttribRunBefore(a.meas, b.meas) ||
                                                  (!AttribRunBefore(b.meas, a.meas) && a.running < b.running);
                                       }));
    }
    EXPECT_FALSE(AttribChooseResumed({}).has_value());
    EXPECT_FALSE(AttribRunBefore(old_run, old_run));
    EXPECT_NE(AttribRunBefore(old_run, new_run), AttribRunBefore(new_run, old_run));

    // Chosen afresh whenever the list or the stations whose records are known change, in whatever
    // order they come: a station heard late weighs as if all were heard at once.
    const uintptr_t a = 1, b = 2, c = 3;
    struct Heard {
        const char *what;
        bool chosen;
        std::vector<AttribResumeHeard> over, now;
        bool afresh;
    } heard[] = {
        {"none chosen yet", false, {}, {{a, true}}, true},
        {"the same, in another order", true, {{a, true}, {b, false}}, {{b, false}, {a, true}}, false},
        {"a station's record known late (a late reply, back in reach)", true, {{a, true}, {b, false}},
         {{a, true}, {b, true}}, true},
        {"a station's record no longer known", true, {{a, true}, {b, true}}, {{a, true}, {b, false}}, true},
        {"a station ticked later, its record not yet known", true, {{a, true}}, {{a, true}, {c, false}}, true},
        {"a station unticked", true, {{a, true}, {c, true}}, {{a, true}}, true},
        {"another station in its place", true, {{a, true}, {b, true}}, {{a, true}, {c, true}}, true},
    };
    for (const Heard &r : heard) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(AttribResumeAfresh(r.chosen, r.over, r.now), r.afresh);
    }
    // Looked at again over the same stations and records known, with the run resumed: a station seen
    // running moves it to the run they are running, never to one they merely hold; none: it stays.
    struct Again {
        const char *what;
        SipPrmMeas resumed;
        std::vector<AttribResumeCandidate> list;
        std::optional<SipPrmMeas> want;
    } again[] = {
        {"the stations seen running another run, after the old one was chosen", old_run,
         {{old_run, false}, {new_run, true}, {new_run, true}}, new_run},
        {"seen running after a choice by the records' order", old_run, {{old_run, false}, {new_run, true}}, new_run},
        {"a station of the same holds a later start: the run resumed stays", old_run,
         {{old_run, false}, {later, false}}, std::nullopt},
        {"its stations ended it and hold it; another held in the records' order before it", new_run,
         {{new_run, false}, {old_run, false}}, std::nullopt},
        {"none seen running any more, its stations gone", new_run, {{old_run, false}}, std::nullopt},
        {"it runs on beside another running run", new_run, {{later, true}, {new_run, true}}, new_run},
        {"a station seen running it", old_run, {{new_run, false}, {old_run, true}}, old_run},
        {"nothing told", old_run, {}, std::nullopt},
    };
    for (const Again &r : again) {
        SCOPED_TRACE(r.what);
        const std::optional<size_t> at = AttribChooseResumed(r.list, &r.resumed);
        ASSERT_EQ(at.has_value(), r.want.has_value());
        if (at)
            EXPECT_TRUE(AttribResumeTakes(*r.want, r.list[*at].meas)) << r.list[*at].meas.file_name;
    }
}

// Whose spectra: the claim of a station's live array, the blocks set aside at a start, the records
// that tell runs apart.
TEST(Attribution, SpectraGoToTheRunTheyWereMeasuredIn)
{
    const SipStationRun a = StationRun(100, "A");
    const SipStationRun b = StationRun(100, "B");
    const SipStationRun single = StationRun(100, "A", 0, true);
    // One run by the records: the block and the layout.
    EXPECT_TRUE(AttribSameRun(a, a));
    EXPECT_FALSE(AttribSameRun(a, b));
    SipStationRun moved = a;
    moved.rec.site_no[0] = 9;
    EXPECT_FALSE(AttribSameRun(a, moved));
    SipStationRun current = a;
    current.meas.curr_value += 1.0f;
    EXPECT_FALSE(AttribSameRun(a, current)) << "another current, the same start time and file";
    EXPECT_TRUE(AttribReportsStartedRun(a, current)) << "read again, the station reports the start's own run";
    EXPECT_FALSE(AttribReportsStartedRun(a, b));
    EXPECT_TRUE(AttribOwnKind(a.rec, false));
    EXPECT_FALSE(AttribOwnKind(a.rec, true));
    EXPECT_TRUE(AttribOwnKind(single.rec, true));

    struct Claim {
        const char *what;
        bool taken, own_kind, started_here, reports_started, reports_resumed, live;
    } claims[] = {
        {"nobody holds it, its resumed run", false, true, false, false, true, true},
        {"held by a measurement", true, true, false, false, true, false},
        {"the other's layout", false, false, false, false, true, false},
        {"another run than the one resumed", false, true, false, false, false, false},
        {"started here: the run its start began", false, true, true, true, false, true},
        {"started here: another run", false, true, true, false, true, false},
    };
    for (const Claim &c : claims)
        EXPECT_EQ(AttribClaimsLive(c.taken, c.own_kind, c.started_here, c.reports_started, c.reports_resumed), c.live)
            << c.what;

    AttribMeasRun started;
    started.started_here = true;
    started.has_started = true;
    started.started = a;
    started.started_epoch = 3;
    AttribMeasRun resuming;
    resuming.has_resumed = true;
    resuming.resumed = a.meas;
    struct Parked {
        const char *what;
        SipStationRun run;
        uint64_t epoch;
        const AttribMeasRun &m;
        bool own;
    } parked[] = {
        {"its start's run, shaped after that start", a, 3, started, true},
        {"the same block shaped before that start (no GPS time)", a, 2, started, false},
        {"another run", b, 3, started, false},
        {"resuming: the run resumed, shaped before any start was seen", a, 0, resuming, true},
        {"resuming: shaped after a start here", a, 1, resuming, false},
        {"resuming: another run", b, 0, resuming, false},
        {"the other's layout", single, 0, resuming, false},
    };
    for (const Parked &p : parked)
        EXPECT_EQ(AttribParkedIsOwn(p.run, p.epoch, p.m), p.own) << p.what;

    EXPECT_TRUE(AttribFetchesUnheld(false, true, true));
    EXPECT_FALSE(AttribFetchesUnheld(true, true, true)) << "a measurement's fetch takes it";
    EXPECT_FALSE(AttribFetchesUnheld(false, false, true)) << "parameters not known";
    EXPECT_FALSE(AttribFetchesUnheld(false, true, false)) << "the array is shaped for another run";
}

// Where the stations' records are one (no GPS time, the same file name), the centre's own record of
// the last start tells whose run a station idle on that record holds; a record that does not speak of
// the run resumed (none, another file, another start time, the other measurement) leaves the stations'
// records alone, with one rule of theirs: idle on the run while another station runs it is not it.
TEST(Attribution, TheCentresRecordOfItsLastStartTellsApartRunsOfOneRecord)
{
    const SipPrmMeas run = StationRun(26, "LINE1").meas;
    AttribStartRecord seen;
    seen.file_name = "LINE1";
    seen.start_time = 26;
    seen.answered = true;
    seen.acked = {"SIP-2", "SIP-3"};
    seen.listed = {"SIP-1", "SIP-2", "SIP-3"};
    // Answers unseen of a start that repeats the one before: a station that did not take it may
    // hold the run before on the same record.
    AttribStartRecord unseen = seen;
    unseen.answered = false;
    unseen.acked.clear();
    unseen.repeats = true;
    // Answers unseen of a start of a record of its own: a station holding it took it.
    AttribStartRecord unseen_new = unseen;
    unseen_new.repeats = false;
    // A start that concerned SIP-2 alone (a single-station press over it).
    AttribStartRecord of_another = seen;
    of_another.acked = {"SIP-2"};
    of_another.listed = {"SIP-2"};
    AttribStartRecord other_file = seen;
    other_file.file_name = "LINE2";
    AttribStartRecord other_time = seen;
    other_time.start_time = 24;
    AttribStartRecord single = seen;
    single.single = true;
    struct Row {
        const char *what;
        const AttribStartRecord *record;
        const char *station;
        bool running, others_run;
        bool takes;
    } rows[] = {
        {"named, running", &seen, "SIP-2", true, true, true},
        {"named, idle while the others run (stopped alone)", &seen, "SIP-2", false, true, true},
        {"named, every station stopped", &seen, "SIP-2", false, false, true},
        {"not named (refused, unticked, out of reach), the others running", &seen, "SIP-1", false, true, false},
        {"not named, every station stopped", &seen, "SIP-1", false, false, false},
        {"not named, yet running it", &seen, "SIP-1", true, true, false},
        {"answers unseen (killed while they came): running", &unseen, "SIP-2", true, true, true},
        {"answers unseen: idle while another runs", &unseen, "SIP-1", false, true, false},
        {"answers unseen: every station stopped, nothing tells", &unseen, "SIP-2", false, false, false},
        {"answers unseen, a record of its own: every station stopped", &unseen_new, "SIP-2", false, false, true},
        {"answers unseen, a record of its own: running", &unseen_new, "SIP-2", true, true, true},
        {"answers unseen, a record of its own: idle while another runs", &unseen_new, "SIP-1", false, true, false},
        {"not listed by a start that concerned another: every station stopped", &of_another, "SIP-1", false, false,
         true},
        {"not listed: idle while another runs", &of_another, "SIP-1", false, true, false},
        {"listed by it, not named", &of_another, "SIP-3", false, false, true},
        {"no record: idle while another runs it", nullptr, "SIP-1", false, true, false},
        {"no record: every station stopped", nullptr, "SIP-1", false, false, true},
        {"no record: running", nullptr, "SIP-1", true, true, true},
        {"of another file: the stations' records alone", &other_file, "SIP-1", false, false, true},
        {"of another start time: the stations' records alone", &other_time, "SIP-1", false, false, true},
        {"of the other measurement", &single, "SIP-1", false, false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        AttribResumeWitness w;
        w.record = r.record;
        w.station = r.station;
        w.running = r.running;
        w.others_run = r.others_run;
        EXPECT_EQ(AttribResumeTakesStation(false, run, run, w), r.takes);
        EXPECT_FALSE(AttribResumeTakesStation(false, run, StationRun(26, "LINE0").meas, w)) << "another run";
    }
    // The same evidence decides the blocks a station set aside before any start was seen here.
    AttribMeasRun resuming;
    resuming.has_resumed = true;
    resuming.resumed = run;
    resuming.witness.record = &seen;
    resuming.witness.station = "SIP-1";
    EXPECT_FALSE(AttribParkedIsOwn(StationRun(26, "LINE1"), 0, resuming)) << "not named";
    resuming.witness.station = "SIP-3";
    EXPECT_TRUE(AttribParkedIsOwn(StationRun(26, "LINE1"), 0, resuming)) << "named";

    // A station clock gone back gave the operator's last run the earlier start time: the stations the
    // record names hold it, and it comes before the latest start; so among the runs they run.
    const SipPrmMeas before = StationRun(900, "A").meas;
    const SipPrmMeas last = StationRun(300, "B").meas;
    AttribStartRecord of_last;
    of_last.file_name = "B";
    of_last.start_time = 300;
    of_last.answered = true;
    of_last.acked = {"SIP-2"};
    of_last.listed = {"SIP-1", "SIP-2"};
    struct Choice {
        const char *what;
        std::vector<AttribResumeCandidate> list;
        SipPrmMeas want;
    } choices[] = {
        {"every station stopped", {{before, false, false}, {last, false, true}, {last, false, false}}, last},
        {"a station runs the older: a running run first", {{before, true, false}, {last, false, true}}, before},
        {"both run", {{before, true, false}, {last, true, true}}, last},
        {"nobody named: the latest start", {{before, false, false}, {last, false, false}}, before},
    };
    for (Choice &c : choices) {
        SCOPED_TRACE(c.what);
        for (int turn = 0; turn < 2; ++turn) {
            const std::optional<size_t> at = AttribChooseResumed(c.list);
            ASSERT_TRUE(at.has_value());
            EXPECT_TRUE(AttribResumeTakes(c.want, c.list[*at].meas));
            std::reverse(c.list.begin(), c.list.end());
        }
    }
    EXPECT_TRUE(AttribRecordNames(&of_last, false, last, "SIP-2"));
    EXPECT_FALSE(AttribRecordNames(&of_last, false, before, "SIP-2")) << "another run";
    EXPECT_FALSE(AttribRecordNames(&of_last, true, last, "SIP-2")) << "the other measurement";
    EXPECT_FALSE(AttribRecordNames(&unseen, false, run, "SIP-2")) << "answers unseen name nobody";
    EXPECT_FALSE(AttribRecordNames(&of_another, false, run, "SIP-1")) << "not listed";

    // A start about to be sent repeats the one before only on the same measurement, file and time.
    AttribStartRecord next = seen;
    next.repeats = false;
    struct Before {
        const char *what;
        const AttribStartRecord *before;
        bool repeats;
    } befores[] = {
        {"none before", nullptr, false},
        {"the same file and start time", &seen, true},
        {"the same, its answers unseen", &unseen_new, true},
        {"another file", &other_file, false},
        {"another start time", &other_time, false},
        {"the other measurement", &single, false},
    };
    for (const Before &b : befores) {
        SCOPED_TRACE(b.what);
        const AttribStartRecord made = AttribRecordOfSending(b.before, next);
        EXPECT_EQ(made.repeats, b.repeats);
        EXPECT_FALSE(made.answered);
        EXPECT_TRUE(made.acked.empty());
        EXPECT_EQ(made.listed, next.listed);
    }

    // A start that started nothing: the record before stands; where an answer was not seen, which
    // stations took it is unknown.
    AttribStartRecord sent = unseen;
    sent.sent_ms = 5;
    EXPECT_FALSE(AttribRecordAfterNothingStarted(nullptr, sent, false).has_value()) << "refused everywhere, none before";
    const std::optional<AttribStartRecord> kept = AttribRecordAfterNothingStarted(&seen, sent, false);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->acked, seen.acked);
    EXPECT_TRUE(kept->answered);
    for (const AttribStartRecord *before : {static_cast<const AttribStartRecord *>(&seen), static_cast<const AttribStartRecord *>(nullptr)}) {
        const std::optional<AttribStartRecord> still = AttribRecordAfterNothingStarted(before, sent, true);
        ASSERT_TRUE(still.has_value());
        EXPECT_FALSE(still->answered);
        EXPECT_EQ(still->sent_ms, 5);
    }
}

}  // namespace
