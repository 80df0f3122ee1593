// A centre killed while the answers to the array SIP survey's rerun come: the first run on the three
// stations without GPS time, stopped, then started again under the same file name; SIP-2 and SIP-3
// take it at once, SIP-1's refusal is slow, and the centre is killed while it waits for it. Its record
// of that start, written whole before the start was sent, names nobody: started again in the same
// working folder, "Array SIP" resumes the rerun on the stations running it, and SIP-1, idle on the
// same record, stays out of its rows and its SRS. The first centre runs in a process of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kSlow = 0;  // "SIP-1": its refusal of the rerun comes late
constexpr int kSlowMs = 60000;

TEST(SipRerunKillCentre, FirstCentreRunsTwiceUnderOneName)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipRerunKill as the centre it kills";
    FirstCentreRunsTwice("vexa_test_sip_rerun_kill_first");
}

class WdtMainSipRerunKill : public SipOwnSuite {
protected:
    static size_t Starts(int i) { return s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).size(); }
    // The centre's record of the survey's last start, as the file holds it.
    static std::string Record()
    {
        std::ifstream in(s_work->path("sip_last_start.txt"), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Killed while SIP-1's answer is awaited, once the others run the rerun.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        StartCentres("SipRerunKillCentre.FirstCentreRunsTwiceUnderOneName", "vexa_test_wdt_main_sip_rerun_kill",
                     [] {
                         return Starts(kSlow) == 2 && Starts(1) == 2 && Starts(2) == 2 &&
                                s_acq[1]->status().job_state == sim::kJobRunning &&
                                s_acq[2]->status().job_state == sim::kJobRunning;
                     },
                     timing, 2, [] { RefuseTheRerun(kSlow, kSlowMs); }, true);
        s_record = Record();
        sim::Faults f = s_sts[kSlow]->inst.faults();
        f.code_delay_ms[sim::kCodeSipStart] = 0;
        s_sts[kSlow]->inst.set_faults(f);
    }
    static inline std::string s_record;
};

// Item: the record the killed centre left is whole, of the rerun, its answers unseen; "Array SIP"
// reopened computes SIP-2 and SIP-3 from the rerun and leaves SIP-1 empty, in its Results list and in
// the SRS it saves.
TEST_F(WdtMainSipRerunKill, ReopenedSurveyTakesOnlyTheStationsRunningTheRerun)
{
    EXPECT_NE(s_record.find("answers unseen\n"), std::string::npos) << "killed after the answers came:\n" << s_record;
    EXPECT_EQ(s_record.size() >= 4 ? s_record.substr(s_record.size() - 4) : s_record, "end\n") << "a record cut short";
    ReopenedSurveyLeavesOut(kSlow, s_work->path("RERUN.SRS"));
}

} // namespace
