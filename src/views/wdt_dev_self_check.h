// The self-check page: how a station's ADC inputs are wired for its self-check (shorted, open, or fed
// by an external signal source), the checks that suit that wiring and the signal's parameters, kept
// in the bound object's self-check settings; once its owner has started the check, the page asks
// the station for its results every second and shows the instrument's verdict of each checked item.
//
// GUI thread only. The poll blocks the GUI thread while it waits for the get-result command; the
// results are read under the acquisition object's lock, which the command's reply handler holds
// while it writes them.
#ifndef VEXA_VIEWS_WDT_DEV_SELF_CHECK_H
#define VEXA_VIEWS_WDT_DEV_SELF_CHECK_H

#include <array>
#include <memory>

#include <QString>

#include "core/acq/self_check_rules.h"
#include "views/wdt_geo.h"

class CSelfCheckItems;
class QCheckBox;
class QLabel;
class QTimer;

namespace Ui {
class CWdtDevSelfCheck;
}

class CWdtDevSelfCheck : public CWdtGeo {
    Q_OBJECT
public:
    explicit CWdtDevSelfCheck(QWidget *parent = nullptr);
    ~CWdtDevSelfCheck() override;

    // save: the choices into the bound object's self-check settings (no input mode chosen stores
    // the external signal; the calibration-signal frequency is always 20 Hz; a field that CheckParam
    // refuses keeps the value held); else the settings into the page. Unbound: nothing.
    void UpdateParam(bool save) override;
    // The refusal of the first enabled signal field whose text is no number or is at or below 0,
    // naming its label (CSelfCheckItems::SignalRefusal); what the owner asks before it saves and
    // starts. Empty when every field can be stored.
    QString CheckParam() const;
    // Enables the parts of the chosen input mode; no mode chosen enables the external-signal parts.
    void UpdateCtrlState() override;

    // Whether an item of the chosen input mode is checked, so that the owner refuses a start
    // without one.
    bool HasCheckedItem() const;
    // Starts asking for the results every second; the owner has started the check. A tick only asks
    // (never waits); each reply to an ask of the page shows what the station holds: "检测中" while
    // its mask is 0, else the verdicts, which end the poll.
    void StartPoll();
    bool IsPolling() const;
    // A running poll stops and its checked items read as stopped; otherwise nothing.
    void StopCheck();
    // Every item's stored verdict, checked or not.
    void ShowResults();

public slots:
    void onTimer();
    // The bound object stored a results reply.
    void onResUpdated();
    void onCmbInputChange();
    void onChkCheckThd();
    void onChkCheckAttrGain();
    void onChkCheckCrossTalk();
    void onUpdateMeasChShow();

protected:
    void OnGeoAcqChanged() override;

private:
    // Words 0 (result present) and the six verdicts, read under the object's lock.
    std::array<int32_t, 1 + SELF_CHECK_TYPE_NUM> ReadResults() const;

    Ui::CWdtDevSelfCheck *ui;
    QTimer *m_timer;
    std::unique_ptr<CSelfCheckItems> m_items;
    std::array<QCheckBox *, SELF_CHECK_TYPE_NUM> m_chk{};
    std::array<QLabel *, SELF_CHECK_TYPE_NUM> m_ret{};
    QMetaObject::Connection m_res_conn;
    // A tick of the running poll queued a results request: the next reply answers it. A reply
    // before (to a request of someone else, maybe sent before the check began) is not read.
    bool m_asked = false;
};

#endif
