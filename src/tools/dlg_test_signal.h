// The ZigBee signal test dialog ("ZigBee信号测试"): one dialog for the whole run, refreshed before
// each showing. For now the titled window alone; the test itself comes with the radio test pages.
// GUI thread only.
#ifndef VEXA_TOOLS_DLG_TEST_SIGNAL_H
#define VEXA_TOOLS_DLG_TEST_SIGNAL_H

#include <QDialog>

class DlgTestSignal : public QDialog {
    Q_OBJECT
public:
    // The one dialog, made without parent on the first call; it goes with the application object.
    static DlgTestSignal *GetInstance();
    ~DlgTestSignal() override;
    // Before every showing.
    void ResetShow();

private:
    DlgTestSignal();
};

#endif
