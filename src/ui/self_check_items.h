// The check items of an instrument self-check as the self-check dialog and the self-check page
// show them: the items an input mode checks, the cross-talk check running alone, and the measured
// channels of the cross-talk check. It holds pointers to the widgets of the form that owns them and
// lives no longer than that form. GUI thread only.
#ifndef VEXA_UI_SELF_CHECK_ITEMS_H
#define VEXA_UI_SELF_CHECK_ITEMS_H

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/acq/self_check_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>

class QWidget;

// The external signal's numbers, each with the head that names it.
enum SelfCheckSignalField { kSigFreq, kSigAmp, kSigRes, kSigFieldNum };

struct SelfCheckItemWidgets {
    QRadioButton *radio_short;
    QRadioButton *radio_open;
    QRadioButton *radio_sig;
    std::array<QCheckBox *, SELF_CHECK_TYPE_NUM> chk;  // in the order of SelfCheckType
    QComboBox *sig_ch;                                 // the cross-talk signal channel
    QLabel *meas_chs;                                  // the cross-talk measured channels
    std::vector<QWidget *> cross_prm;                  // every cross-talk detail, heads included
    // The signal frequency, amplitude and cross-talk resistance, in SelfCheckSignalField order.
    std::array<std::pair<const QLabel *, const QLineEdit *>, kSigFieldNum> signal;
};

class CSelfCheckItems {
public:
    explicit CSelfCheckItems(const SelfCheckItemWidgets &w) : m_w(w) {}

    // The checked input mode; SELF_CHECK_NONE when none is.
    uint32_t InputMode() const;
    // Whether an item of the checked input mode is checked.
    bool HasCheckedItem() const;
    // The items of the checked input mode checked, the others unchecked; the cross-talk item is
    // never checked here and is only unchecked when the signal mode is left.
    void CheckItemsOfInput() const;
    // A just checked THD or attenuation item clears the cross-talk item and disables its details;
    // a just checked cross-talk item clears both and enables its details. Cross-talk runs alone: its
    // signal channel would disturb the others' measurements.
    void OnThdOrAttrClicked(const QCheckBox *box) const;
    void OnCrossTalkClicked() const;
    void SetCrossTalkPrmEnabled(bool on) const;
    // Every channel but the signal channel, each followed by two blanks.
    void ShowMeasChs() const;

    // The refusal of the first signal field that can be typed into (enabled, and not in a part
    // hidden within root, as for a function the station lacks) whose text is no number, or is at or
    // below 0: a signal of no frequency or amplitude, or a resistance of none, gives the station
    // nothing to judge. Names the field's head; empty when every such field can be sent.
    QString SignalRefusal(const QWidget *root) const;
    // The signal field's number into *held when its text passes that check (true); otherwise *held
    // keeps what it held (false).
    bool ReadSignal(SelfCheckSignalField field, float *held) const;

private:
    SelfCheckItemWidgets m_w;
};

// The widgets of a self-check form whose objects carry the names both forms use.
template <class Form>
SelfCheckItemWidgets SelfCheckItemWidgetsOf(const Form *ui)
{
    return {ui->radioInputShort,
            ui->radioInputOpen,
            ui->radioInputSig,
            {ui->chkCheckNoise, ui->chkCheckFpgaSig, ui->chkCheckGain, ui->chkCheckAttrGain, ui->chkCheckThd,
             ui->chkCheckCrossTalk},
            ui->cmbCrossTalkSigChIdx,
            ui->lbCrossTalkMeasChs,
            {ui->lbHeadCrossTalkSigCh, ui->cmbCrossTalkSigChIdx, ui->lbHeadCrossTalkMeasCh, ui->lbCrossTalkMeasChs,
             ui->lbHeadCrossTalkResist, ui->edtCrossTalkResist},
            {{{ui->lbHeadOutFreq, ui->edtOutSigFreq},
              {ui->lbHeadOutAmp, ui->edtOutSigAmp},
              {ui->lbHeadCrossTalkResist, ui->edtCrossTalkResist}}}};
}

// Offers the signal channels 1 to ch_num, then connects the input modes, the THD, attenuation and
// cross-talk items and the signal channel to the owner's slots of the same names on both forms.
template <class Form, class Owner>
void SelfCheckConnectItems(const Form *ui, Owner *owner, int ch_num)
{
    for (int i = 1; i <= ch_num; ++i)
        ui->cmbCrossTalkSigChIdx->addItem(QString::number(i));
    for (QRadioButton *radio : {ui->radioInputShort, ui->radioInputOpen, ui->radioInputSig})
        QObject::connect(radio, &QRadioButton::clicked, owner, &Owner::onCmbInputChange);
    QObject::connect(ui->chkCheckThd, &QCheckBox::clicked, owner, &Owner::onChkCheckThd);
    QObject::connect(ui->chkCheckAttrGain, &QCheckBox::clicked, owner, &Owner::onChkCheckAttrGain);
    QObject::connect(ui->chkCheckCrossTalk, &QCheckBox::clicked, owner, &Owner::onChkCheckCrossTalk);
    QObject::connect(ui->cmbCrossTalkSigChIdx, QOverload<int>::of(&QComboBox::currentIndexChanged), owner,
                     &Owner::onUpdateMeasChShow);
}

#endif
