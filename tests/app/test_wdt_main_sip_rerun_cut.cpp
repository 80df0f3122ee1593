// A centre killed while the array SIP survey's rerun goes on, its record of the rerun's start cut
// short in the working folder before it is started again (a disk that filled, a copy of the folder
// restored half-way): the first run on the three stations without GPS time, stopped, then started
// again under the same file name, which SIP-1 refuses. The cut record is no evidence: "Array SIP"
// reopened goes by the stations alone, where SIP-1 is idle on the record SIP-2 and SIP-3 run, so its
// first-run blocks stay out of the rerun's rows and its SRS, and the others lose nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kRefusing = 0;  // "SIP-1"

TEST(SipRerunCutCentre, FirstCentreRunsTwiceUnderOneName)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipRerunCut as the centre it kills";
    FirstCentreRunsTwice("vexa_test_sip_rerun_cut_first");
}

class WdtMainSipRerunCut : public SipOwnSuite {
protected:
    static size_t Starts(int i) { return s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).size(); }
    static std::string Record()
    {
        std::ifstream in(s_work->path("sip_last_start.txt"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Once the rerun's answers are recorded and its stations have blocks, the record is cut to its
    // first half and the centre killed.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        StartCentres("SipRerunCutCentre.FirstCentreRunsTwiceUnderOneName", "vexa_test_wdt_main_sip_rerun_cut",
                     [] {
                         if (!(Starts(kRefusing) == 2 && Starts(1) == 2 && Starts(2) == 2 &&
                               s_acq[1]->status().job_state == sim::kJobRunning &&
                               s_acq[2]->status().job_state == sim::kJobRunning && s_acq[1]->spect().blocks >= 2 &&
                               s_acq[2]->spect().blocks >= 2))
                             return false;
                         const std::string rec = Record();
                         if (rec.find("answers seen\n") == std::string::npos)
                             return false;
                         s_work->write("sip_last_start.txt", rec.substr(0, rec.size() / 2));
                         return true;
                     },
                     timing, 2, [] { RefuseTheRerun(kRefusing, 0); }, true);
        ASSERT_NE(s_acq[kRefusing]->status().job_state, sim::kJobRunning) << "SIP-1 refused the rerun";
    }
};

// Item: "Array SIP" reopened over the three stations computes SIP-2 and SIP-3 from the rerun and
// leaves SIP-1 empty, in its Results list and in the SRS it saves.
TEST_F(WdtMainSipRerunCut, ReopenedSurveyWithItsRecordCutLeavesTheRefusingStationOut)
{
    ReopenedSurveyLeavesOut(kRefusing, s_work->path("RERUN.SRS"));
}

} // namespace
