// The KEL parameter page of one mode, AMT or MT: shows the parameter block of a station's KEL
// acquisition object and two settings of its power-on configuration, writes the edits back into the
// block, offers the sampling-schedule presets with the data volume per hour, takes start and stop
// times from the station's GPS clock, sends the parameters to an idle station, watches a station's
// automatic gain until the gains it chose can be shown, and imports and exports TBL files.
//
// GUI thread only. The page keeps no copy of the block: it reads and writes it whole, block by
// block, through the acquisition object's locked accessors. A station without a KEL object of the
// page's mode, or whose object has no board yet, leaves the widgets as they are and is sent nothing.
#ifndef VEXA_METHODS_KEL_DLG_KEL_SET_PARAM_H
#define VEXA_METHODS_KEL_DLG_KEL_SET_PARAM_H

#include <memory>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "core/station/dev.h"
#include "processing/kel_param.h"
#include "ui/ui_press.h"

class CGeoAcqKel;
class QLabel;
class QTimer;

namespace Ui {
class DlgKelSetParam;
}

class DlgKelSetParam : public QDialog {
    Q_OBJECT
public:
    explicit DlgKelSetParam(bool isAmt, QWidget *parent = nullptr);
    ~DlgKelSetParam() override;

    bool IsAmt() const { return m_isAmt; }
    // Binds the page to the station and its KEL object of the page's mode, and shows them.
    void SetDev(const CDevPtr &dev);
    // true: the widgets into the block (and AUTH, AUMT, TIME); false: the block and the station's
    // power-on settings into the widgets. Sends nothing; nothing without a bound object.
    void ExchangeParam(bool toParam);
    // Which widgets are enabled and shown; the main dialog calls it on every refresh.
    void UpdateEnables();
    // The power-on and gain boxes as the page first shows them, to tell them untouched at a Set.
    void NoteGainShown();
    void ShowGainWidgets(bool isAuto);
    // Row 0-2 Hx, Hy, Hz; 3-4 Ex, Ey; any other row is ignored.
    void SetAutoGainText(int row, const QString &gain, const QString &att);
    void ResetAutoGainTexts();
    void FillGainCombos();
    void FillAttCombo();
    void FillCoilTypes(bool isAmt);

    // --- sampling schedule ---
    void FillFrequencyPresets(bool isAmt);
    // The preset whose values are the held texts; the custom index when none.
    int FindFrequencyPreset() const;
    void ApplyFrequencyPreset(int index);
    void SyncFrequencyPreset(bool fromValues);

    // --- applying ---
    // The power-on settings when they differ from the station's, then the parameters (not after a
    // power-on setting the station did not answer). Waits for each; one box tells every failure.
    void ApplyParam();
    // The widgets into the block, then the set-parameter command, awaited; a failure in a box.
    void SendParam();
    // With automatic gain selected: neutral gain texts, and the watch runs until the station records.
    void StartAutoGainWatch();
    bool IsWatchingAutoGain() const;
    // The file-name edit, as it would be stored, equals the name the station last recorded under
    // (CGeoAcqKel::GetLastFileName); false while that is unknown, and for a name too long for its
    // field (the start refuses it).
    bool IsSameFileName() const;
    // The file-name edit's text.
    QString FileNameText() const;
    // The stop edit is not far enough after the start edit for the station to record anything:
    // shown red, and never sent, neither by "Set parameters" nor with the main dialog's time-series
    // start.
    bool StopTooEarly() const;
    // The refusal of the first number or time field whose text cannot be sent (no number, no time,
    // a band value past its field, an automatic-MT duration not above 0), naming the field and the
    // text; empty when every field can be sent. The names, probe numbers and file name are free text.
    QString CheckFields() const;
    // Shows such a refusal in the page's box.
    void WarnFieldRefused(const QString &refusal);
    // While the bound station's last parameter reply stands refused for a value: the station, the
    // key and the value, and that the page holds none of its parameters (also shown above the
    // page); empty otherwise.
    QString RefusedText() const;
    // The refusal of such a stop, naming the two time fields by the page's labels, in a warning box.
    void WarnStopTooEarly();
    // The press lock of the dialog the page sits in: while it is held the page's own timer sends
    // nothing (it tries again at its next tick). Borrowed; null for none.
    void SetPressLock(const CUiPressLock *lock) { m_outer_press = lock; }

private slots:
    void onGainAuthSelected(int position);
    void on_cmbCoilType_currentIndexChanged(const QString &text);
    void onFrequencySelected(int position);
    void onUpdateDataSizeEachHour();
    void onBtnSyncTimeStart();
    void onBtnSyncTimeStop();
    void on_btnSetParam_clicked();
    void on_btnImportTbl_clicked();
    void on_btnOutputTbl_clicked();
    void onTimer1S();

private:
    // A station is bound with a KEL object of the page's mode that has its board: the gain lists
    // and the attenuation a store writes come from the board, so without one the page neither shows,
    // stores, sends nor exchanges files.
    bool HasParamBlock() const;
    // The three held schedule texts into their edits.
    void ShowHeldSchedule();
    // The widgets into the block and the set-parameter command, awaited: its failure's line, if any.
    QStringList SendParamWaited();
    // A failed or overtime command's line for a warning (what: "%1" the station, "%2" the reason).
    QString CmdFailText(const QString &what, uint16_t code) const;
    // The failures of one press in one box (none: no box): the page must not look like it succeeded.
    void WarnCmdFailed(const QStringList &fails);
    // The path a file dialog of that caption chose; empty when none.
    QString ChooseTblPath(bool save);
    // The station's last parameter reply stands refused (CGeoAcqKel::GetReplyRefused): what the page
    // says of it into *said, the reply into *reply.
    bool Refused(QString *said = nullptr, KelParam *reply = nullptr) const;
    // The parameters a store of the page gives: the widgets over the blocks, or over the refused
    // reply while it stands (the station's own values for what the operator leaves empty).
    KelParam PageParam() const;
    // The page after a refused reply: every value of the blocks shown empty or unchosen.
    void ShowNothingHeld(bool powerOnAutoGain);
    // The warning above the page while a refused reply stands.
    void ShowRefused();

    Ui::DlgKelSetParam *ui;
    CDevPtr m_dev;
    std::shared_ptr<CGeoAcqKel> m_acq;
    const bool m_isAmt;
    QString m_highFreq;
    QString m_midFreq;
    QString m_interval;
    // The power-on choices as the page last showed them: left so, the station's own go back.
    int m_startAuthShown = -1;
    int m_gainAuthShown = -1;
    QTimer *m_timer;
    // "Set parameters": one press, one send.
    CUiPressLock m_press;
    const CUiPressLock *m_outer_press = nullptr;
    QLabel *m_lb_refused = nullptr;
};

#endif
