// Which run the array SIP survey and the single-station measurement resume after the centre was
// started again: the run their stations are running, whatever the order of the main window's list,
// with or without GPS time (without it every start has one start time), and again when a first entry
// over part of the stations is followed by one over the others; never an older run a station still
// holds, whose blocks are that run's.
#include <gtest/gtest.h>

#include "sip_own_sequences.h"

namespace {

using namespace sip_seq;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

constexpr double kOldRho = 300.0;
constexpr double kNewRho = 700.0;

// The rows of w's station i, each computed from at least one block of its run, until the bound.
bool FillsWithItsRun(Sequences &seq, Who w, int i)
{
    return test_util::eventually(
        [&] {
            seq.Tick(w, true);
            return ComputedOf(seq, w, i) > 0;
        },
        std::chrono::milliseconds(15000));
}

// The survey's first run on its three stations, then a second that station 0 refuses (it still
// holds the first) while the others run on with it; each under a file name of its own, with or
// without GPS time. The centre is killed and started again, "Array SIP" entered as the row says:
// over all three with station 0 listed first or last, or first over station 0 alone ("Get results")
// and then, the others ticked, over all three. The survey resumes the run its stations are running:
// they fill with it, station 0's rows stay empty, and its results carry the running run's block.
TEST(SipOwnership, AfterARestartTheSurveyResumesTheRunItsStationsRun)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    struct Row {
        const char *what;
        bool gps;
        std::vector<int> entry;  // the survey's first entry after the restart
        bool ticked_later;       // then entered again over all three
    };
    const Row rows[] = {
        {"no GPS time, the station holding the run before listed first", false, {0, 1, kShared}, false},
        {"no GPS time, listed last", false, {kShared, 1, 0}, false},
        {"GPS time, a first entry over the station holding the run before, the others ticked later", true, {0}, true},
        {"no GPS time, a first entry over it, the others ticked later", false, {0}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        seq.ResetStations();
        seq.NewCentre();
        seq.Open(Array);
        seq.next_no_gps = !r.gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Array, kOldRho, IpFull, -1));
        const std::vector<int> list = seq.List(Array);
        const int k0 = int(std::find(list.begin(), list.end(), 0) - list.begin());
        ASSERT_TRUE(seq.RunIpRaw(Array, kNewRho, IpRefuseOne, k0, false));
        const std::string running_file = seq.M(Array).GetParamMeasSip()->file_name;
        seq.next_no_gps = false;
        seq.next_new_file = false;

        seq.NewCentre(true, r.entry);
        seq.Open(Array);
        std::string out;
        if (r.ticked_later) {
            seq.Claim(Array, false);
            SipRunPollOnce(seq.M(Array));
            ASSERT_TRUE(FillsWithItsRun(seq, Array, 0)) << "the first entry takes the run station 0 holds";
            seq.Check(Array, &out);
            EXPECT_EQ(out, "") << "the first entry";
            out.clear();
            seq.Enter(Array, {0, 1, kShared}, false);
        } else {
            seq.Claim(Array, true);
            SipRunResume(seq.M(Array));
        }
        for (int i : {1, kShared})
            EXPECT_TRUE(FillsWithItsRun(seq, Array, i)) << "station " << i << " runs the run resumed";
        EXPECT_EQ(ComputedOf(seq, Array, 0), 0) << "station 0's blocks are the run before's";
        EXPECT_EQ(std::string(seq.M(Array).GetRunParamSip()->file_name), running_file);
        seq.Check(Array, &out);
        seq.Check(Dax, &out);
        EXPECT_EQ(out, "");
        SipRunStop(seq.M(Array), AcqRunOpts::Stop(20, 150));
    }
}

// The single-station measurement ran on station 0 and ended; it then runs on station 1, with or
// without GPS time, under a file of its own. The centre is killed and started again, the
// single-station method entered over station 0 first ("Get results": its run there), then over
// station 1: it resumes the run station 1 is running, and fills with it.
TEST(SipOwnership, AfterARestartTheSingleStationMeasurementResumesTheRunItsStationRuns)
{
    int argc = 1;
    char arg0[] = "test_sip_ownership_resume";
    char *argv[] = {arg0, nullptr};
    QCoreApplication app(argc, argv);
    Sequences seq;
    ASSERT_TRUE(seq.Found());
    for (const bool gps : {false, true}) {
        SCOPED_TRACE(gps ? "GPS time" : "no GPS time");
        seq.ResetStations();
        seq.dax = 0;
        seq.NewCentre();
        seq.Open(Dax);
        seq.next_no_gps = !gps;
        seq.next_new_file = true;
        ASSERT_TRUE(seq.RunIpRaw(Dax, kOldRho, IpFull, -1));
        seq.Enter(Dax, {1}, false);
        seq.Open(Dax);
        ASSERT_TRUE(seq.RunIpRaw(Dax, kNewRho, IpFull, -1, false));
        const std::string running_file = seq.M(Dax).GetParamMeasSip()->file_name;
        seq.next_no_gps = false;
        seq.next_new_file = false;

        seq.dax = 0;
        seq.NewCentre();
        seq.Open(Dax);
        seq.Claim(Dax, false);
        SipRunPollOnce(seq.M(Dax));
        ASSERT_TRUE(FillsWithItsRun(seq, Dax, 0)) << "the first entry takes the run station 0 holds";
        std::string out;
        seq.Check(Dax, &out);
        EXPECT_EQ(out, "") << "the first entry";
        out.clear();
        seq.Enter(Dax, {1}, false);
        EXPECT_TRUE(FillsWithItsRun(seq, Dax, 1)) << "the run station 1 runs, resumed";
        EXPECT_EQ(std::string(seq.M(Dax).GetRunParamSip()->file_name), running_file);
        seq.Check(Dax, &out);
        seq.Check(Array, &out);
        EXPECT_EQ(out, "");
        SipRunStop(seq.M(Dax), AcqRunOpts::Stop(20, 150));
    }
}

}  // namespace
