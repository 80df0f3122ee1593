// A centre killed while the array SIP survey's rerun goes on: the first run on the three stations
// without GPS time, stopped, then started again under the same file name (the dialog's "overwrite"
// answered), which SIP-1 refuses; the centre started again in the same working folder. "Array SIP"
// reopened resumes the rerun on the stations that took it, and SIP-1's first-run blocks, whose record
// equals the rerun's in every value, stay out of its rows and its SRS. The first centre runs in a
// process of its own (this program again, its child test selected) so that it can be killed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "methods/sip/dlg_sip_main.h"
#include "sim/sim_sip.h"
#include "sip_own_fixture.h"

namespace {

using namespace sip_own;

constexpr int kRefusing = 0;  // "SIP-1": it refuses the rerun

// The first centre, as its child process runs it (FirstCentreRunsTwice).
TEST(SipRerunCentre, FirstCentreRunsTwiceUnderOneName)
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP() << "run by WdtMainSipRerun as the centre it kills";
    FirstCentreRunsTwice("vexa_test_sip_rerun_first");
}

class WdtMainSipRerun : public SipOwnSuite {
protected:
    static size_t Starts(int i) { return s_sts[size_t(i)]->inst.snapshot().requests_of(sim::kCodeSipStart).size(); }
    // Killed once the stations that took the rerun have blocks of it.
    static void SetUpTestSuite()
    {
        sim::SurveyTiming timing;
        timing.block_ms = 150;
        StartCentres("SipRerunCentre.FirstCentreRunsTwiceUnderOneName", "vexa_test_wdt_main_sip_rerun",
                     [] {
                         return Starts(kRefusing) == 2 && Starts(1) == 2 && Starts(2) == 2 &&
                                s_acq[1]->status().job_state == sim::kJobRunning &&
                                s_acq[2]->status().job_state == sim::kJobRunning && s_acq[1]->spect().blocks >= 2 &&
                                s_acq[2]->spect().blocks >= 2;
                     },
                     timing, 2, [] { RefuseTheRerun(kRefusing, 0); }, true);
        ASSERT_NE(s_acq[kRefusing]->status().job_state, sim::kJobRunning) << "SIP-1 refused the rerun";
    }
};

// Item: "Array SIP" reopened over the three stations computes SIP-2 and SIP-3 from the rerun and
// leaves SIP-1 empty, in its Results list and in the SRS it saves.
TEST_F(WdtMainSipRerun, ReopenedSurveyLeavesTheStationThatRefusedTheRerunEmpty)
{
    ReopenedSurveyLeavesOut(kRefusing, s_work->path("RERUN.SRS"));
}

} // namespace
