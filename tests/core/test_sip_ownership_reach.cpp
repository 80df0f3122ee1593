// Sequences of the array SIP survey and the single-station measurement found before in which the
// stations tell their runs late or not at all: lists in other orders and first entries over part of
// the stations after a restart without GPS time, and stations out of radio reach or unticked for a
// start, or out of reach as the centre starts again. Each is checked after every step against what
// each measurement's own runs produced (the model of sip_own_sequences.h); the rest of the table is
// test_sip_ownership_rows.cpp's.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;
using namespace sip_seq::rows;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

TEST(SipOwnership, SequencesOfStationsToldLateKeepEachMeasurementsOwn)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_reach";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());

    const std::vector<SequenceRow> runs = {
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
        {{no_gps(ip(Array, IpFull)), no_gps(ip(Array, IpRefuseOneRunsOn, 0)),
          listed(restart(Array, RestartIdle, Dax, false), 4, 0), get(Array)},
         56, 0},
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
