// Sequences of the array SIP survey and the single-station measurement over stations they share that
// went wrong once, each checked after every step against what each measurement's own runs produced
// (the model of sip_own_sequences.h): the table the generator (test_sip_ownership.cpp) grows.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Every sequence found before, and those of the rules' own cases: the first common run of a centre,
// refusals, restarts with either dialog first, starts the station took unseen, stations left out,
// runs ended with the dialog closed, stops cancelled, the page set up, surveys entered before their
// stations answered, starts that empty the stations, runs that give the very values again, starts
// without GPS time, lists in other orders, first entries over part of the stations, stations out of
// reach or unticked for a start and out of reach as the centre starts again.
TEST(SipOwnership, SequencesFoundBeforeKeepEachMeasurementsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_rows";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());

    auto ip = [](Who w, int how, int refused = 0) {
        Step s;
        s.kind = IpStep;
        s.who = w;
        s.how = how;
        s.refused = refused;
        return s;
    };
    auto comm = [](Who w, Kind k, int how, uint32_t mask, bool clears = false, bool status_first = true) {
        Step s;
        s.kind = CommStep;
        s.who = w;
        s.comm = k;
        s.how = how;
        s.mask = mask;
        s.clears = clears;
        s.status_first = status_first;
        return s;
    };
    auto sel = [](Step s, uint32_t channels) {
        s.sel = channels;
        return s;
    };
    auto late = [](Step s) {
        s.late = true;
        return s;
    };
    auto restart = [](Who w, int when, Who first, bool get_results) {
        Step s;
        s.kind = RestartStep;
        s.who = w;
        s.how = when;
        s.first = first;
        s.get_results = get_results;
        return s;
    };
    auto ground_on = [&comm](Who w, uint32_t sel) {
        Step s = comm(w, Ground, CommEnds, 0x3F);
        s.sel = sel;
        s.merges = true;
        return s;
    };
    // A run that measures only the channels of mask among those it selects, over a station that
    // keeps what it held of the others.
    auto fewer = [&comm](Who w, Kind k, uint32_t mask, uint32_t sel) {
        Step s = comm(w, k, CommEnds, mask);
        s.sel = sel;
        s.merges = true;
        return s;
    };
    auto params = [] {
        Step s;
        s.kind = ParamsStep;
        return s;
    };
    auto get = [](Who w) {
        Step s;
        s.kind = GetResultsStep;
        s.who = w;
        return s;
    };
    auto page = [](Who w) {
        Step s;
        s.kind = PageStep;
        s.who = w;
        return s;
    };
    auto late_entry = [](Step s) {
        s.late_entry = true;
        return s;
    };
    auto self_check = [](bool empties) {
        Step s;
        s.kind = SelfCheckStep;
        s.empties = empties;
        return s;
    };
    auto empties = [](Step s) {
        s.empties = true;
        return s;
    };
    auto no_gps = [](Step s) {
        s.no_gps = true;
        return s;
    };
    auto new_file = [](Step s) {
        s.new_file = true;
        return s;
    };
    auto repeat = [](Step s) {
        s.repeat = true;
        return s;
    };
    // After the restart the survey is entered over the list positions of part (all when 0) of its
    // order-th list.
    auto listed = [](Step s, int order, uint32_t part) {
        s.order = order;
        s.part = part;
        return s;
    };
    // The common start is not sent to the station at list position k: unticked, or out of reach.
    auto skip = [](Step s, int how, int k) {
        s.skip = how;
        s.refused = k;
        return s;
    };
    // The stations (bits of their indexes) out of reach as the centre starts again.
    auto away = [](Step s, uint32_t stations) {
        s.away = stations;
        return s;
    };
    auto enter = [](int order, bool get_results) {
        Step s;
        s.kind = EnterStep;
        s.order = order;
        s.get_results = get_results;
        return s;
    };
    std::vector<SequenceRow> runs = {
        // The first common run of a new centre over values held from before, ending by itself.
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Dax, Volt, CommEnds, 0x3F)}, 1, 0x3F},
        // Refused and stopped common starts leave the other's values and give the starter none.
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Dax, Ground, CommStopEarly, 0x3F),
          comm(Dax, Ground, CommRefused, 0x3F)}, 2, 0},
        // Restarts while the single-station run holds a survey station, either dialog first.
        {{ip(Array, IpFull), restart(Dax, RestartMidIp, Array, false), ip(Dax, IpFull)}, 3, 0},
        {{ip(Array, IpFull), restart(Array, RestartMidIp, Dax, false)}, 4, 0},
        // "Get results" after a restart, then the other measurement takes a station.
        {{ip(Array, IpFull), restart(Array, RestartIdle, Array, true), ip(Dax, IpStopEarly)}, 5, 0},
        // A refused IP start on the shared station keeps the other's blocks.
        {{ip(Dax, IpFull), ip(Array, IpRefuseOne, 0)}, 6, 0},
        {{ip(Array, IpFull), restart(Array, RestartIdle, Dax, false), get(Array), ip(Dax, IpFull)}, 7, 0},
        // A start the station takes unseen, a station left out of a start, a stop refused.
        {{ip(Array, IpFull), ip(Dax, IpUnanswered), get(Array)}, 8, 0},
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Dax, Ground, CommUnanswered, 0x0F), get(Array)}, 9, 0x3F},
        {{ip(Array, IpFull), ip(Array, IpLeaveOut, 0), get(Array)}, 10, 0},
        // After a restart, the survey's block is its own run's, not the single-station run's.
        {{ip(Array, IpFull), ip(Dax, IpFull), restart(Array, RestartIdle, Array, true)}, 13, 0},
        // Parameters read again after a run: each keeps its blocks.
        {{ip(Array, IpFull), params(), get(Array), ip(Dax, IpFull)}, 14, 0},
        // A grounding of one channel over a station that keeps what it held of the others.
        {{ground_on(Dax, 0x04)}, 15, 0x3F},
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Array, Ground, CommStopRefused, 0x0F)}, 11, 0},
        {{ip(Dax, IpUnanswered), restart(Dax, RestartMidComm, Dax, true)}, 12, 0},
        // A self-potential run that measures two of the six channels, and a grounding that measures
        // two of the three it selects, over stations that keep the values held from before.
        {{fewer(Array, Volt, 0x03, 0x3F)}, 16, 0x3F},
        {{fewer(Dax, Ground, 0x30, 0x34)}, 17, 0x0F},
        // A run that ended while its dialog was closed keeps its values through the next start of
        // another task, whoever makes it, and loses them to the next run of its kind on a station
        // whose values were not fetched.
        {{comm(Array, Ground, CommEndsUnpolled, 0x3F), ip(Dax, IpFull), get(Array)}, 18, 0x3F},
        {{comm(Array, Volt, CommEndsUnpolled, 0x3F), ip(Array, IpFull), comm(Array, Ground, CommEnds, 0x0F),
          get(Array)},
         19, 0},
        {{comm(Dax, Ground, CommEndsUnpolled, 0x0F), comm(Array, Ground, CommStopEarly, 0x3F), get(Dax)}, 20, 0x30},
        // Stations that show a run's end a report before they store its values: the values are the
        // run's, and the other measurement's next start does not take them.
        {{late(comm(Array, Ground, CommEnds, 0x3F)), get(Array)}, 21, 0},
        {{late(comm(Array, Ground, CommEndsUnpolled, 0x3F)), comm(Dax, Ground, CommStopEarly, 0x3F), get(Array)},
         22,
         0x3F},
        // A run that cleared the values held before and stores one channel after its end, unpolled:
        // the centre, which saw the station drop the old value, fetches the new one for that run
        // before the other measurement's start.
        {{ip(Array, IpFull), late(sel(comm(Array, Ground, CommEndsUnpolled, 0x0F, true), 0x34)),
          comm(Dax, Ground, CommEnds, 0x3F)},
         23,
         0x0F},
        // The other measurement's start refused with its refusal after the operator gave up on it,
        // over a run still acquiring: read again, the station reports the very run the start that
        // it acknowledged began, and that measurement takes it back; the one that was refused
        // takes nothing.
        {{ip(Array, IpRunsOn), ip(Dax, IpRefusedLate), params(), get(Array), get(Dax)}, 24, 0},
        {{ip(Dax, IpRunsOn), ip(Array, IpRefusedLate), params(), get(Dax), get(Array)}, 25, 0},
        // A run the station took unanswered, or one begun before the last start of its measurement
        // there, is not taken back.
        {{ip(Array, IpRunsOn), ip(Array, IpUnanswered), params(), get(Array)}, 26, 0},
        {{ip(Array, IpRunsOn), ip(Array, IpRefusedLate), params(), get(Array)}, 27, 0},
        // A run ended with its dialog closed, its last blocks unfetched: the other measurement's
        // start, a ground start or the run's own "Get results" leaves it every block it made.
        {{ip(Array, IpEndsClosed), ip(Dax, IpFull), get(Array)}, 28, 0},
        {{ip(Dax, IpEndsClosed), ip(Array, IpFull), get(Dax)}, 29, 0},
        {{ip(Array, IpEndsClosed), comm(Dax, Ground, CommEnds, 0x3F), get(Array)}, 30, 0},
        {{ip(Array, IpEndsClosed), ip(Dax, IpRefuseAll), get(Array)}, 31, 0},
        {{params(), ip(Dax, IpEndsClosed), ip(Array, IpUnanswered), get(Dax), ip(Dax, IpUnanswered)}, 32, 0x3F},
        // A stop whose wait the operator cancelled: refused after that, the run goes on and its
        // values are its own, over values held before that the centre had or had not seen; taken
        // after that, the run measured nothing.
        {{comm(Array, Ground, CommStopCancelledRefused, 0x3F)}, 33, 0x3F},
        {{comm(Dax, Volt, CommEnds, 0x3F), comm(Dax, Volt, CommStopCancelledRefused, 0x3F)}, 34, 0},
        {{comm(Array, Ground, CommEnds, 0x3F), comm(Array, Ground, CommStopCancelled, 0x3F)}, 35, 0x3F},
        // The page set up for the next run after a run ended leaves the run its values, rows and
        // file; a survey entered after a restart before its stations answered takes its run back
        // with that run's block.
        {{ip(Array, IpFull), page(Array), ip(Dax, IpFull), page(Dax), get(Array)}, 36, 0},
        {{comm(Dax, Ground, CommEnds, 0x3F), page(Dax), page(Array)}, 37, 0x3F},
        {{ip(Array, IpFull), late_entry(restart(Array, RestartIdle, Array, true))}, 38, 0},
        {{ip(Array, IpFull), late_entry(restart(Array, RestartIdle, Array, false)), page(Array)}, 39, 0},
        // A run ended with its dialog closed, its last blocks unfetched, then a restart (the dialogs
        // reopened over idle stations resume nothing) or a start the centre never saw answered and
        // the parameters read again: a start on the shared station that empties or replaces its
        // blocks, before the survey's "Get results", leaves the survey every block of its run.
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Dax, false), self_check(true), get(Array)}, 40, 0},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Dax, false), ip(Dax, IpFull), get(Array)}, 41, 0},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Array, false),
          empties(comm(Dax, Ground, CommEnds, 0x3F)), get(Array)},
         42, 0},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Array, false),
          empties(comm(Array, Ground, CommEnds, 0x3F)), get(Array)},
         43, 0},
        {{ip(Array, IpEndsClosed), ip(Dax, IpRefusedLate), params(), self_check(true), get(Array)}, 44, 0},
        {{ip(Array, IpEndsClosed), ip(Dax, IpRefusedLate), params(), empties(comm(Dax, Ground, CommEnds, 0x3F)),
          get(Array)},
         45, 0},
        // Yesterday's survey on the stations: the single-station run's start after the restart sets
        // the survey's blocks on the shared station aside for it.
        {{ip(Dax, IpFull), get(Array), self_check(false)}, 46, 0x3F},
        // The survey started again with the very block of the run before (no GPS time, the same
        // file): the run before's blocks, fetched and set aside at that start, are never its own.
        {{params(), ip(Array, IpStopEarly), get(Array)}, 47, 0x30},
        {{ip(Array, IpEndsClosed), restart(Array, RestartIdle, Array, false), ip(Array, IpStopEarly), get(Array)},
         48, 0},
        // A start that empties the station after the survey fetched its blocks, the parameters read
        // again: "Get results" keeps what the survey had.
        {{ip(Array, IpFull), self_check(true), params(), get(Array)}, 49, 0},
        // Drawn before: more runs set aside on one station than one.
        {{ip(Dax, IpEndsClosed), ip(Dax, IpFull), params(),
          [&] {
              Step s = comm(Array, Volt, CommStopCancelledRefused, 0x30, false, false);
              s.sel = 0x07;
              s.run_ms = 445;
              return s;
          }(),
          ip(Array, IpFull, 2), late_entry(restart(Array, RestartIdle, Array, false))},
         1000355, 0x30},
        {{late_entry(restart(Array, RestartIdle, Dax, false)), ip(Dax, IpUnanswered), params(), get(Dax)}, 1100040,
         0x0F},
        // Common runs that give the very values the stations hold again: the survey's again, the
        // single-station one's after the survey's, over values fetched before or held from before.
        {{comm(Array, Ground, CommEnds, 0x3F), repeat(comm(Array, Ground, CommEnds, 0x3F)),
          repeat(comm(Dax, Ground, CommEnds, 0x3F))},
         50, 0},
        {{repeat(comm(Array, Ground, CommEnds, 0x3F)), repeat(comm(Dax, Volt, CommEnds, 0x3F))}, 51, 0x3F},
        {{repeat(late(comm(Array, Ground, CommEnds, 0x3F))), repeat(sel(comm(Dax, Ground, CommEnds, 0x0F, true), 0x0F))},
         52, 0x3F},
        // Without GPS time the station that refused the latest start holds the run before under one
        // start time: after a restart the survey resumes the run the others are running, whichever
        // comes first in the list, and a first entry over that station alone is chosen again once the
        // others are ticked.
        {{no_gps(new_file(ip(Array, IpFull))), no_gps(new_file(ip(Array, IpRefuseOneRunsOn, 1))),
          listed(restart(Array, RestartIdle, Array, false), 3, 0)},
         53, 0},
        {{no_gps(new_file(ip(Array, IpFull))), no_gps(new_file(ip(Array, IpRefuseOneRunsOn, 1))),
          listed(restart(Array, RestartIdle, Dax, true), 0, 0x2), enter(3, false), get(Array)},
         54, 0},
        {{new_file(ip(Array, IpFull)), new_file(ip(Array, IpRefuseOneRunsOn, 1)),
          listed(restart(Array, RestartIdle, Array, true), 0, 0x2), enter(5, true)},
         55, 0},
        // The same run again without GPS time and under the same file: one run to the centre.
        {{no_gps(ip(Array, IpFull)), no_gps(ip(Array, IpRefuseOneRunsOn, 0)), listed(restart(Array, RestartIdle, Dax, false), 4, 0),
          get(Array)},
         56, 0},
        // A press that starts nothing (refused everywhere, unanswered everywhere, or cancelled before
        // every station was asked) leaves the run before whole: then "Get results", a restart.
        {{ip(Array, IpFull), ip(Array, IpRefuseAll), get(Array), ip(Dax, IpFull), ip(Dax, IpRefuseAll)}, 57, 0},
        {{ip(Array, IpEndsClosed), ip(Array, IpCancelledAsking), get(Array), restart(Array, RestartIdle, Array, false)},
         58, 0},
        {{ip(Dax, IpFull), ip(Dax, IpCancelledAsking), ip(Array, IpUnanswered), params(), get(Dax), get(Array)}, 59,
         0x3F},
        // A common run not sent to one station (out of reach, unticked) shows none of that station's
        // values of the run before; the IP run leaving out one out of reach.
        {{comm(Array, Ground, CommEnds, 0x3F), skip(comm(Array, Ground, CommEnds, 0x3F), SkipAway, 0), get(Array)}, 60,
         0},
        {{comm(Array, Volt, CommEnds, 0x3F), skip(comm(Array, Volt, CommEnds, 0x3F), SkipUnticked, 2),
          skip(comm(Array, Ground, CommEnds, 0x0F), SkipAway, 1)},
         61, 0x3F},
        {{ip(Array, IpFull), skip(ip(Array, IpLeaveOut, 1), SkipAway, 1), get(Array)}, 62, 0},
        // Restarted without GPS time while the stations running the later run are out of reach: the
        // survey takes the run the station it reaches holds, and the run the others are running once
        // they are back; from either dialog first, resuming or "Get results", entered over two.
        {{no_gps(new_file(ip(Array, IpFull))), no_gps(new_file(ip(Array, IpRefuseOneRunsOn, 1))),
          away(restart(Array, RestartIdle, Array, true), 0x6)},
         63, 0},
        {{no_gps(new_file(ip(Array, IpFull))), no_gps(new_file(ip(Array, IpRefuseOneRunsOn, 1))),
          away(restart(Array, RestartIdle, Dax, false), 0x2), get(Array)},
         64, 0},
        {{no_gps(new_file(ip(Array, IpFull))), no_gps(new_file(ip(Array, IpRefuseOneRunsOn, 1))),
          away(listed(late_entry(restart(Array, RestartIdle, Array, true)), 0, 0x3), 0x1)},
         65, 0},
        // The single-station run held by its station out of reach at the restart.
        {{no_gps(new_file(ip(Dax, IpFull))), away(restart(Dax, RestartMidIp, Dax, false), 0x4), get(Dax)}, 66, 0},
    };
    RunAll(seq, runs);
}

}  // namespace
