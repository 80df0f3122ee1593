#include "core/acq/acq_run.h"

#include <algorithm>

#include <QStringList>

#include "core/acq/acq_fetch.h"
#include "core/acq/geo_acq.h"
#include "core/global_jobs.h"
#include "core/job.h"
#include "core/poll_info.h"
#include "core/meas/geo_meas.h"
#include "core/press.h"
#include "core/text_forms.h"
#include "foundation/clog.h"
#include "foundation/err.h"

namespace {

QString NameOf(const CDevPtr &dev)
{
    return dev ? QString::fromStdString(dev->m_name) : QString();
}

}  // namespace

bool AcqRunReport::Cancelled() const
{
    return cancelled ||
           std::any_of(fails.begin(), fails.end(), [](const AcqDevFail &f) { return f.how == AcqFail::Cancelled; });
}

std::vector<CDevPtr> AcqRunReport::Cut() const
{
    std::vector<CDevPtr> out;
    for (const AcqDevFail &f : fails) {
        if (f.how == AcqFail::Cancelled)
            out.push_back(f.dev);
    }
    return out;
}

AcqRunOpts AcqRunOpts::Start(uint32_t period_ms, int count)
{
    AcqRunOpts o;
    o.poll_period_ms = period_ms;
    o.poll_count = count;
    o.start = true;
    return o;
}

AcqRunOpts AcqRunOpts::Stop(uint32_t period_ms, int count)
{
    AcqRunOpts o;
    o.poll_period_ms = period_ms;
    o.poll_count = count;
    return o;
}

std::vector<CDevPtr> AcqRunReport::Unanswered() const
{
    std::vector<CDevPtr> out;
    for (const AcqDevFail &f : fails) {
        if (f.how == AcqFail::NoAnswer || f.how == AcqFail::Cancelled)
            out.push_back(f.dev);
    }
    return out;
}

AcqFail AcqFailOf(uint16_t code, bool queued)
{
    if (code == ERR_CMD_REQ_TIMEOUT)
        return AcqFail::NoAnswer;
    if (code == ERR_JOB_ABORTED)
        return AcqFail::Cancelled;
    return queued ? AcqFail::Refused : AcqFail::NotSent;
}

AcqRunReport AcqRun(const std::vector<CDevPtr> &devs, const AcqSend &send, AcqWant want, const AcqRunOpts &opts)
{
    CJob *job = opts.job ? opts.job : g_job_geo_acq;
    AcqRunReport report;
    struct Part {
        CDevPtr dev;
        uint32_t task_before;
        CCmdPtr cmd;
        uint16_t code;
    };
    std::vector<Part> parts;
    // The requests go ahead of the periodic poll, which stays out of their way.
    const CPress press;
    for (const CDevPtr &dev : devs) {
        if (!dev)
            continue;
        Part p{dev, dev->GetTaskType(), nullptr, 0};
        p.code = send(dev, &p.cmd);
        // A sender that queued nothing has refused, whatever it returned.
        if (!p.cmd && p.code == 0)
            continue;
        parts.push_back(p);
    }

    auto fail = [&report](const CDevPtr &dev, uint16_t code, AcqFail how) {
        report.fails.push_back(AcqDevFail{dev, code, how});
        if (report.code == 0)
            report.code = code;
    };
    std::vector<CDevPtr> answered;
    std::vector<CCmdPtr> cmds;
    for (const Part &p : parts) {
        if (p.cmd)
            cmds.push_back(p.cmd);
    }
    // Withdrawn with the rest once the operator cancelled: one that never left is not sent, one
    // that may have is the operator's cancel; one that has already ended keeps its outcome.
    // A station that stops answering after it was asked costs the press a poll's time-out, not
    // its request's overtime: it is told as not answering.
    std::vector<bool> left, silent;
    const bool cancelled = job ? !press.WaitAll(job, cmds, &left, &silent) : false;
    size_t k = 0;
    for (Part &p : parts) {
        bool never_left = false;
        if (p.cmd) {
            if (!job)
                p.code = uint16_t(ERR_STATE_NOT_OK);
            else if (silent[k])
                p.code = uint16_t(ERR_CMD_REQ_TIMEOUT);
            else if (cancelled && !p.cmd->IsDone())
                p.code = uint16_t(ERR_JOB_ABORTED);
            else
                p.code = p.cmd->GetOutcome();
            never_left = cancelled && p.code == ERR_JOB_ABORTED && !left[k];
            ++k;
        }
        if (p.code == 0) {
            answered.push_back(p.dev);
            continue;
        }
        if (opts.start)
            p.dev->SetTaskType(p.task_before);
        CLOG_WARN("%s: not done on %s: %u", p.cmd ? p.cmd->GetLogName().toUtf8().constData() : "request",
                  p.dev->m_name.c_str(), unsigned(p.code));
        fail(p.dev, p.code, never_left ? AcqFail::NotSent : AcqFailOf(p.code, p.cmd != nullptr));
    }

    std::vector<CDevPtr> not_turned;
    std::vector<uint16_t> codes;
    bool polls_cut = false;
    if (!cancelled && !answered.empty() && opts.poll_count > 0) {
        polls_cut = PollDevsUntilIdle(want, answered, opts.poll_period_ms, opts.poll_count, &not_turned, &codes,
                                      want == ACQ_WANT_BUSY ? opts.ran : nullptr) == ERR_JOB_ABORTED;
    }
    report.cancelled = cancelled || polls_cut;
    // Seen turning, or not: only those seen are done. A station whose polls the operator cut
    // short took its request all the same, and is told as what it did (acked), not as a failure
    // of the press; one that fell silent or refused a poll before the Cancel is told so.
    for (size_t i = 0; i < not_turned.size(); ++i) {
        const uint16_t code = i < codes.size() ? codes[i] : uint16_t(ERR_STATE_NOT_OK);
        if (polls_cut && (code == ERR_JOB_ABORTED || code == ERR_STATE_NOT_OK))
            continue;
        fail(not_turned[i], code, code == ERR_STATE_NOT_OK ? AcqFail::NotTurned : AcqFailOf(code, true));
    }
    for (const CDevPtr &dev : answered) {
        if (std::find(not_turned.begin(), not_turned.end(), dev) == not_turned.end())
            report.done.push_back(dev);
    }
    report.acked = answered;
    // Told in list order, each station once.
    std::stable_sort(report.fails.begin(), report.fails.end(), [&devs](const AcqDevFail &a, const AcqDevFail &b) {
        return std::find(devs.begin(), devs.end(), a.dev) < std::find(devs.begin(), devs.end(), b.dev);
    });
    if (!report.fails.empty())
        report.code = report.fails.front().code;
    return report;
}

uint16_t AcqFetchHeld(CGeoAcq &acq, std::optional<AcqCommKind> comm)
{
    std::vector<AcqFetchItem> items{{acq.weak_from_this().lock(), comm, 0}};
    AcqFetchHeldAll(&items);
    return items[0].outcome;
}

AcqRunReport AcqStartAfterFetch(CGeoAcq &acq, const AcqSend &send, const AcqRunOpts &opts)
{
    const CDevPtr dev = acq.GetDev();
    // One press from the ask to the polls after the start: a cancel in the fetch holds for the start.
    const CPress press;
    const uint16_t held = dev ? AcqFetchHeld(acq) : uint16_t(0);
    if (held == 0)
        return AcqRun({dev}, send, ACQ_WANT_BUSY, opts);
    CLOG_WARN("start not sent to %s: fetching what it holds ended with %u", dev->m_name.c_str(), unsigned(held));
    AcqRunReport report;
    report.code = held;
    report.fails.push_back({dev, held, AcqFail::NotSent});
    return report;
}

AcqRunReport AcqStop(const std::vector<CDevPtr> &devs, const AcqRunOpts &opts)
{
    return AcqRun(
        devs,
        [](const CDevPtr &dev, CCmdPtr *queued) -> uint16_t {
            const CGeoAcqPtr acq = dev->GetGeoAcqCurrent();
            if (!acq)
                return ERR_STATE_NOT_OK;
            return acq->Stop(false, queued);
        },
        ACQ_WANT_IDLE, opts);
}

QString CAcqRun::ReasonText(const AcqDevFail &fail)
{
    switch (fail.how) {
    case AcqFail::NoAnswer:
        return tr("无应答");
    case AcqFail::Cancelled:
        return tr("等待已取消");
    case AcqFail::NotTurned:
        return tr("任务状态未改变");
    case AcqFail::Switched:
        return tr("已切换方法，未进入：等待已取消");
    case AcqFail::NotSent:
        // The operator's cancel held it back.
        if (fail.code == ERR_JOB_ABORTED)
            return tr("未发送：已取消");
        return tr("未发送：%1").arg(ErrCodeText(fail.code));
    case AcqFail::Refused:
        break;
    }
    return tr("被拒绝：%1").arg(ErrCodeText(fail.code));
}

QString CAcqRun::FailText(const QString &step, const AcqRunReport &report)
{
    if (report.Ok())
        return QString();
    // One line for each thing that happened, naming its stations in list order, whatever the
    // size of the field.
    QStringList reasons;
    std::vector<QStringList> names;
    for (const AcqDevFail &f : report.fails) {
        const QString why = ReasonText(f);
        int at = reasons.indexOf(why);
        if (at < 0) {
            at = reasons.size();
            reasons << why;
            names.emplace_back();
        }
        names[size_t(at)] << NameOf(f.dev);
    }
    QString text = tr("%1未成功：").arg(step);
    for (int i = 0; i < reasons.size(); ++i) {
        const QStringList &who = names[size_t(i)];
        const QString line = who.size() > 1 ? tr("仪器%1（%2台）：%3")
                                                  .arg(who.join(tr("、")), QString::number(who.size()), reasons[i])
                                            : tr("仪器%1：%2").arg(who.front(), reasons[i]);
        text += QLatin1Char('\n') + line;
    }
    return text;
}

QString CAcqRun::StatusText(const QString &step, const AcqRunReport &report)
{
    if (report.Ok())
        return QString();
    QStringList parts;
    for (const AcqDevFail &f : report.fails)
        parts.append(tr("%1 %2").arg(NameOf(f.dev), ReasonText(f)));
    return tr("%1失败：%2").arg(step, parts.join(tr("；")));
}
