#include "core/meas/sip_run.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/acq/geo_acq.h"
#include "core/meas/geo_meas.h"
#include "core/press.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "platform/plat_clock.h"

namespace {

void LogFails(const char *step, const AcqRunReport &report)
{
    for (const AcqDevFail &f : report.fails) {
        const std::string name = f.dev ? f.dev->m_name : std::string("?");
        CLOG_WARN("%s not done on %s: %s (%u)", step, name.c_str(),
                  CAcqRun::ReasonText(f).toUtf8().constData(), unsigned(f.code));
    }
}

}  // namespace

AcqRunOpts SipRunOptsStart()
{
    return AcqRunOpts::Start(GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM);
}

AcqRunOpts SipRunOptsStop()
{
    return AcqRunOpts::Stop(GEO_MEAS_IDLE_POLL_MS, GEO_MEAS_IDLE_POLL_NUM);
}

AcqRunReport SipRunStart(CGeoMeas &meas, SipStartKind kind, const AcqRunOpts &opts)
{
    ClearGeoAcqJob();
    if (kind == SipStartKind::SelfPotential) {
        // A start time the instruments cannot hold: nothing leaves, and each station is told as
        // not sent; the stations keep what they held.
        const uint16_t refused = meas.PrepareSelfPotential(0);
        if (refused != 0) {
            AcqRunReport report;
            report.code = refused;
            for (const CGeoAcqPtr &acq : meas.GetActiveGeoAcqs())
                report.fails.push_back({acq->GetDev(), refused, AcqFail::NotSent});
            LogFails("self potential start", report);
            return report;
        }
    }
    // What each station holds before the run: the blocks and values a run made there are that
    // run's, fetched before this start may replace them, and a value it keeps is not taken for
    // the new run's. A station whose held blocks or values could not be fetched (refused,
    // unanswered, cancelled) would lose them to the new run: its start is not sent.
    // Only the stations that acknowledged the start run it: the others keep what they held, and
    // this measurement holds nothing of this run there.
    AcqRunReport report =
        kind == SipStartKind::Sip
            ? meas.StartAll(opts)
            : meas.StartCommAll(kind == SipStartKind::GroundRes ? ACQ_COMM_GROUND : ACQ_COMM_VOLT, opts);
    static const char *const kSteps[] = {"SIP start", "ground resistance start", "self potential start"};
    LogFails(kSteps[int(kind)], report);
    if (kind == SipStartKind::Sip)
        meas.SetSpectPollAll(true);
    meas.SetRetPollAll(true);
    return report;
}

AcqRunReport SipRunStop(CGeoMeas &meas, const AcqRunOpts &opts)
{
    ClearGeoAcqJob();
    // The stop and the fetch of the last blocks after it are one press.
    const CPress press;
    const AcqRunReport sent =
        meas.RunActive([](CGeoAcq &acq, CCmdPtr *queued) { return acq.Stop(false, queued); }, ACQ_WANT_IDLE, opts);
    AcqRunReport report = meas.WithOffline(sent);
    // A stop the station may have taken unseen ends its runs' claims as an acknowledged one does,
    // until the station shows the run going on. One offline was sent nothing: its runs go on, and
    // one that ends by itself keeps its values.
    const uint64_t now_ms = plat_mono_ms();
    for (const CDevPtr &dev : sent.Unanswered()) {
        for (int i = 0; i < meas.GetGeoAcqCnt(); ++i) {
            const CGeoAcqPtr acq = meas.GetGeoAcq(i);
            if (acq && acq->GetDev() == dev)
                acq->OnStopUnanswered(now_ms);
        }
    }
    // A station whose last blocks could not be fetched is told: the save that follows lacks them.
    // Cancelled, the press sends nothing more: the blocks stay on the stations for "Get results".
    if (!report.Cancelled() && !press.Cancelled())
        meas.FetchAfterStop(&report);
    LogFails("stop", report);
    meas.SetSpectPollAll(false);
    meas.SetRetPollAll(false);
    return report;
}

uint16_t SipRunPollOnce(CGeoMeas &meas)
{
    meas.ClaimStations();
    meas.SetSpectPollAll(true);
    meas.SetRetPollAll(true);
    return meas.PollResults(false);
}

bool SipRunResume(CGeoMeas &meas)
{
    if (!meas.HasBusyDev())
        return false;
    meas.ClaimStations();
    meas.SetSpectPollAll(true);
    meas.SetRetPollAll(true);
    return true;
}

void SipRunClose(CGeoMeas &meas)
{
    meas.SetSpectPollAll(false);
    meas.SetRetPollAll(false);
    ClearGeoAcqJob();
}
