#include "tools/dlg_test_signal.h"

#include <QCoreApplication>

namespace {

DlgTestSignal *g_instance = nullptr;

// A widget must not outlive the application object: the dialog goes when it does.
void DeleteInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

} // namespace

DlgTestSignal *DlgTestSignal::GetInstance()
{
    if (g_instance == nullptr) {
        g_instance = new DlgTestSignal();
        qAddPostRoutine(DeleteInstance);
    }
    return g_instance;
}

DlgTestSignal::DlgTestSignal() : QDialog(nullptr)
{
    setWindowTitle(tr("ZigBee信号测试"));
    ResetShow();
}

DlgTestSignal::~DlgTestSignal() = default;

void DlgTestSignal::ResetShow()
{
}
