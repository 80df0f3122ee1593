// Sequences of the array SIP survey and the single-station measurement over stations they share that
// went wrong once, each checked after every step against what each measurement's own runs produced
// (the model of sip_own_sequences.h): the table the generator (test_sip_ownership.cpp) grows.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;
using namespace sip_seq::rows;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Every sequence found before, and those of the rules' own cases: the first common run of a centre,
// refusals, restarts with either dialog first, starts the station took unseen, stations left out,
// runs ended with the dialog closed, stops cancelled, the page set up, surveys entered before their
// stations answered, starts that empty the stations, runs that give the very values again, starts
// without GPS time, blocks polled after a start taken unseen. The sequences of lists in other
// orders and stations out of reach are test_sip_ownership_reach.cpp's.
TEST(SipOwnership, SequencesFoundBeforeKeepEachMeasurementsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_rows";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());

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
        // A press that starts nothing (refused everywhere, unanswered everywhere, or cancelled before
        // every station was asked) leaves the run before whole: then "Get results", a restart.
        {{ip(Array, IpFull), ip(Array, IpRefuseAll), get(Array), ip(Dax, IpFull), ip(Dax, IpRefuseAll)}, 57, 0},
        {{ip(Array, IpEndsClosed), ip(Array, IpCancelledAsking), get(Array), restart(Array, RestartIdle, Array, false)},
         58, 0},
        {{ip(Dax, IpFull), ip(Dax, IpCancelledAsking), ip(Array, IpUnanswered), params(), get(Dax), get(Array)}, 59,
         0x3F},
        // A start the stations took unseen, whose blocks the dialog's polls fetched before their
        // parameters were read again: those blocks are nobody's, never the run before's.
        {{ip(Array, IpFull), ip(Array, IpUnansweredPolled), params(), get(Array)}, 67, 0},
        {{ip(Array, IpRunsOn), ip(Array, IpUnansweredPolled), ip(Dax, IpFull), get(Array)}, 68, 0},
    };
    RunAll(seq, runs);
}

}  // namespace
