// The ZigBee signal test dialog ("ZigBee信号测试"): one dialog for the whole run, refreshed before
// each showing. It lists the nodes reached over the radio, asks the selected one again and again for
// the strength of the last packet it received ("DB") and shows the counts and strengths, and has a
// node's route traced anew or the node searched for anew. The test itself lives in
// core/radio/zig_signal_test.h; the answers arrive on the radio thread. Widgets: GUI thread only.
#ifndef VEXA_TOOLS_DLG_TEST_SIGNAL_H
#define VEXA_TOOLS_DLG_TEST_SIGNAL_H

#include <vector>

#include <QDialog>

#include "core/radio/zig_signal_test.h"

class QListWidgetItem;
class QTimer;

namespace Ui {
class DlgTestSignal;
}

class DlgTestSignal : public QDialog {
    Q_OBJECT
public:
    // The one dialog, made without parent on the first call; it goes with the application object.
    // Each call makes sure the radio layer in use hands the "DB" answers over.
    static DlgTestSignal *GetInstance();
    ~DlgTestSignal() override;
    // Before every showing.
    void ResetShow();

    CZigSignalTest &Test() { return m_test; }
    // The 100 ms timer (it runs from construction on).
    QTimer *Timer() const { return m_timer; }

protected:
    void closeEvent(QCloseEvent *event) override;
    // Escape (and every other way the dialog ends) ends the test as the close does.
    void done(int result) override;
    // The dialog lives for the whole run: it follows a change of the installed translation.
    void changeEvent(QEvent *event) override;

private slots:
    void onBtnStartOrStop();
    void onBtnClose();
    void onBtnUpdateRoute();
    void onBtnFlushNode();
    void onListSelChanged(int idx_sel);
    void onTimer100MS();

private:
    DlgTestSignal();
    void FillNodeList();
    void ShowNodeStats();
    void ShowRouteInfo();
    void RefreshControls();
    QString NodeLine(int idx) const;

    Ui::DlgTestSignal *ui;
    std::vector<QListWidgetItem *> m_items;
    CZigSignalTest m_test;
    QTimer *m_timer;
};

#endif
