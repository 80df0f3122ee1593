// What a press of the five buttons of the array SIP and DAX dialogs does around the core's SIP
// sequences (core/meas/sip_run.h), and what closing either dialog ends. The dialogs keep their own
// texts, pages and questions; these are the steps they share.
#ifndef VEXA_METHODS_SIP_SIP_DLG_PRESS_H
#define VEXA_METHODS_SIP_SIP_DLG_PRESS_H

#include <functional>

#include "core/acq/acq_run.h"
#include "ui/ui_press.h"

class CGeoMeasSip;
class CStatusBarDev;
class QLabel;
class QPushButton;
class QString;
class QTimer;
class QWidget;
class WdtMonitorTs;

// The five buttons of a SIP dialog.
struct SipDlgButtons {
    QPushButton *start_sip = nullptr;
    QPushButton *start_ground_res = nullptr;
    QPushButton *start_sp = nullptr;
    QPushButton *get_result = nullptr;
    QPushButton *stop = nullptr;
};

// The starts while no station is busy, the stop while one is, the results always; nothing while a
// press runs, whose buttons stay as the press left them.
void SipDlgUpdateButtons(const SipDlgButtons &b, const CUiPressLock &press, bool busy);

// One press: every button held until the sequence and its polls have ended, the wait cursor, the
// page's values applied (that sends nothing), then the sequence inside a progress-window step.
AcqRunReport SipDlgPress(CUiPressLock &press, const SipDlgButtons &b, const QString &step,
                         const std::function<void()> &apply, const std::function<AcqRunReport()> &run);

// Whether the press began a run the stations now hold: a station acknowledged its start, or
// received it before the operator's Cancel.
// A press that started nothing leaves what the dialog records of the stations' runs (the name
// they hold their last run under) as it was before the press.
bool SipDlgStarted(const AcqRunReport &report);

// What the operator is told of a press that has ended (buttons released, cursor back): the
// status line, when the dialog has one, and for a press that failed on some station one box
// (titled title, over parent) naming each station and why. A press that succeeded only clears the
// status line. Called before anything the press leads to (the save offer after a stop).
void SipDlgTell(QWidget *parent, const QString &title, const QString &step, const AcqRunReport &report,
                CStatusBarDev *status = nullptr);

// Each listed station whose last parameter reply stands refused (CGeoAcq::GetReplyRefused), named
// with the key and value refused, and what the operator does first: read the parameters again, or
// (with spm_import, the array page) import a parameter file or untick the station; without it (the
// single-station page) type the page whole. Empty when none stands. While it is not empty, the page
// holds nothing of those stations but the centre's defaults, and no start or export sends or writes
// them as the stations' (SipDlgRefuseMadeUp). With active_only only the stations a start reaches
// (ticked and online, CGeoMeas::IsActive) are named.
QString SipDlgRepliesRefused(const CGeoMeasSip *meas, bool spm_import, bool active_only = false);

// A press that would send or write the page for a station whose reply stands refused: refused in
// a box (titled title, over parent) naming each such station; true then, and nothing else is done.
// A SIP start sends the block only to the stations it reaches (active_only); the parameter file
// holds every listed station's record. The ground-resistance and self-potential starts send none
// of the block and ask nothing here.
bool SipDlgRefuseMadeUp(QWidget *parent, const QString &title, const CGeoMeasSip *meas, bool spm_import,
                        bool active_only);

// The label over a SIP dialog that shows SipDlgRepliesRefused, hidden while it is empty.
QLabel *SipDlgMakeRefusedLabel(QWidget *parent);
void SipDlgShowRefused(QLabel *label, const CGeoMeasSip *meas, bool spm_import);

// Closing, Escape or reject: the tick stopped, the monitor's stream ended, polling off and the job
// cleared. The stations keep acquiring.
void SipDlgClose(QTimer *timer, WdtMonitorTs *monitor, CGeoMeasSip *meas);

#endif
