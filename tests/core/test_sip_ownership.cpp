// What the array SIP survey and the single-station measurement (DAX) hold of a station they share:
// sequences of runs of either over simulated stations drawn at random, new ones every run, each
// checked after every step against what each measurement's own runs produced (the model of
// sip_own_sequences.h). A sequence that fails is told with its seed; it goes into the table of
// test_sip_ownership_rows.cpp once it is understood.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// Each run draws this many sequences from a base seed of its own (a few seconds each on a loaded
// machine, so that the program stays within a third of its time-out); VEXA_SIP_OWN_RUNS draws more
// (the long draws), VEXA_SIP_OWN_SEED draws a run's sequences again. The sanitizer builds run the
// same steps several times slower and draw fewer.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VEXA_SIP_OWN_SANITIZED 1
#endif
#endif
#ifdef VEXA_SIP_OWN_SANITIZED
constexpr unsigned kRuns = 12;
#else
constexpr unsigned kRuns = 40;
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
        // The station left out is out of radio reach rather than unticked.
        if (s.how == IpLeaveOut && rng() % 2 == 0)
            s.skip = SkipAway;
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
        // A survey station the start is not sent to: unticked, or out of radio reach.
        if (s.who == Array && rng() % 4 == 0) {
            s.skip = rng() % 2 == 0 ? SkipUnticked : SkipAway;
            s.refused = int(rng() % kStations);
        }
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
        // Stations out of radio reach as the centre starts again, their runs known once back.
        s.away = rng() % 3 == 0 ? 1u + rng() % 6 : 0u;
        break;
    case EnterStep:
        s.order = int(rng() % 6);
        s.get_results = rng() % 2 == 0;
        break;
    case RerunStep:
        // The survey's: one of its stations refuses the rerun, is unticked or out of reach for it.
        s.who = Array;
        s.how = rng() % 3 == 0 ? IpRefuseOne : IpLeaveOut;
        s.skip = s.how == IpLeaveOut && rng() % 2 == 0 ? SkipAway : SkipUnticked;
        s.refused = int(rng() % kStations);
        s.runs_on = rng() % 2 == 0;
        s.first = Who(rng() % WhoNum);
        s.get_results = rng() % 2 == 0;
        s.order = int(rng() % 6);
        break;
    default:
        break;
    }
    return s;
}


// Sequences of three to six steps drawn at random over stations that may hold a survey and common
// results from before the centre started:
// starts taken, refused on one station or all, stopped before anything was measured or mid-run,
// common runs over many poll ticks with the status before or after the result poll, on stations that
// clear their values at a start or keep them, restarts between runs or while either measurement's
// run goes on, either dialog opened first after one, resuming or pressing "Get results", starts with
// or without GPS time under a file of their own or the same one, common runs that give the very
// values again, the survey's list in any order and entered first over part of its stations, the
// stations left out ticked later, stations out of radio reach or unticked for a start, and out of
// reach as the centre starts again, their runs known only once they are back, reruns without GPS time
// under the same file name that one station refused or was left out of, then a restart. After every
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

    std::vector<SequenceRow> runs;
    const unsigned base = EnvOr("VEXA_SIP_OWN_SEED", std::random_device{}());
    const unsigned count = EnvOr("VEXA_SIP_OWN_RUNS", kRuns);
    // Told before the draws run, so that a run that hangs or ends the program can be drawn again.
    std::printf("SIP ownership: %u sequences from base seed %u (VEXA_SIP_OWN_SEED=%u draws them again)\n", count,
                base, base);
    std::fflush(stdout);
    RecordProperty("base_seed", std::to_string(base));
    const uint32_t helds[] = {0, 0x3F, 0x0F, 0x30};
    for (unsigned k = 0; k < count; ++k) {
        const uint32_t seed = base + k;
        std::mt19937 rng(seed);
        std::vector<Step> steps(3 + rng() % 4);
        for (Step &s : steps)
            s = DrawStep(rng);
        runs.push_back({steps, seed, helds[rng() % 4]});
    }
    RunAll(seq, runs, base);
}


}  // namespace
