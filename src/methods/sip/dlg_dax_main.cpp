#include "methods/sip/dlg_dax_main.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/acq/dax_page.h"
#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_run.h"
#include "foundation/ex_assert.h"
#include "methods/sip/sip_dlg_press.h"
#include "methods/sip/wdt_dax_param.h"
#include "methods/sip/wdt_sip_res.h"
#include "ui/status_bar_dev.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
#include "views/wdt_comm_res.h"
#include "views/wdt_monitor_ts.h"

namespace {

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

DlgDaxMain::DlgDaxMain(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgDaxMain"));
    setWindowTitle(tr("单站SIP测量"));
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);

    m_tab_widget = new QTabWidget(this);
    m_tab_widget->setObjectName(QStringLiteral("tabWidget"));
    m_page_param = new WdtDaxParam(m_tab_widget);
    m_page_res = new WdtSipRes(m_tab_widget);
    m_page_monitor = new WdtMonitorTs(m_tab_widget);
    m_page_comm_res = new CWdtCommRes(m_tab_widget);
    m_tab_widget->addTab(m_page_param, tr("参数设置"));
    m_tab_widget->addTab(m_page_res, tr("采集结果"));
    m_tab_widget->addTab(m_page_monitor, tr("时序监控"));
    m_tab_widget->addTab(m_page_comm_res, tr("通道信息"));
    m_page_monitor->SetDaxChannels(true);

    m_btn_start_acq_sip = MakeButton(this, "btnStartAcqSip", tr("激电采集"));
    m_btn_start_acq_groud_r = MakeButton(this, "btnStartAcqGroudR", tr("接地电阻"));
    m_btn_start_acq_sp = MakeButton(this, "btnStartAcqSP", tr("电位采集"));
    m_btn_start_get_result = MakeButton(this, "btnStartGetResult", tr("获取结果"));
    m_btn_stop_acq = MakeButton(this, "btnStopAcq", tr("停止采集"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton *b : {m_btn_start_acq_sip, m_btn_start_acq_groud_r, m_btn_start_acq_sp, m_btn_start_get_result,
                           m_btn_stop_acq})
        row->addWidget(b);

    m_status_bar = new CStatusBarDev(this);
    m_lb_refused = SipDlgMakeRefusedLabel(this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(m_lb_refused);
    lay->addWidget(m_tab_widget, 1);
    lay->addLayout(row);
    lay->addWidget(m_status_bar);

    m_timer = new QTimer(this);
    m_timer->setInterval(DLG_DAX_MAIN_TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &DlgDaxMain::onTimer1S);
    connect(m_btn_start_acq_sip, &QPushButton::clicked, this, &DlgDaxMain::onBtnStartAcqSip);
    connect(m_btn_start_acq_groud_r, &QPushButton::clicked, this, &DlgDaxMain::onBtnStartAcqGroudR);
    connect(m_btn_start_acq_sp, &QPushButton::clicked, this, &DlgDaxMain::onBtnStartAcqSP);
    connect(m_btn_stop_acq, &QPushButton::clicked, this, &DlgDaxMain::onBtnStopAcq);
    connect(m_btn_start_get_result, &QPushButton::clicked, this, &DlgDaxMain::onBtnStartGetResult);
    UiNoAutoDefault(this);
    resize(DLG_DAX_MAIN_WIDTH, DLG_DAX_MAIN_HEIGHT);
}

DlgDaxMain::~DlgDaxMain() = default;

void DlgDaxMain::SetGeoMeas(CGeoMeasSip *meas)
{
    m_geo_meas = meas;
    if (meas)
        meas->SetSingleStation(true);
    m_page_param->SetGeoMeas(meas);
    m_page_res->SetGeoMeas(meas);
    m_page_comm_res->SetGeoMeas(meas);
    CDevPtr dev;
    bool third_only = true;
    if (meas && meas->GetGeoAcqCnt() > 0) {
        if (const CGeoAcqPtr acq = meas->GetGeoAcq(0))
            dev = acq->GetDev();
        if (const std::shared_ptr<CGeoAcqSip> sip = meas->GetGeoAcqSip(0))
            third_only = sip->GetParamDev().ch_type[DAX_SECOND_CH] != SIP_CH_ELECTRIC;
    }
    m_page_monitor->SetDaxChannels(third_only);
    QVector<CDevPtr> devs;
    if (dev)
        devs.append(dev);
    m_page_monitor->SetDevs(devs, dev);
    m_status_bar->SetDev(dev);
    SipDlgShowRefused(m_lb_refused, m_geo_meas, false);
}

void DlgDaxMain::UpdateCtrlState()
{
    const bool busy = m_geo_meas && m_geo_meas->HasBusyDev();
    SipDlgUpdateButtons(Buttons(), m_press, busy);
    SipDlgShowRefused(m_lb_refused, m_geo_meas, false);
    m_page_param->UpdateOffLineState();
    // Every edit of the page saves into the block and the station at once: while the station
    // acquires, the page is closed, as the array SIP page is.
    if (!m_press.IsBusy())
        m_page_param->setEnabled(!busy);
}

void DlgDaxMain::onTimer1S()
{
    if (!isVisible() || m_press.IsBusy())
        return;
    EX_ASSERT(m_geo_meas != NULL);
    UpdateCtrlState();
    m_page_param->CheckPosWarnings();
    CUiCursorGuard cursor;
    m_geo_meas->PollResults(false);
}

void DlgDaxMain::onBtnStartAcqSip()
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    // A field that is no number is named first: the page typed whole replaces a refused reply only
    // with values that go out.
    QString refused = m_page_param->CheckParam();
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    // A station this start reaches whose reply was refused would be sent the centre's defaults as
    // its own, unless the operator has typed the page whole; an unticked one is sent nothing.
    m_page_param->TakeTypedWhole();
    if (SipDlgRefuseMadeUp(this, tr("提示"), m_geo_meas, false, true))
        return;
    refused = m_page_param->CheckStartTime();
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    const QString name = m_page_param->GetFileName();
    if (name == m_last_file_name &&
        UiMessage(this, tr("仪器中已存在文件名“%1”, 是否继续执行并覆盖原有数据？").arg(name),
                  QMessageBox::Warning, tr("提示"), QMessageBox::Yes | QMessageBox::Cancel,
                  QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    m_page_monitor->SetDaxChannels(m_page_param->GetChMode() == DAX_CH_SINGLE);
    const QString step = tr("激电采集");
    const AcqRunReport r =
        SipDlgPress(m_press, Buttons(), step, [this] { m_page_param->UpdateParam(true); },
                    [this] { return SipRunStart(*m_geo_meas, SipStartKind::Sip); });
    // The stations hold a run under the new name only once one of them took the start: after a
    // press that started nothing the old name is still theirs, and asked about again.
    if (SipDlgStarted(r))
        m_last_file_name = name;
    UpdateCtrlState();
    SipDlgTell(this, tr("提示"), step, r, m_status_bar);
    m_tab_widget->setCurrentWidget(m_page_res);
}

void DlgDaxMain::StartOther(bool ground_res)
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    // The start stores the page as the SIP start does: a value that is no number is refused first.
    // It sends none of the SIP block, so a station's refused block holds nothing back here.
    const QString refused = m_page_param->CheckParam(false);
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    const QString step = ground_res ? tr("接地电阻") : tr("电位采集");
    // The save also selects the DAX channels for the station's own measurement.
    const AcqRunReport r = SipDlgPress(
        m_press, Buttons(), step, [this] { m_page_param->UpdateParam(true); },
        [this, ground_res] {
            return SipRunStart(*m_geo_meas, ground_res ? SipStartKind::GroundRes : SipStartKind::SelfPotential);
        });
    UpdateCtrlState();
    SipDlgTell(this, tr("提示"), step, r, m_status_bar);
    m_page_comm_res->onUpdateShow();
    m_tab_widget->setCurrentWidget(m_page_comm_res);
}

void DlgDaxMain::onBtnStartAcqGroudR()
{
    StartOther(true);
}

void DlgDaxMain::onBtnStartAcqSP()
{
    StartOther(false);
}

void DlgDaxMain::onBtnStopAcq()
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    const QString step = tr("停止采集");
    const AcqRunReport r =
        SipDlgPress(m_press, Buttons(), step, nullptr, [this] { return SipRunStop(*m_geo_meas); });
    UpdateCtrlState();
    // A station that did not stop is told before the save, which holds what was measured.
    SipDlgTell(this, tr("提示"), step, r, m_status_bar);
    m_page_res->onSaveResToFile();
}

void DlgDaxMain::onBtnStartGetResult()
{
    if (!m_geo_meas || m_press.IsBusy())
        return;
    CUiCursorGuard cursor;
    SipRunPollOnce(*m_geo_meas);
}

void DlgDaxMain::showEvent(QShowEvent *e)
{
    if (m_geo_meas) {
        SipRunResume(*m_geo_meas);
        UpdateCtrlState();
        m_page_param->CheckPosWarnings();
    }
    m_timer->start();
    QDialog::showEvent(e);
}

SipDlgButtons DlgDaxMain::Buttons() const
{
    return {m_btn_start_acq_sip, m_btn_start_acq_groud_r, m_btn_start_acq_sp, m_btn_start_get_result, m_btn_stop_acq};
}

void DlgDaxMain::CloseActions()
{
    // The station keeps acquiring: only the polling and the queued commands end.
    SipDlgClose(m_timer, m_page_monitor, m_geo_meas);
}

void DlgDaxMain::closeEvent(QCloseEvent *e)
{
    CloseActions();
    QDialog::closeEvent(e);
}

void DlgDaxMain::done(int r)
{
    CloseActions();
    QDialog::done(r);
}
