// The instrument self-check dialog (title "仪器自检"): runs the instrument's own hardware checks on
// one station at a time and shows the verdict the instrument reports for each item. The main window
// keeps one, made without parent on first use, and hands it the stations before every run.
// Commands go out on the "geo acq" job through the station's current acquisition object; the dialog
// blocks in their waits. GUI thread only.
#ifndef VEXA_TOOLS_DLG_SELF_CHECK_H
#define VEXA_TOOLS_DLG_SELF_CHECK_H

#include <array>
#include <memory>
#include <vector>

#include <QDialog>
#include <QVector>

#include "core/acq/self_check_rules.h"
#include "core/station/dev.h"
#include "ui/ui_press.h"

class CSelfCheckItems;
class CStatusBarDev;
class QCheckBox;
class QLabel;
class QTimer;

namespace Ui {
class DlgSelfCheck;
}

class DlgSelfCheck : public QDialog {
    Q_OBJECT
public:
    explicit DlgSelfCheck(QWidget *parent = nullptr);
    ~DlgSelfCheck() override;

    // Replaces the stations of the chooser; its current one becomes the dialog's, and a self-check
    // that station still runs is watched again.
    void SetDevs(const std::vector<CDevPtr> &devs);
    const std::vector<CDevPtr> &GetDevs() const { return m_devs; }
    CDevPtr GetCurrDev() const { return m_curr; }
    // Whether a running check is being watched.
    bool IsWatching() const;
    // The items of the last reported mask, one byte per item.
    const std::array<uint8_t, SELF_CHECK_TYPE_NUM> &GetItemMask() const { return m_item_mask; }

public slots:
    // The item rules of the form (CSelfCheckItems), connected by SelfCheckConnectItems.
    void onCmbInputChange();
    void onChkCheckThd();
    void onChkCheckAttrGain();
    void onChkCheckCrossTalk();
    void onUpdateMeasChShow();

private slots:
    void onDevSelChanged(CDevPtr dev);
    void on_btnStart_clicked();
    void onTimerUpdate();

private:
    void TakeDev(CDevPtr dev);
    // The station chosen, first or after a change, shown alike: its parameters, the verdicts it
    // holds (or the watch of a check it still runs) and the inputs its function flags offer.
    void ShowDev(CDevPtr dev);
    // The station's function flags as last known (shorted, open, external signal); without an
    // acquisition object, what an instrument offers that does not say.
    std::vector<uint8_t> FunFlags() const;
    // The refusal of the chosen input when the flags say the station does not offer it, naming the
    // station and the input; empty when it does.
    QString CheckInputOffered() const;
    void UpdateParam(bool save);
    // The refusal of the first signal field the operator can type into whose text is no number or
    // is at or below 0, naming it (CSelfCheckItems::SignalRefusal); empty when the start can send them.
    QString CheckParam() const;
    bool HasCheckedItem() const;
    void UpdateCtrlState();
    // The groups of the checks the station can do; ask: read them from the station first (awaited),
    // else as last known.
    void UpdateItemVisibility(bool ask = true);
    // With the check ended, its results (SetCheckResult). The outcome of that read; 0 when none.
    uint16_t PollCheckState();
    // Reads the results (awaited) and shows them; the read's outcome.
    uint16_t SetCheckResult(const QString &fail_text);
    // The checked items read as not yet known, as in a dialog just opened.
    void ShowItemsUnknown();

    Ui::DlgSelfCheck *ui;
    std::vector<CDevPtr> m_devs;
    QVector<CDevPtr> m_list; // the chooser's copy of m_devs
    CDevPtr m_curr;
    QTimer *m_timer;
    CGeoAcqPtr m_acq;
    std::array<uint8_t, SELF_CHECK_TYPE_NUM> m_item_mask{};
    CStatusBarDev *m_status_bar;
    std::array<QCheckBox *, SELF_CHECK_TYPE_NUM> m_chk{};
    std::array<QLabel *, SELF_CHECK_TYPE_NUM> m_ret{};
    std::unique_ptr<CSelfCheckItems> m_items;
    // Held from a press of the start button until its action and polls have ended.
    CUiPressLock m_press;
};

#endif
