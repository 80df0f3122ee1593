// The live raw time-series monitor the method dialogs embed: for one chosen station, the raw samples
// of up to six channels of its current acquisition object as they arrive, one panel per channel.
// It starts, pauses, resumes and stops the object's raw stream (the get-raw command on "geo acq" and
// the spool "test.dat" belong to the object) and reads the spool every 100 ms, at most 32 samples a
// channel a tick, so a faster stream is shown behind real time while the spool keeps every sample.
// A channel is named by what the method records on it (its type and, for an electric channel, its
// number along the line), and the channels in use are shown when a station's layout is first seen
// or changes; a method that lays out no channels (KEL) keeps the form's instrument names. A stream
// that ends under the monitor (a reply refused, an overtime, the station's commands removed) shows
// as stopped. GUI thread only; the embedding dialogs stop the stream before they close (destroying
// the monitor does not).
#ifndef VEXA_VIEWS_WDT_MONITOR_TS_H
#define VEXA_VIEWS_WDT_MONITOR_TS_H

#include <vector>

#include <QStringList>
#include <QVector>
#include <QWidget>

#include "core/station/dev.h"

class QCheckBox;
class QTimer;
class WdtMonitorCh;

namespace Ui {
class WdtMonitorTs;
}

enum : int {
    MONITOR_TICK_MS = 100,
    MONITOR_SAMPLES_PER_TICK = 32,  // per channel
    MONITOR_CH_NUM = 6,
};

class WdtMonitorTs : public QWidget {
    Q_OBJECT
public:
    explicit WdtMonitorTs(QWidget *parent = nullptr);
    ~WdtMonitorTs() override;

    // The stations to choose from, by name in this order; current (the embedding dialog's station)
    // becomes the chosen one when it is among them, else the first. A stream of another station
    // than the new choice is stopped.
    void SetDevs(const QVector<CDevPtr> &devs, const CDevPtr &current = nullptr);
    // Chooses the station of that name (blanks around it removed) while the choice is open.
    void SetCurrentDev(const CDevPtr &dev);
    // Enables the controls from the running flag, the chosen station's connection and the start
    // type; the embedding dialogs also call it after they change a station's state.
    void UpdateCtrlState();
    // The DAX preset: the third channel, and unless thirdOnly also the fourth.
    void SetDaxChannels(bool thirdOnly);
    bool IsRunning() const { return m_running; }
    // The chosen station; null without one.
    CDevPtr GetCurrentDev() const { return m_dev; }

public slots:
    void onCmbStationSel(int iSel);
    void onCmbStartType(int iSel);
    // Stops the stream of the object it started while running (the chosen station's current object
    // then, whatever it is now). Stopped, not paused:
    // the monitor offers Start again (which begins at the live edge), and nothing to resume.
    void onStopMonitor();
    void onTimer();

private slots:
    void on_chkCH1_clicked(bool checked);
    void on_chkCH2_clicked(bool checked);
    void on_chkCH3_clicked(bool checked);
    void on_chkCH4_clicked(bool checked);
    void on_chkCH5_clicked(bool checked);
    void on_chkCH6_clicked(bool checked);
    void on_btnStart_clicked();
    void on_btnPauseOrRestore_clicked();

private:
    // The chosen station's current object when its stream can run (it has a board), else null.
    CGeoAcqPtr StreamAcq() const;
    // The panels read the object whose stream runs.
    void BindPlots(const CGeoAcqPtr &acq);
    // The boxes' names and, when the layout differs from the one last applied, their ticks from the
    // chosen station's current object (the form's without a layout); a disabled box stays unticked.
    void SyncLayout();
    void ApplyCheck(int i);
    // The rate box shows text whole.
    void ShowRate(const QString &text);
    QCheckBox *Check(int i) const;

    Ui::WdtMonitorTs *ui;
    std::vector<WdtMonitorCh *> m_vt_ch;
    QVector<CDevPtr> m_devs;
    CDevPtr m_dev;
    QTimer *m_timer;
    int m_tick_ms = MONITOR_TICK_MS;
    int m_per_tick = MONITOR_SAMPLES_PER_TICK;
    bool m_running = false;
    // The object whose stream was started: paused, resumed and stopped through it alone.
    CGeoAcqPtr m_stream;
    // Paused by its own button: resuming goes on from where the stream stood.
    bool m_paused = false;
    // The form's names and ticks, for a station whose method lays out no channels.
    QStringList m_form_names;
    QVector<bool> m_form_checks;
    // The layout last applied ("form" for the form's); ticks change only when it does.
    QString m_layout_key;
};

#endif
