// What the array SIP survey and the single-station measurement (DAX) hold of a station they share:
// generated sequences of runs of either over simulated stations, a restart of the centre over a
// running survey among them, each checked after every step against what each measurement itself
// measured; and the common-results poll after a run of fewer channels than the one before.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// The sanitizer builds run the same steps several times slower; they draw fewer sequences, the plain
// build the most.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VEXA_SIP_OWN_SANITIZED 1
#endif
#endif
#ifdef VEXA_SIP_OWN_SANITIZED
constexpr unsigned kRuns = 40;
#else
constexpr unsigned kRuns = 120;
#endif

unsigned EnvOr(const char *name, unsigned fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

Step DrawStep(std::mt19937 &rng)
{
    static const uint32_t masks[] = {0x3F, 0x0F, 0x03, 0x30};
    Step s;
    s.kind = StepKind(rng() % StepKindNum);
    s.who = Who(rng() % WhoNum);
    switch (s.kind) {
    case IpStep:
        s.how = int(rng() % IpHowNum);
        s.refused = s.who == Array ? int(rng() % kStations) : 0;
        // The single-station run has one station: leaving it out leaves no start.
        if (s.how == IpLeaveOut && s.who == Dax)
            s.how = IpRefuseOne;
        s.no_gps = rng() % 2 == 0;
        s.new_file = rng() % 2 == 0;
        break;
    case CommStep:
        s.how = int(rng() % CommHowNum);
        s.comm = Kind(rng() % KindNum);
        s.mask = masks[rng() % 4];
        s.clears = rng() % 2 == 0;
        s.status_first = rng() % 2 == 0;
        s.sel = masks[rng() % 4] | 0x04u;
        s.merges = rng() % 2 == 0;
        s.run_ms = 150 + int(rng() % 400);
        s.late = !s.merges && rng() % 2 == 0;
        s.empties = rng() % 3 == 0;
        s.repeat = rng() % 3 == 0;
        break;
    case SelfCheckStep:
        s.empties = rng() % 2 == 0;
        break;
    case RestartStep:
        s.how = int(rng() % RestartWhenNum);
        s.first = Who(rng() % WhoNum);
        s.get_results = rng() % 2 == 0;
        s.late_entry = rng() % 3 == 0;
        // The main window's list in any order; a first entry over part of the survey's stations.
        s.order = int(rng() % 6);
        s.part = rng() % 3 == 0 ? 1u + rng() % 6 : 0u;
        s.no_gps = rng() % 2 == 0;
        s.new_file = rng() % 2 == 0;
        break;
    case EnterStep:
        s.order = int(rng() % 6);
        s.get_results = rng() % 2 == 0;
        break;
    default:
        break;
    }
    return s;
}


// Sequences of three to six steps drawn at random (VEXA_SIP_OWN_SEED and VEXA_SIP_OWN_RUNS choose
// them) over stations that may hold a survey and common results from before the centre started:
// starts taken, refused on one station or all, stopped before anything was measured or mid-run,
// common runs over many poll ticks with the status before or after the result poll, on stations that
// clear their values at a start or keep them, restarts between runs or while either measurement's
// run goes on, either dialog opened first after one, resuming or pressing "Get results". After every
// step each measurement's rows, layout, common results, SRS and recomputation hold exactly its own
// runs' values, or nothing where nothing can be told to be its own.
TEST(SipOwnership, GeneratedSequencesKeepEachMeasurementsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());

    struct Run {
        std::vector<Step> steps;
        uint32_t seed;
        uint32_t held;
    };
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
    std::vector<Run> runs = {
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
    };
    const unsigned base = EnvOr("VEXA_SIP_OWN_SEED", 20261217u);
    const unsigned count = EnvOr("VEXA_SIP_OWN_RUNS", kRuns);
    const uint32_t helds[] = {0, 0x3F, 0x0F, 0x30};
    for (unsigned k = 0; k < count; ++k) {
        const uint32_t seed = base + k;
        std::mt19937 rng(seed);
        std::vector<Step> steps(3 + rng() % 4);
        for (Step &s : steps)
            s = DrawStep(rng);
        runs.push_back({steps, seed, helds[rng() % 4]});
    }
    int failed = 0;
    for (const Run &r : runs) {
        const std::string out = seq.RunSequence(r.steps, r.seed, r.held);
        if (!out.empty()) {
            ++failed;
            std::string d;
            for (const Step &s : r.steps)
                d += (d.empty() ? "" : "; ") + Describe(s);
            ADD_FAILURE() << "seed " << r.seed << ", held 0x" << std::hex << r.held << std::dec << ", sequence " << d
                          << "\n"
                          << out;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << runs.size() << " sequences (base seed " << base << ")";
}


}  // namespace
