/*
 * Moves self-check settings between the page and the bound object, and polls that object for the
 * verdicts. StartPoll runs a timer whose ticks send result requests; the object's commResUpdated
 * then brings control to onResUpdated, which shows the verdicts and stops the timer once the
 * result mask is nonzero. Check boxes, result labels, setting flags and verdict words are all
 * matched by the same item index. The settings and results are read and written only between Lock
 * and Unlock of the bound object, while the widgets belong to the GUI thread.
 */
#include "views/wdt_dev_self_check.h"

#include "ui_wdt_dev_self_check.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <QTimer>

#include "core/station/acq_ch_prm.h"
#include "core/text_forms.h"
#include "ui/self_check_items.h"
#include "ui/ui_util.h"

namespace {

constexpr int kPollMs = 1000;
constexpr int kSigChNum = 6;
// The open-mode checks run on the instrument's own calibration signal at this frequency.
constexpr float kCalSigHz = 20.0f;

void SetEnabled(std::initializer_list<QWidget *> widgets, bool on)
{
    for (QWidget *w : widgets)
        w->setEnabled(on);
}

// The style is set with each text, also when v.warn is false, because the same label is reused for
// progress, verdicts and the stopped note.
void ShowVerdict(QLabel *lb, const SelfCheckVerdictText &v)
{
    lb->setText(v.text);
    SetWarnStyle(lb, v.warn);
}

}  // namespace

CWdtDevSelfCheck::CWdtDevSelfCheck(QWidget *parent)
    : CWdtGeo(parent), ui(new Ui::CWdtDevSelfCheck), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    // This order has to match the flags array in UpdateParam and the verdict words: noise,
    // calibration signal, gain, attenuator gain, distortion, crosstalk. Swapping two labels would
    // show a verdict under the wrong item.
    m_ret = {ui->lbRetInputNoise, ui->lbRetFpgaSig, ui->lbRetGain, ui->lbRetAttrGain, ui->lbRetThd, ui->lbRetCrossTalk};
    const SelfCheckItemWidgets items = SelfCheckItemWidgetsOf(ui);
    m_chk = items.chk;
    m_items.reset(new CSelfCheckItems(items));
    SelfCheckConnectItems(ui, this, kSigChNum);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &CWdtDevSelfCheck::onTimer);
}

CWdtDevSelfCheck::~CWdtDevSelfCheck()
{
    // Frees only the struct of pointers; the widgets are children of the page and go with the
    // QWidget base.
    delete ui;
}

void CWdtDevSelfCheck::UpdateParam(bool save)
{
    if (!m_geo_acq)
        return;
    if (save) {
        // With no radio button checked, the external signal is stored.
        const uint32_t mode = ui->radioInputOpen->isChecked()    ? SELF_CHECK_OPEN
                              : ui->radioInputShort->isChecked() ? SELF_CHECK_SHORTED
                                                                 : SELF_CHECK_EXT_SIGNAL;
        // A channel no item offers (the station's own) is kept as held.
        const int ch = ui->cmbCrossTalkSigChIdx->currentIndex();
        m_geo_acq->Lock();
        SelfCheckPrm *prm = m_geo_acq->GetSelfCheckPrm();
        // A text that does not pass ("nan", "inf", "1e39", "0" among them) keeps the value held,
        // and CheckParam refuses it by name.
        float ext_freq = prm->ext_freq, ext_amp = prm->ext_amp, ext_res = prm->ext_res;
        // The locals start from the held values, so a field that is not taken over writes its old
        // value back below.
        m_items->ReadSignal(kSigFreq, &ext_freq);
        m_items->ReadSignal(kSigAmp, &ext_amp);
        m_items->ReadSignal(kSigRes, &ext_res);
        prm->input_mode = mode;
        prm->noise_check = ui->chkCheckNoise->isChecked() ? 1 : 0;
        prm->cal_freq = kCalSigHz;
        prm->cal_check = ui->chkCheckFpgaSig->isChecked() ? 1 : 0;
        prm->gain_check = ui->chkCheckGain->isChecked() ? 1 : 0;
        prm->ext_freq = ext_freq;
        prm->ext_amp = ext_amp;
        prm->att_check = ui->chkCheckAttrGain->isChecked() ? 1 : 0;
        prm->thd_check = ui->chkCheckThd->isChecked() ? 1 : 0;
        prm->crosstalk_check = ui->chkCheckCrossTalk->isChecked() ? 1 : 0;
        // The index is -1 when the combo has no selection; cast to uint8_t it would be stored as
        // 255.
        if (ch >= 0)
            prm->crosstalk_ch = static_cast<uint8_t>(ch);
        prm->ext_res = ext_res;
        m_geo_acq->Unlock();
        return;
    }

    // The settings are copied out and the lock released before a widget changes, so slots run by
    // the widgets' signals do not execute under it.
    m_geo_acq->Lock();
    const SelfCheckPrm *prm = m_geo_acq->GetSelfCheckPrm();
    const uint32_t mode = prm->input_mode;
    const std::array<uint8_t, SELF_CHECK_TYPE_NUM> flags = {prm->noise_check, prm->cal_check, prm->gain_check,
                                                            prm->att_check,   prm->thd_check, prm->crosstalk_check};
    const float ext_freq = prm->ext_freq;
    const float ext_amp = prm->ext_amp;
    const float ext_res = prm->ext_res;
    const int ch = prm->crosstalk_ch;
    m_geo_acq->Unlock();

    // An unknown stored mode loads as shorted, unlike saving, where no choice stores the external
    // signal.
    if (mode == SELF_CHECK_OPEN)
        ui->radioInputOpen->setChecked(true);
    else if (mode == SELF_CHECK_EXT_SIGNAL)
        ui->radioInputSig->setChecked(true);
    else
        ui->radioInputShort->setChecked(true);
    for (size_t i = 0; i < m_chk.size(); ++i)
        m_chk[i]->setChecked(flags[i] != 0);
    ui->edtOutSigFreq->setText(FloatToText(ext_freq));
    ui->edtOutSigAmp->setText(FloatToText(ext_amp));
    ui->edtCrossTalkResist->setText(FloatToText(ext_res));
    // Channels are stored from 0 and listed from 1: a held 2 selects the text "3", and saving
    // index 2 stores 2 again. Going by text lets a channel the list lacks be told from a listed
    // one.
    ComboSelectText(ui->cmbCrossTalkSigChIdx, QString::number(ch + 1));
    onUpdateMeasChShow();
}

void CWdtDevSelfCheck::UpdateCtrlState()
{
    // The three flags exclude each other, so exactly one group of widgets below ends up enabled.
    const bool open = ui->radioInputOpen->isChecked();
    const bool shorted = !open && ui->radioInputShort->isChecked();
    const bool signal = !open && !shorted;
    SetEnabled({ui->chkCheckNoise, ui->lbRetHeadInputNoise, ui->lbRetInputNoise}, shorted);
    SetEnabled({ui->chkCheckFpgaSig, ui->lbRetHeadFpgaSig, ui->lbRetFpgaSig, ui->chkCheckGain, ui->lbRetHeadGain,
                ui->lbRetGain},
               open);
    SetEnabled({ui->lbHeadOutFreq, ui->edtOutSigFreq, ui->lbHeadOutAmp, ui->edtOutSigAmp, ui->chkCheckAttrGain,
                ui->lbRetHeadAttrGain, ui->lbRetAttrGain, ui->chkCheckThd, ui->lbRetHeadThd, ui->lbRetThd,
                ui->chkCheckCrossTalk, ui->lbRetHeadCrossTalk, ui->lbRetCrossTalk},
               signal);
    // The crosstalk parameters need both the signal input and their own check box, so this must
    // run after the box has its final state.
    m_items->SetCrossTalkPrmEnabled(signal && ui->chkCheckCrossTalk->isChecked());
}

QString CWdtDevSelfCheck::CheckParam() const
{
    return m_items->SignalRefusal(this);
}

bool CWdtDevSelfCheck::HasCheckedItem() const
{
    return m_items->HasCheckedItem();
}

void CWdtDevSelfCheck::StartPoll()
{
    // Forgets a request of an earlier poll, so its late reply is not taken for this check's
    // result. The first tick, and with it the first request, comes one interval later.
    m_asked = false;
    m_timer->start();
}

bool CWdtDevSelfCheck::IsPolling() const
{
    return m_timer->isActive();
}

void CWdtDevSelfCheck::StopCheck()
{
    // The poll also ends by itself when verdicts arrive; returning here keeps those verdicts from
    // being overwritten by the stopped text.
    if (!m_timer->isActive())
        return;
    m_timer->stop();
    for (size_t i = 0; i < m_chk.size(); ++i) {
        if (m_chk[i]->isChecked())
            ShowVerdict(m_ret[i], {tr("检测已终止"), false});
    }
}

// Needs a bound object, which the callers check first. The words are copied out in one locked
// pass, so mask and verdicts belong together, and labels are updated after the lock is released.
// Word 0 is the mask, so item i sits at 1 + i.
std::array<int32_t, 1 + SELF_CHECK_TYPE_NUM> CWdtDevSelfCheck::ReadResults() const
{
    std::array<int32_t, 1 + SELF_CHECK_TYPE_NUM> words{};
    m_geo_acq->Lock();
    const AcqCommRes *res = m_geo_acq->GetCommRes();
    words[0] = static_cast<int32_t>(res->words[ACQ_RES_SELF_CHECK_MASK]);
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i)
        words[size_t(1 + i)] = static_cast<int32_t>(res->words[ACQ_RES_SELF_CHECK + i]);
    m_geo_acq->Unlock();
    return words;
}

void CWdtDevSelfCheck::OnGeoAcqChanged()
{
    // Without this, the page would go on reacting to the former object. A call already queued from
    // it can still arrive, and the cleared m_asked makes onResUpdated drop it as long as no new
    // request has gone out.
    disconnect(m_res_conn);
    m_asked = false;
    if (m_geo_acq)
        m_res_conn = connect(m_geo_acq.get(), &CGeoAcq::commResUpdated, this, &CWdtDevSelfCheck::onResUpdated,
                             Qt::QueuedConnection);
}

void CWdtDevSelfCheck::onTimer()
{
    if (!m_geo_acq)
        return;
    // Asked without waiting: a station that answers slowly or not at all must not hold the GUI
    // thread in every tick. One request at a time; a failed or overdue one is asked again.
    if (!m_geo_acq->IsGetRetPending() && m_geo_acq->SendGetRet(false) == 0)
        m_asked = true;
    for (size_t i = 0; i < m_chk.size(); ++i) {
        // Covers items checked while the poll runs as well; comparing the text first avoids
        // restyling labels that already read so.
        if (m_chk[i]->isChecked() && m_ret[i]->text() != tr("检测中"))
            ShowVerdict(m_ret[i], {tr("检测中"), false});
    }
}

void CWdtDevSelfCheck::onResUpdated()
{
    if (!m_geo_acq || !m_timer->isActive() || !m_asked)
        return;
    // Cleared before the mask is looked at: one request accepts one reply. With a mask of 0 the
    // timer keeps running and a later tick asks again.
    m_asked = false;
    const std::array<int32_t, 1 + SELF_CHECK_TYPE_NUM> words = ReadResults();
    if (words[0] == 0)
        return;
    const bool open = ui->radioInputOpen->isChecked();
    const bool signal = ui->radioInputSig->isChecked();
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i) {
        const uint32_t mode = SelfCheckItemMode(i);
        // Items of the shorted mode pass whichever input is chosen and depend on their check box
        // alone; open and external-signal items also need their radio button checked.
        const bool shown = mode == SELF_CHECK_SHORTED || (mode == SELF_CHECK_OPEN && open) ||
                           (mode == SELF_CHECK_EXT_SIGNAL && signal);
        if (shown && m_chk[size_t(i)]->isChecked())
            ShowVerdict(m_ret[size_t(i)], SelfCheckPolledText(words[size_t(1 + i)]));
    }
    // Reached only with a nonzero mask. From here IsPolling is false and further replies are
    // ignored until the next StartPoll.
    m_timer->stop();
}

void CWdtDevSelfCheck::ShowResults()
{
    if (!m_geo_acq)
        return;
    const std::array<int32_t, 1 + SELF_CHECK_TYPE_NUM> words = ReadResults();
    // The mask in words[0] is not consulted here, so the text of each item rests on its own word
    // alone.
    for (size_t i = 0; i < m_ret.size(); ++i)
        ShowVerdict(m_ret[i], SelfCheckStoredText(words[1 + i]));
}

void CWdtDevSelfCheck::onCmbInputChange()
{
    // Goes first because UpdateCtrlState reads the crosstalk check box, which the new input's
    // items may have changed.
    m_items->CheckItemsOfInput();
    UpdateCtrlState();
}

void CWdtDevSelfCheck::onChkCheckThd()
{
    m_items->OnThdOrAttrClicked(ui->chkCheckThd);
}

void CWdtDevSelfCheck::onChkCheckAttrGain()
{
    m_items->OnThdOrAttrClicked(ui->chkCheckAttrGain);
}

void CWdtDevSelfCheck::onChkCheckCrossTalk()
{
    m_items->OnCrossTalkClicked();
}

void CWdtDevSelfCheck::onUpdateMeasChShow()
{
    m_items->ShowMeasChs();
}
