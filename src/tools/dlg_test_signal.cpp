/*
 * Drives a radio signal test from a dialog that is built once and reused. ResetShow loads the
 * nodes into the m_test object, fills the list and brings the rest of the window in line with it.
 * From then on the button slots start or stop work in m_test, while a timer slot shows the running
 * results, advances the test with Tick and sets the buttons by the state that follows. The
 * selection is kept twice, as the list's current row and inside m_test, so the two have to be
 * changed together.
 */
#include "tools/dlg_test_signal.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidgetItem>
#include <QSignalBlocker>
#include <QTimer>

#include "ui_dlg_test_signal.h"

namespace {

DlgTestSignal *g_instance = nullptr;

// A widget must not outlive the application object: the dialog goes when it does.
void DeleteInstance()
{
    // Runs as a post routine, which Qt calls while the application object is being destroyed.
    // Clearing the pointer keeps GetInstance from handing out the deleted dialog.
    delete g_instance;
    g_instance = nullptr;
}

// Below this the strength is no measurement: nothing answered yet, or the request was lost.
constexpr float kShownDbMin = 1.0f;

} // namespace

DlgTestSignal *DlgTestSignal::GetInstance()
{
    if (g_instance == nullptr) {
        g_instance = new DlgTestSignal();
        // Inside the null branch, so that the routine is registered once for each dialog made and
        // not on every call.
        qAddPostRoutine(DeleteInstance);
    }
    CZigSignalTest::RegisterHandler();
    return g_instance;
}

DlgTestSignal::DlgTestSignal() : QDialog(nullptr), ui(new Ui::DlgTestSignal), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowTitle(tr("ZigBee信号测试"));
    // Fills the widgets before the slots are connected, so nothing set here comes back as a user
    // action.
    ResetShow();
    m_timer->start(ZIG_SIGNAL_TICK_MS);
    connect(ui->btnStartOrStop, &QPushButton::clicked, this, &DlgTestSignal::onBtnStartOrStop);
    connect(ui->btnClose, &QPushButton::clicked, this, &DlgTestSignal::onBtnClose);
    connect(ui->btnUpdateRoute, &QPushButton::clicked, this, &DlgTestSignal::onBtnUpdateRoute);
    connect(ui->btnFlush, &QPushButton::clicked, this, &DlgTestSignal::onBtnFlushNode);
    connect(ui->listEnd, &QListWidget::currentRowChanged, this, &DlgTestSignal::onListSelChanged);
    connect(m_timer, &QTimer::timeout, this, &DlgTestSignal::onTimer100MS);
}

DlgTestSignal::~DlgTestSignal()
{
    delete ui;
}

void DlgTestSignal::ResetShow()
{
    m_test.LoadNodes();
    m_test.InitInfos();
    FillNodeList();
    ShowNodeStats();
    ShowRouteInfo();
    RefreshControls();
}

QString DlgTestSignal::NodeLine(int idx) const
{
    // QString::asprintf reads %s as UTF-8. A node "N1" with strength 42.4 gives "N1 (42dB)".
    return QString::asprintf("%s (%.0fdB)", m_test.NodeName(idx).c_str(), double(m_test.NodeSignal(idx)));
}

void DlgTestSignal::FillNodeList()
{
    // Without the blocker, clear() and setCurrentRow() would run onListSelChanged in the middle of
    // the refill, when m_items and the list do not match.
    const QSignalBlocker block(ui->listEnd);
    ui->listEnd->clear();
    // The list deleted its items in clear(), so the pointers kept here are dangling and have to go
    // too.
    m_items.clear();
    for (int i = 0; i < m_test.NodeCount(); ++i) {
        m_items.push_back(new QListWidgetItem(NodeLine(i), ui->listEnd));
    }
    if (m_test.NodeCount() > 0) {
        ui->listEnd->setCurrentRow(0);
        // The blocked signal does not reach onListSelChanged, so the selection is passed on by
        // hand; -1 stands for no node.
        m_test.SetSel(0);
    } else {
        m_test.SetSel(-1);
    }
}

void DlgTestSignal::ShowNodeStats()
{
    const int sel = m_test.GetSel();
    if (sel < 0)
        return;
    const SignalTestInfo info = m_test.GetInfo(sel);
    ui->edtCntSent->setText(QStringLiteral("%1").arg(info.sent));
    ui->edtCntRecv->setText(QStringLiteral("%1").arg(info.received));
    ui->edtCntLost->setText(QStringLiteral("%1").arg(info.lost));
    ui->edtDBRecvCurr->setText(info.current > kShownDbMin ? QString::asprintf("%.0fdB", double(info.current))
                                                          : QStringLiteral("???"));
    ui->edtDBRecvAvg->setText(QString::asprintf("%.0fdB", double(info.average)));
    // The list line is rewritten only while there is one item per node; otherwise sel could point
    // past the end of m_items.
    if (m_items.size() == size_t(m_test.NodeCount()))
        m_items[size_t(sel)]->setText(NodeLine(sel));
}

void DlgTestSignal::ShowRouteInfo()
{
    // No node, no route: nothing measured is shown.
    if (m_test.GetSel() < 0) {
        ui->lbRouteInfo->clear();
        return;
    }
    ui->lbRouteInfo->setText(QString::fromUtf8(m_test.RouteText().c_str()));
}

void DlgTestSignal::RefreshControls()
{
    const int state = m_test.GetState();
    const bool selected = m_test.GetSel() >= 0;
    ui->btnStartOrStop->setText(state == ZIG_SIGNAL_TESTING ? tr("停止测试") : tr("开始测试"));
    // The button stays enabled during a test because it is then the stop button. During a route
    // update or a node search it is disabled, as those count down by themselves.
    ui->btnStartOrStop->setEnabled(selected && (state == ZIG_SIGNAL_IDLE || state == ZIG_SIGNAL_TESTING));
    ui->btnUpdateRoute->setText(state == ZIG_SIGNAL_ROUTE_UPDATE
                                    ? tr("剩余%1S").arg(m_test.RemainSeconds(ZIG_SIGNAL_ROUTE_WAIT_S))
                                    : tr("更新路由"));
    ui->btnFlush->setText(state == ZIG_SIGNAL_NODE_SEARCH
                              ? tr("剩余%1S").arg(m_test.RemainSeconds(ZIG_SIGNAL_SEARCH_WAIT_S))
                              : tr("刷新节点"));
    // Without a node there is nothing to trace or search for.
    const bool idle = state == ZIG_SIGNAL_IDLE;
    // The list is locked outside the idle state, so the user cannot switch to another node while
    // work on the selected one is under way.
    ui->listEnd->setEnabled(idle);
    ui->btnUpdateRoute->setEnabled(idle && selected);
    ui->btnFlush->setEnabled(idle && selected);
}

void DlgTestSignal::onBtnStartOrStop()
{
    if (m_test.GetState() == ZIG_SIGNAL_TESTING)
        m_test.StopTest();
    else
        m_test.StartTest();
    // Called at once, so the caption changes with the click and not at the next timer tick.
    RefreshControls();
    ShowNodeStats();
}

void DlgTestSignal::onListSelChanged(int idx_sel)
{
    // The row is -1 when the list has no current row; ShowNodeStats then returns early and
    // ShowRouteInfo clears the label.
    m_test.SetSel(idx_sel);
    ShowNodeStats();
    ShowRouteInfo();
}

void DlgTestSignal::onBtnUpdateRoute()
{
    // The countdown caption and the disabled buttons follow with the next timer tick, which calls
    // RefreshControls.
    if (m_test.UpdateRoute())
        ShowRouteInfo();
}

void DlgTestSignal::onBtnFlushNode()
{
    if (m_test.SearchNode())
        ShowRouteInfo();
}

void DlgTestSignal::onTimer100MS()
{
    const int state = m_test.GetState();
    if (state == ZIG_SIGNAL_TESTING)
        ShowNodeStats();
    else if (state == ZIG_SIGNAL_ROUTE_UPDATE)
        ShowRouteInfo();
    // Tick may change the state, so the buttons are refreshed after it and not from the state read
    // above.
    m_test.Tick();
    RefreshControls();
}

void DlgTestSignal::onBtnClose()
{
    // close() leads on to closeEvent and, for a visible dialog, through QDialog to done(), and
    // both stop the test again. StopTest therefore has to bear repeated calls.
    m_test.StopTest();
    close();
}

void DlgTestSignal::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi puts the form's own texts back, so the texts set at run time, the button
        // captions among them, must be set again after it.
        ui->retranslateUi(this);
        setWindowTitle(tr("ZigBee信号测试"));
        ShowRouteInfo();
        RefreshControls();
    }
    QDialog::changeEvent(event);
}

void DlgTestSignal::closeEvent(QCloseEvent *event)
{
    m_test.StopTest();
    QDialog::closeEvent(event);
}

void DlgTestSignal::done(int result)
{
    m_test.StopTest();
    QDialog::done(result);
}
