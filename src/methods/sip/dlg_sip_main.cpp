/*
 * Runs the array SIP measurement from one window, with the station list and buttons on the left
 * and the tabbed pages on the right. A start checks the page, hands a save step and a send step to
 * SipDlgPress, then updates the buttons, reports the outcome and brings the matching results page
 * forward. Between presses a timer refreshes the window and polls the stations. SetGeoMeas binds
 * the pages to one measurement and must come before the first tick in a visible window, which
 * asserts the pointer. Closing by either path goes through CloseActions.
 */
#include "methods/sip/dlg_sip_main.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

#include "core/items/item_gps_pos.h"
#include "core/meas/geo_meas.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "core/station/dev_mgr.h"
#include "foundation/ex_assert.h"
#include "methods/sip/sip_dlg_press.h"
#include "methods/sip/wdt_sip_param.h"
#include "methods/sip/wdt_sip_res.h"
#include "ui/model_dev_mgr.h"
#include "ui/table_dev_mgr.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
#include "views/wdt_comm_res.h"
#include "views/wdt_gps_pos.h"
#include "views/wdt_monitor_ts.h"

namespace {

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The results page's controls and the monitor's with their longer English texts need more than a
// 1280 px field laptop leaves beside the station list: each page scrolls rather than widen the
// dialog past the screen.
QScrollArea *Scrolled(QWidget *page, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // The page needs its object name before it is wrapped, as the scroll area's name is built from
    // it: "x" gives "scrollx".
    scroll->setObjectName(QStringLiteral("scroll") + page->objectName());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the page and becomes its parent in place of the tab
    // widget. The tabs therefore hold scroll areas, and ShowPage and IsPageShown have to look
    // inside them.
    scroll->setWidget(page);
    return scroll;
}

}  // namespace

DlgSipMain::DlgSipMain(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgSipMain"));
    setWindowTitle(tr("阵列SIP测量"));
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowState(windowState() | Qt::WindowMaximized);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    m_grp_station_list = new QGroupBox(splitter);
    m_grp_station_list->setObjectName(QStringLiteral("grpStationList"));
    auto *left = new QVBoxLayout(m_grp_station_list);
    m_tb_dev_list = new TableDevMgr(m_grp_station_list);
    m_tb_dev_list->setObjectName(QStringLiteral("tbDevList"));
    // The model is fetched from the table only after InitModel, and the columns are chosen only if
    // there is one.
    m_tb_dev_list->InitModel();
    if (ModelDevMgr *model = m_tb_dev_list->GetModel())
        model->SetShowCols({ModelDevMgr::COL_CHECK, ModelDevMgr::COL_NAME, ModelDevMgr::COL_NET_TYPE,
                            ModelDevMgr::COL_TASK_STATE, ModelDevMgr::COL_GPS_LOCK});
    left->addWidget(m_tb_dev_list);
    m_btn_start_acq_sip = MakeButton(m_grp_station_list, "btnStartAcqSip", tr("激电采集"));
    m_btn_start_acq_groud_r = MakeButton(m_grp_station_list, "btnStartAcqGroudR", tr("接地电阻"));
    m_btn_start_acq_sp = MakeButton(m_grp_station_list, "btnStartAcqSP", tr("电位采集"));
    m_btn_start_get_result = MakeButton(m_grp_station_list, "btnStartGetResult", tr("获取结果"));
    m_btn_stop_acq = MakeButton(m_grp_station_list, "btnStopAcq", tr("停止采集"));
    // Two columns keep the station list narrow enough to leave the pages the rest of a 1280 px screen.
    auto *buttons = new QGridLayout;
    buttons->addWidget(m_btn_start_acq_sip, 0, 0);
    buttons->addWidget(m_btn_start_acq_groud_r, 0, 1);
    buttons->addWidget(m_btn_start_acq_sp, 1, 0);
    buttons->addWidget(m_btn_start_get_result, 1, 1);
    // The stop button takes the whole third row, across both columns.
    buttons->addWidget(m_btn_stop_acq, 2, 0, 1, 2);
    left->addLayout(buttons);

    m_tab_widget = new QTabWidget(splitter);
    m_tab_widget->setObjectName(QStringLiteral("tabWidget"));
    m_page_param = new WdtSipParam(m_tab_widget);
    m_page_res = new WdtSipRes(m_tab_widget);
    m_page_monitor = new WdtMonitorTs(m_tab_widget);
    m_page_comm_res = new CWdtCommRes(m_tab_widget);
    m_page_gps_pos = new CWdtGpsPos(m_tab_widget);
    m_tab_widget->addTab(Scrolled(m_page_param, m_tab_widget), tr("参数设置"));
    m_tab_widget->addTab(Scrolled(m_page_res, m_tab_widget), tr("采集结果"));
    m_tab_widget->addTab(Scrolled(m_page_monitor, m_tab_widget), tr("时序监控"));
    m_tab_widget->addTab(Scrolled(m_page_comm_res, m_tab_widget), tr("通道信息"));
    m_tab_widget->addTab(Scrolled(m_page_gps_pos, m_tab_widget), tr("站点分布"));
    // Width gained by resizing is shared 1 to 4 between the list and the pages, the same ratio as
    // the starting sizes of 256 and 1024.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);
    // The pages' wide size hints would otherwise squeeze the station list to its narrowest.
    splitter->setSizes({256, 1024});
    m_lb_refused = SipDlgMakeRefusedLabel(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(m_lb_refused);
    lay->addWidget(splitter);
    // Titled with the real count from the first paint on, not only from the first refresh.
    UpdateTitle();

    // The timer is only prepared here; showEvent starts it, so nothing is polled for a dialog that
    // has not been opened.
    m_timer = new QTimer(this);
    m_timer->setInterval(DLG_SIP_MAIN_TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &DlgSipMain::onTimer1S);
    connect(m_btn_start_acq_sip, &QPushButton::clicked, this, &DlgSipMain::onBtnStartAcqSip);
    connect(m_btn_start_acq_groud_r, &QPushButton::clicked, this, &DlgSipMain::onBtnStartAcqGroudR);
    connect(m_btn_start_acq_sp, &QPushButton::clicked, this, &DlgSipMain::onBtnStartAcqSP);
    connect(m_btn_stop_acq, &QPushButton::clicked, this, &DlgSipMain::onBtnStopAcq);
    connect(m_btn_start_get_result, &QPushButton::clicked, this, &DlgSipMain::onBtnStartGetResult);
    // In a QDialog, Enter can press an auto-default button, which here could start an acquisition.
    // The call comes last, when the buttons exist.
    UiNoAutoDefault(this);
}

DlgSipMain::~DlgSipMain()
{
    // The map page was given the address of m_gps_items, and as a child widget it is destroyed
    // only after this body has run. It has to drop the list before the items are deleted.
    m_page_gps_pos->SetItems(nullptr);
    for (CItem *item : m_gps_items)
        delete item;
}

// Finds the tab by the page inside its scroll area, since the tab widget does not know the page
// itself. A page found in no tab leaves the current tab in front.
void DlgSipMain::ShowPage(QWidget *page)
{
    for (int i = 0; i < m_tab_widget->count(); ++i) {
        auto *scroll = qobject_cast<QScrollArea *>(m_tab_widget->widget(i));
        if (scroll && scroll->widget() == page)
            m_tab_widget->setCurrentIndex(i);
    }
}

bool DlgSipMain::IsPageShown(QWidget *page) const
{
    // The cast gives null when there is no current tab, and the answer is then false.
    auto *scroll = qobject_cast<QScrollArea *>(m_tab_widget->currentWidget());
    return scroll && scroll->widget() == page;
}

void DlgSipMain::UpdatePositions(bool rescale)
{
    // Without a measurement the list is not refilled, and the map is handed the items it already
    // had.
    if (m_geo_meas)
        GpsPosFillFromSip(&m_gps_items, *m_geo_meas);
    m_page_gps_pos->SetItems(&m_gps_items);
    m_page_gps_pos->UpdateShow(rescale);
}

void DlgSipMain::SetGeoMeas(CGeoMeasSip *meas)
{
    m_geo_meas = meas;
    // DlgDaxMain sets this flag to true on the measurement it is bound to, so it is put back to
    // false here before the pages are bound.
    if (meas)
        meas->SetSingleStation(false);
    m_page_param->SetGeoMeas(meas);
    m_page_res->SetGeoMeas(meas);
    m_page_comm_res->SetGeoMeas(meas);
    // The monitor gets the stations known at the time of binding, whereas the title asks the
    // manager for the count again at each refresh.
    std::vector<CDevPtr> devs;
    CDevMgr::Instance()->GetDevs(devs);
    m_page_monitor->SetDevs(QVector<CDevPtr>(devs.begin(), devs.end()));
    UpdateTitle();
    UpdatePositions(true);
    SipDlgShowRefused(m_lb_refused, m_geo_meas, true);
}

void DlgSipMain::UpdateButtons()
{
    // With no measurement bound the stations count as idle.
    SipDlgUpdateButtons(Buttons(), m_press, m_geo_meas && m_geo_meas->HasBusyDev());
}

void DlgSipMain::UpdateTitle()
{
    m_grp_station_list->setTitle(tr("采集站，共%1台").arg(CDevMgr::Instance()->GetDevCnt()));
}

void DlgSipMain::Refresh()
{
    UpdateButtons();
    UpdateTitle();
    m_tb_dev_list->onRefresh();
    m_page_param->UpdateUiState();
    SipDlgShowRefused(m_lb_refused, m_geo_meas, true);
}

void DlgSipMain::onTimer1S()
{
    // A tick that lands during a press is dropped, so that its poll does not mix with the commands
    // the press is sending. The next tick catches up.
    if (!isVisible() || m_press.IsBusy())
        return;
    EX_ASSERT(m_geo_meas != NULL);
    Refresh();
    {
        CUiCursorGuard cursor;
        m_geo_meas->PollResults(false);
    }
    // The positions are gathered again only while the map's tab is in front, and without
    // rescaling, unlike at binding.
    if (IsPageShown(m_page_gps_pos))
        UpdatePositions(false);
}

void DlgSipMain::onBtnStartAcqSip()
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    // A station this start reaches whose reply was refused would be sent the centre's defaults as
    // its own; an unticked one is sent nothing.
    if (SipDlgRefuseMadeUp(this, tr("提示"), m_geo_meas, true, true))
        return;
    const QString msg = m_page_param->CheckParam();
    if (!msg.isEmpty()) {
        UiMessage(this, msg, QMessageBox::Warning, tr("提示"));
        return;
    }
    const QString name = m_page_param->GetFileName();
    // The question appears only when the name equals the last one started: after "L1", a second
    // "L1" is asked about and "L2" is not. Cancel is the default button, and any answer but Yes
    // leaves the page unsaved and the stations without a start.
    if (name == m_last_file_name &&
        UiMessage(this, tr("仪器中已存在文件名“%1”, 是否继续执行并覆盖原有数据？").arg(name),
                  QMessageBox::Warning, tr("提示"), QMessageBox::Yes | QMessageBox::Cancel,
                  QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    const QString step = tr("激电采集");
    // The save is passed to the press as a step of its own, after the checks, so a start turned
    // back above stores nothing.
    const AcqRunReport r = SipDlgPress(
        m_press, Buttons(), step, [this] { m_page_param->UpdateParam(true); },
        [this] { return SipRunStart(*m_geo_meas, SipStartKind::Sip); });
    // The stations hold a run under the new name only once one of them took the start: after a
    // press that started nothing the old name is still theirs, and asked about again.
    if (SipDlgStarted(r))
        m_last_file_name = name;
    // The buttons are updated before the report, so they already match the stations while the
    // operator reads it.
    UpdateButtons();
    SipDlgTell(this, tr("提示"), step, r);
    ShowPage(m_page_res);
}

// Shares one course between the ground-resistance and self-potential starts; ground_res chooses
// both the caption and the kind sent. Neither asks about overwriting or changes m_last_file_name,
// which belongs to the SIP start alone.
void DlgSipMain::StartOther(bool ground_res)
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    // The start stores the page as the SIP start does: a value that is no number is refused first.
    // It sends none of the SIP block, so a station's refused block holds nothing back here.
    const QString refused = m_page_param->CheckValues(false);
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    const QString step = ground_res ? tr("接地电阻") : tr("电位采集");
    const AcqRunReport r = SipDlgPress(
        m_press, Buttons(), step, [this] { m_page_param->UpdateParam(true); },
        [this, ground_res] {
            return SipRunStart(*m_geo_meas, ground_res ? SipStartKind::GroundRes : SipStartKind::SelfPotential);
        });
    UpdateButtons();
    SipDlgTell(this, tr("提示"), step, r);
    // The page is refreshed before it comes to the front, so that it does not open on what it
    // showed last.
    m_page_comm_res->onUpdateShow();
    ShowPage(m_page_comm_res);
}

void DlgSipMain::onBtnStartAcqGroudR()
{
    StartOther(true);
}

void DlgSipMain::onBtnStartAcqSP()
{
    StartOther(false);
}

void DlgSipMain::onBtnStopAcq()
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    const QString step = tr("停止采集");
    // The null save step means that stopping stores none of the edits on the parameter page.
    const AcqRunReport r =
        SipDlgPress(m_press, Buttons(), step, nullptr, [this] { return SipRunStop(*m_geo_meas); });
    UpdateButtons();
    // A station that did not stop is told before the save, which holds what was measured.
    SipDlgTell(this, tr("提示"), step, r);
    // The save runs whatever the report says, so results already fetched are kept even when a
    // station failed to stop.
    m_page_res->onSaveResToFile();
}

void DlgSipMain::onBtnStartGetResult()
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    // This is a single poll outside SipDlgPress: it saves no page and gives no report.
    CUiCursorGuard cursor;
    SipRunPollOnce(*m_geo_meas);
}

void DlgSipMain::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (m_geo_meas) {
        // The run is resumed before the refresh, so the buttons and the list are drawn from the
        // state it leaves.
        SipRunResume(*m_geo_meas);
        Refresh();
    }
    // Qt can send a show event again when a minimised window returns; starting a running timer
    // only begins its interval anew.
    m_timer->start();
}

SipDlgButtons DlgSipMain::Buttons() const
{
    // The braces fill SipDlgButtons by position, so this order has to follow the order of its
    // members.
    return {m_btn_start_acq_sip, m_btn_start_acq_groud_r, m_btn_start_acq_sp, m_btn_start_get_result, m_btn_stop_acq};
}

void DlgSipMain::CloseActions()
{
    // For a visible dialog QDialog::closeEvent calls reject, which leads to done, so closing by
    // the title bar runs this twice. Whatever is added here must bear being repeated.
    SipDlgClose(m_timer, m_page_monitor, m_geo_meas);
}

void DlgSipMain::closeEvent(QCloseEvent *e)
{
    CloseActions();
    QDialog::closeEvent(e);
}

void DlgSipMain::done(int r)
{
    CloseActions();
    QDialog::done(r);
}
