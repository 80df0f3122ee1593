/*
 * Runs the hardware self-check of one station and turns the result words it reports into a
 * coloured verdict per item. Choosing a station goes through ShowDev, which loads the held
 * parameters into the form and either resumes watching a running check or reads the results at
 * once. A start press validates the form, stores it in the acquisition object, sends the command
 * and starts the watch timer. Each tick goes to PollCheckState, which reads and shows the results
 * once the station is idle or reports an error. The tables of boxes, labels, log names, mask bits
 * and result words share one item numbering, so they must stay in the same order.
 */
#include "tools/dlg_self_check.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVector>
#include <QTimer>

#include "core/acq/acq_run.h"
#include "core/acq/geo_acq.h"
#include "core/job.h"
#include "core/meas/geo_meas.h"
#include "core/station/acq_ch_prm.h"
#include "core/station/dev_info_rows.h"
#include "core/text_forms.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "ui/self_check_items.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_press.h"
#include "ui/ui_util.h"
#include "ui/ui_wait_window.h"
#include "ui_dlg_self_check.h"

namespace {

// Interval in milliseconds at which a running check's status is looked at.
constexpr int kWatchMs = 100;
constexpr int kSigChNum = 6;

// Support flags of the function status, by input condition.
constexpr int kFunShorted = 0;
constexpr int kFunOpen = 1;
constexpr int kFunSignal = 2;

// Indexed by the item number of a verdict, so the order must follow the SELF_CHECK_TYPE_ values.
const char *const kItemLogNames[SELF_CHECK_TYPE_NUM] = {
    "SELF_CHECK_TYPE_INPUT_NOISE", "SELF_CHECK_TYPE_FPGA_SIG", "SELF_CHECK_TYPE_GAIN",
    "SELF_CHECK_TYPE_ATTR_GAIN",   "SELF_CHECK_TYPE_THD",      "SELF_CHECK_TYPE_CROSS_TALK",
};

// A label draws its text in the WindowText role: both are set so the verdict colour shows.
void SetTextColour(QLabel *lb, const QColor &colour)
{
    // Starts from the label's own palette so that its other roles stay as they are; setting a
    // default QPalette later undoes both colours.
    QPalette pal = lb->palette();
    pal.setBrush(QPalette::All, QPalette::Text, colour);
    pal.setBrush(QPalette::All, QPalette::WindowText, colour);
    lb->setPalette(pal);
}

} // namespace

DlgSelfCheck::DlgSelfCheck(QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgSelfCheck), m_timer(new QTimer(this)), m_status_bar(new CStatusBarDev(this))
{
    // This also connects on_btnStart_clicked to btnStart by name. Renaming either of them breaks
    // the button without a compile error.
    ui->setupUi(this);
    // Its waits show themselves, also where no main window installed the window.
    UiWaitWindowInstall();
    setWindowTitle(tr("仪器自检"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    layout()->addWidget(m_status_bar);
    // Position is the item number: m_ret[i] must be the label of the same item as m_chk[i] and bit
    // i of the station's mask.
    m_ret = {ui->lbRetInputNoise, ui->lbRetFpgaSig, ui->lbRetGain, ui->lbRetAttrGain, ui->lbRetThd, ui->lbRetCrossTalk};
    const SelfCheckItemWidgets items = SelfCheckItemWidgetsOf(ui);
    m_chk = items.chk;
    m_items.reset(new CSelfCheckItems(items));
    SelfCheckConnectItems(ui, this, kSigChNum);
    // Only set up here. The timer starts when a check is begun or found still running, and
    // SetCheckResult stops it.
    m_timer->setInterval(kWatchMs);
    connect(m_timer, &QTimer::timeout, this, &DlgSelfCheck::onTimerUpdate);
    connect(ui->wdtDevChoose, &WdtChooseDev::devSelChanged, this, &DlgSelfCheck::onDevSelChanged);
}

DlgSelfCheck::~DlgSelfCheck()
{
    // Only the form's struct of pointers is freed here; the widgets, the timer and the status bar
    // are children of the dialog and go with the QDialog base.
    delete ui;
}

bool DlgSelfCheck::IsWatching() const
{
    // The timer is the only record of the watch, so there is no separate flag to keep in step with
    // it.
    return m_timer->isActive();
}

// Replaces m_curr and m_acq together, so that commands go to the station shown. A null dev clears
// both. An acquisition object that the station gains later is picked up only when ShowDev runs
// again.
void DlgSelfCheck::TakeDev(CDevPtr dev)
{
    m_curr = std::move(dev);
    m_acq = m_curr ? m_curr->GetGeoAcqCurrent() : CGeoAcqPtr();
    if (m_curr && !m_acq)
        CLOG_WARN("%s has no acquisition object yet: nothing is sent", m_curr->m_name.c_str());
    m_status_bar->SetDev(m_curr);
}

void DlgSelfCheck::SetDevs(const std::vector<CDevPtr> &devs)
{
    m_devs = devs;
    // The chooser is given the list's address, so the list is a member that outlives this call.
    m_list = QVector<CDevPtr>(devs.begin(), devs.end());
    ui->wdtDevChoose->SetDevList(&m_list);
    ShowDev(ui->wdtDevChoose->GetCurrDev());
}

void DlgSelfCheck::onDevSelChanged(CDevPtr dev)
{
    ShowDev(std::move(dev));
}

void DlgSelfCheck::ShowDev(CDevPtr dev)
{
    // Compared before TakeDev overwrites m_curr; afterwards the two would always be equal.
    const bool other = dev != m_curr;
    TakeDev(std::move(dev));
    // The verdicts shown are the last station's: none of them is this one's.
    if (other) {
        m_item_mask.fill(0);
        for (QLabel *lb : m_ret) {
            lb->setText(tr("待检测"));
            lb->setPalette(QPalette());
        }
    }
    // The form's own item rules run first, then the station's held values go over them. Without an
    // acquisition object UpdateParam does nothing and the rules' choice stands.
    onCmbInputChange();
    UpdateParam(false);
    uint16_t read = 0;
    if (m_curr) {
        const DevStatus st = m_curr->m_info->GetStatus();
        // Only a self-check in progress is watched again. An idle station has its last results
        // read at once, while one busy with another task and without an error gets no read, since
        // PollCheckState returns early.
        if (st.JobState() != DEV_JOB_IDLE && st.TaskType() == GEO_ACQ_TASK_SELF_CHECK) {
            if (m_acq)
                m_acq->SetRetPoll(true);
            m_timer->start();
        } else {
            read = PollCheckState();
        }
    }
    // A station that did not answer the results is not waited on again for its check functions.
    UpdateItemVisibility(CmdOutcomeAnswered(read));
}

void DlgSelfCheck::onCmbInputChange()
{
    // The ticks must settle first: UpdateCtrlState enables the cross-talk parameters according to
    // the cross-talk tick.
    m_items->CheckItemsOfInput();
    UpdateCtrlState();
}

void DlgSelfCheck::onChkCheckThd()
{
    m_items->OnThdOrAttrClicked(ui->chkCheckThd);
}

void DlgSelfCheck::onChkCheckAttrGain()
{
    m_items->OnThdOrAttrClicked(ui->chkCheckAttrGain);
}

void DlgSelfCheck::onChkCheckCrossTalk()
{
    m_items->OnCrossTalkClicked();
}

void DlgSelfCheck::onUpdateMeasChShow()
{
    m_items->ShowMeasChs();
}

// Copies the form into the acquisition object's parameters (save) or the other way round. Both
// directions need the object's lock, and without an object neither does anything.
void DlgSelfCheck::UpdateParam(bool save)
{
    if (!m_acq)
        return;
    m_acq->Lock();
    SelfCheckPrm *prm = m_acq->GetSelfCheckPrm();
    if (save) {
        // External signal is the fallback: it is stored whenever neither the open nor the shorted
        // button is checked.
        prm->input_mode = ui->radioInputOpen->isChecked()    ? SELF_CHECK_OPEN
                          : ui->radioInputShort->isChecked() ? SELF_CHECK_SHORTED
                                                             : SELF_CHECK_EXT_SIGNAL;
        prm->noise_check = ui->chkCheckNoise->isChecked() ? 1 : 0;
        prm->cal_check = ui->chkCheckFpgaSig->isChecked() ? 1 : 0;
        prm->gain_check = ui->chkCheckGain->isChecked() ? 1 : 0;
        // One frequency edit serves the calibration signal and the external signal alike. A text
        // that does not pass keeps the value held: the start refuses it where it can be typed.
        if (m_items->ReadSignal(kSigFreq, &prm->ext_freq))
            prm->cal_freq = prm->ext_freq;
        m_items->ReadSignal(kSigAmp, &prm->ext_amp);
        prm->att_check = ui->chkCheckAttrGain->isChecked() ? 1 : 0;
        prm->thd_check = ui->chkCheckThd->isChecked() ? 1 : 0;
        prm->crosstalk_check = ui->chkCheckCrossTalk->isChecked() ? 1 : 0;
        // A channel no item offers (the station's own) is kept as held.
        if (ui->cmbCrossTalkSigChIdx->currentIndex() >= 0)
            prm->crosstalk_ch = uint8_t(ui->cmbCrossTalkSigChIdx->currentIndex());
        m_items->ReadSignal(kSigRes, &prm->ext_res);
        m_acq->Unlock();
        return;
    }
    // Copied under the lock and shown after its release, because setting widgets can run connected
    // slots that should not find the lock held.
    const SelfCheckPrm p = *prm;
    m_acq->Unlock();
    // The input is set before the ticks, so that item rules set off by a changed input cannot
    // overwrite the station's own ticks. An unknown mode leaves the choice as it is.
    if (p.input_mode == SELF_CHECK_SHORTED)
        ui->radioInputShort->setChecked(true);
    else if (p.input_mode == SELF_CHECK_OPEN)
        ui->radioInputOpen->setChecked(true);
    else if (p.input_mode == SELF_CHECK_EXT_SIGNAL)
        ui->radioInputSig->setChecked(true);
    ui->chkCheckNoise->setChecked(p.noise_check != 0);
    ui->chkCheckFpgaSig->setChecked(p.cal_check != 0);
    ui->chkCheckGain->setChecked(p.gain_check != 0);
    ui->chkCheckAttrGain->setChecked(p.att_check != 0);
    ui->chkCheckThd->setChecked(p.thd_check != 0);
    ui->chkCheckCrossTalk->setChecked(p.crosstalk_check != 0);
    // The edit shows the external frequency only; the next save of a valid text writes that value
    // to the calibration frequency too.
    ui->edtOutSigFreq->setText(FloatToText(p.ext_freq));
    ui->edtOutSigAmp->setText(FloatToText(p.ext_amp));
    ui->edtCrossTalkResist->setText(FloatToText(p.ext_res));
    // Channels are held from 0 but listed from 1: a held 2 looks for the entry "3", and saving
    // stores the index 2 again.
    ComboSelectText(ui->cmbCrossTalkSigChIdx, QString::number(int(p.crosstalk_ch) + 1));
    onUpdateMeasChShow();
}

QString DlgSelfCheck::CheckParam() const
{
    return m_items->SignalRefusal(this);
}

bool DlgSelfCheck::HasCheckedItem() const
{
    return m_items->HasCheckedItem();
}

void DlgSelfCheck::UpdateCtrlState()
{
    // An offline station leaves caption and chooser as they were. While a task runs the chooser is
    // locked, so the station being checked stays the current one.
    if (m_curr && m_curr->IsOnline()) {
        const bool idle = m_curr->IsTaskIdle();
        ui->btnStart->setText(idle ? tr("启动自检") : tr("停止自检"));
        ui->wdtDevChoose->setEnabled(idle);
    }
    const bool shorted = ui->radioInputShort->isChecked();
    const bool open = ui->radioInputOpen->isChecked();
    const bool signal = ui->radioInputSig->isChecked();
    const QList<QWidget *> shorted_items{ui->chkCheckNoise, ui->lbHeadRetInputNoise, ui->lbRetInputNoise};
    const QList<QWidget *> open_items{ui->chkCheckFpgaSig, ui->lbHeadRetFpgaSig, ui->lbRetFpgaSig,
                                      ui->chkCheckGain,    ui->lbHeadRetGain,    ui->lbRetGain};
    const QList<QWidget *> signal_items{ui->lbHeadOutFreq,  ui->edtOutSigFreq,      ui->lbHeadOutAmp,
                                        ui->edtOutSigAmp,   ui->chkCheckAttrGain,   ui->lbHeadRetAttrGain,
                                        ui->lbRetAttrGain,  ui->chkCheckThd,        ui->lbHeadRetThd,
                                        ui->lbRetThd,       ui->chkCheckCrossTalk,  ui->lbHeadRetCrossTalk,
                                        ui->lbRetCrossTalk};
    for (QWidget *w : shorted_items)
        w->setEnabled(shorted);
    for (QWidget *w : open_items)
        w->setEnabled(open);
    for (QWidget *w : signal_items)
        w->setEnabled(signal);
    // Needs both the external signal input and the cross-talk tick, so it is set apart from the
    // lists above.
    m_items->SetCrossTalkPrmEnabled(signal && ui->chkCheckCrossTalk->isChecked());
}

std::vector<uint8_t> DlgSelfCheck::FunFlags() const
{
    return m_acq ? m_acq->GetSelfCheckFunFlags() : std::vector<uint8_t>{1, 1, 0};
}

QString DlgSelfCheck::CheckInputOffered() const
{
    const std::vector<uint8_t> flags = FunFlags();
    const struct {
        const QRadioButton *radio;
        int flag;
    } inputs[] = {{ui->radioInputShort, kFunShorted}, {ui->radioInputOpen, kFunOpen}, {ui->radioInputSig, kFunSignal}};
    // With flags 1, 1, 0 and the external signal chosen, flags[2] is 0 and the start is refused;
    // shorted or open would pass.
    for (const auto &in : inputs) {
        if (in.radio->isChecked() && flags[size_t(in.flag)] == 0)
            return tr("采集站%1不支持“%2”自检，未发送！")
                .arg(QString::fromStdString(m_curr ? m_curr->m_name : std::string()), in.radio->text().trimmed());
    }
    return QString();
}

void DlgSelfCheck::UpdateItemVisibility(bool ask)
{
    // The flags are read below only after this awaited request, so a fresh answer decides what is
    // shown.
    if (m_acq && ask)
        m_acq->SendGetSelfCheckStatus(true);
    const std::vector<uint8_t> flags = FunFlags();
    // Only visibility changes, not the chosen input, which is why a start still runs
    // CheckInputOffered.
    ui->grpInputShort->setVisible(flags[kFunShorted] != 0);
    ui->grpInputOpen->setVisible(flags[kFunOpen] != 0);
    ui->grpInputSig->setVisible(flags[kFunSignal] != 0);
}

void DlgSelfCheck::on_btnStart_clicked()
{
    // A click queued while the last press waited: its button meant something else.
    if (!m_curr || m_press.IsBusy())
        return;
    if (!m_curr->IsOnline())
        return;
    // Read once: this value decides for the whole press whether it starts or stops, even if the
    // station's state changes during the wait.
    const bool idle = m_curr->IsTaskIdle();
    // A station whose boards are not known yet has nothing to send through: told as not sent, as
    // every press that does not reach its station is.
    if (!m_acq) {
        CLOG_WARN("%s: no acquisition object, nothing sent", m_curr->m_name.c_str());
        const QString step = idle ? tr("启动自检") : tr("停止自检");
        // A report built by hand, so that the same text functions word this failure and those of a
        // real run.
        AcqRunReport report;
        report.code = uint16_t(ERR_STATE_NOT_OK);
        report.fails.push_back({m_curr, report.code, AcqFail::NotSent});
        m_status_bar->SetFailText(CAcqRun::StatusText(step, report));
        UiMessage(this, CAcqRun::FailText(step, report), QMessageBox::Warning, tr("提示"));
        return;
    }
    {
        // Holds m_press to the end of this block, early returns included; onTimerUpdate and
        // further clicks do nothing meanwhile.
        CUiPress press(m_press, {ui->btnStart, ui->wdtDevChoose});
        CUiCursorGuard cursor;
        if (idle) {
            // The flags may have changed since the groups were shown: an input the station does
            // not offer is never sent.
            const QString not_offered = CheckInputOffered();
            if (!not_offered.isEmpty()) {
                UpdateItemVisibility(false);
                // The wait cursor is taken back before the box opens, as the guard would otherwise
                // last until the box is closed.
                cursor.Restore();
                UiMessage(this, not_offered, QMessageBox::Warning, tr("提示"));
                return;
            }
            // Checked before saving, because UpdateParam would quietly keep the old value in place
            // of a text that does not pass.
            const QString refused = CheckParam();
            if (!refused.isEmpty()) {
                cursor.Restore();
                UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
                return;
            }
            UpdateParam(true);
            if (!HasCheckedItem()) {
                cursor.Restore();
                UiMessage(this, tr("检测项目为空！"), QMessageBox::Warning, tr("提示"));
                return;
            }
        }
        const QString step = idle ? tr("启动自检") : tr("停止自检");
        // The commands capture their own handle, so a change of m_acq during the wait cannot
        // redirect them to another station's object.
        const CGeoAcqPtr acq = m_acq;
        AcqRunReport report;
        {
            // The progress window goes with the wait, before any box.
            CWaitStep wait(step, {QString::fromStdString(m_curr->m_name)});
            // A start fetches what the station holds of a run first: the check may empty it.
            if (idle) {
                report = AcqStartAfterFetch(
                    *acq, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfCheck(false, queued); });
            } else {
                report = AcqRun(
                    {m_curr}, [acq](const CDevPtr &, CCmdPtr *queued) { return acq->Stop(false, queued); },
                    ACQ_WANT_IDLE, AcqRunOpts::Stop());
            }
        }
        // True when the report holds no failure or only NotTurned ones; a single NotSent entry
        // makes it false. A start that merely was not seen to turn is therefore still watched.
        const bool begun = std::none_of(report.fails.begin(), report.fails.end(),
                                        [](const AcqDevFail &f) { return f.how != AcqFail::NotTurned; });
        // A stop leaves the timer alone, so a check already being watched still gets its results
        // read once the station is idle.
        if (idle && begun) {
            ShowItemsUnknown();
            m_acq->SetRetPoll(true);
            m_timer->start();
        }
        m_status_bar->SetFailText(CAcqRun::StatusText(step, report));
        if (!report.Ok()) {
            cursor.Restore();
            UiMessage(this, CAcqRun::FailText(step, report), QMessageBox::Warning, tr("提示"));
        }
    }
    // Runs after the press has ended, so the station's state has the last word on the button's
    // caption and the chooser.
    UpdateCtrlState();
}

void DlgSelfCheck::onTimerUpdate()
{
    // A press's wait runs the program's timers: nothing here may act on the station meanwhile.
    if (m_press.IsBusy())
        return;
    // Written before the poll, so that verdicts read in this same tick replace the running text
    // instead of being covered by it.
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i) {
        if (m_chk[size_t(i)]->isChecked())
            m_ret[size_t(i)]->setText(tr("检测中..."));
    }
    PollCheckState();
}

uint16_t DlgSelfCheck::PollCheckState()
{
    if (!m_curr)
        return 0;
    const DevStatus st = m_curr->m_info->GetStatus();
    // An error code ends the watch even when the job state is not idle. Without an error, a busy
    // station returns 0 here, the same value as a successful read.
    if (st.ErrCode() == 0 && st.JobState() != DEV_JOB_IDLE)
        return 0;
    // With an error code set, the error's name takes the place of the plain "not passed" text on
    // each failed item.
    const uint16_t read =
        SetCheckResult(st.ErrCode() != 0 ? DevErrNameText(m_curr->m_info->GetErrCodeStr(), true) : QString());
    UpdateCtrlState();
    // Ends the result polling that was switched on with the watch.
    if (m_acq)
        m_acq->SetRetPoll(false);
    return read;
}

uint16_t DlgSelfCheck::SetCheckResult(const QString &fail_text)
{
    // Stopped before the awaited read below: the wait runs timers, and a tick during it would
    // enter this method again.
    m_timer->stop();
    if (!m_acq)
        return 0;
    const uint16_t read = m_acq->SendGetRet(true);
    // Results not fetched leave the check before's in hand: they say nothing about this one.
    if (read != 0) {
        CLOG_WARN("%s: self-check results not fetched (%d)", m_curr->m_name.c_str(), int(read));
        m_item_mask.fill(0);
        ShowItemsUnknown();
        return read;
    }
    m_acq->Lock();
    // Copied under the lock, so the mask and the result words below come from the same moment.
    const AcqCommRes res = *m_acq->GetCommRes();
    m_acq->Unlock();
    const uint32_t mask = res.words[ACQ_RES_SELF_CHECK_MASK];
    CLOG_INFO("=====comm_res: mask_check:%d====", int(mask));
    const QString pass = tr("已通过");
    const QString fail = fail_text.isEmpty() ? tr("未通过") : fail_text;
    // Bit i stands for item i: a mask of 5 gives 1, 0, 1, 0, 0, 0.
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
        m_item_mask[size_t(i)] = uint8_t((mask >> i) & 1u);
    // No item was reported, so there is no verdict to show, although the read itself succeeded.
    if (mask == 0) {
        ShowItemsUnknown();
        return read;
    }
    // The result words lie one after another from ACQ_RES_SELF_CHECK, in item order.
    std::array<int32_t, SELF_CHECK_TYPE_NUM> words{};
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
        words[size_t(i)] = int32_t(res.words[ACQ_RES_SELF_CHECK + i]);
    for (const SelfCheckShown &v : SelfCheckVerdicts(mask, words)) {
        CLOG_INFO("========%s ret=%d========", kItemLogNames[v.item], int(v.word));
        QLabel *lb = m_ret[size_t(v.item)];
        if (v.word == SELF_CHECK_PASSED) {
            lb->setText(pass);
            SetTextColour(lb, Qt::red);
        } else if (v.word == SELF_CHECK_FAILED) {
            lb->setText(fail);
            SetTextColour(lb, Qt::black);
        }
    }
    return read;
}

void DlgSelfCheck::ShowItemsUnknown()
{
    // Touches ticked items only; an unticked one keeps its earlier verdict until another station
    // is shown.
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i) {
        if (!m_chk[size_t(i)]->isChecked())
            continue;
        QLabel *lb = m_ret[size_t(i)];
        lb->setText(tr("待检测"));
        // Back to the inherited colours, so no verdict's colour stays on it.
        lb->setPalette(QPalette());
    }
}
