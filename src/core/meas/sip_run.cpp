#include "core/meas/sip_run.h"

#include <vector>

#include "core/acq/geo_acq.h"
#include "core/meas/geo_meas.h"
#include "foundation/clog.h"
#include "foundation/err.h"

namespace {

// The active stations with their devices, in list order.
struct Active {
    std::vector<CDevPtr> devs;
    std::vector<CGeoAcqPtr> acqs;
    explicit Active(const CGeoMeas &meas)
    {
        QVector<CGeoAcqPtr> all;
        meas.GetGeoAcqs(all);
        for (const CGeoAcqPtr &acq : all) {
            if (!acq || !CGeoMeas::IsActive(*acq))
                continue;
            const CDevPtr dev = acq->GetDev();
            if (!dev)
                continue;
            devs.push_back(dev);
            acqs.push_back(acq);
        }
    }
    CGeoAcqPtr Of(const CDevPtr &dev) const
    {
        for (size_t i = 0; i < devs.size(); ++i) {
            if (devs[i] == dev)
                return acqs[i];
        }
        return nullptr;
    }
};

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
    if (kind == SipStartKind::Sip)
        meas.PrepareStart();
    else if (kind == SipStartKind::SelfPotential)
        meas.PrepareSelfPotential(0);
    const Active active(meas);
    const AcqRunReport report = AcqRun(
        active.devs,
        [&active, kind](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
            const CGeoAcqPtr acq = active.Of(dev);
            if (!acq)
                return ERR_STATE_NOT_OK;
            switch (kind) {
            case SipStartKind::GroundRes:
                return acq->StartGroundRes(false, queued);
            case SipStartKind::SelfPotential:
                return acq->StartSelfPotential(false, queued);
            case SipStartKind::Sip:
                break;
            }
            return acq->Start(false, queued);
        },
        ACQ_WANT_BUSY, opts);
    static const char *const kSteps[] = {"SIP start", "ground resistance start", "self potential start"};
    LogFails(kSteps[int(kind)], report);
    switch (kind) {
    case SipStartKind::Sip:
        meas.SetSpectPollAll(true);
        meas.SetRetPollAll(true);
        break;
    case SipStartKind::GroundRes:
        meas.SetRetPollAll(true);
        meas.ClearGroundResAll();
        break;
    case SipStartKind::SelfPotential:
        meas.SetRetPollAll(true);
        meas.ClearDcAcAll();
        break;
    }
    return report;
}

AcqRunReport SipRunStop(CGeoMeas &meas, const AcqRunOpts &opts)
{
    ClearGeoAcqJob();
    const Active active(meas);
    const AcqRunReport report = AcqRun(
        active.devs,
        [&active](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
            const CGeoAcqPtr acq = active.Of(dev);
            return acq ? acq->Stop(false, queued) : uint16_t(ERR_STATE_NOT_OK);
        },
        ACQ_WANT_IDLE, opts);
    LogFails("stop", report);
    meas.SetSpectPollAll(false);
    meas.SetRetPollAll(false);
    return report;
}

uint16_t SipRunPollOnce(CGeoMeas &meas)
{
    meas.SetSpectPollAll(true);
    meas.SetRetPollAll(true);
    return meas.PollResults(false);
}

void SipRunClose(CGeoMeas &meas)
{
    meas.SetSpectPollAll(false);
    meas.SetRetPollAll(false);
    ClearGeoAcqJob();
}
