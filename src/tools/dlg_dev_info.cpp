/*
 * Shows what one station has reported about itself in a fixed set of line edits. The constructor
 * takes the station list, picks the chooser's current station and starts a timer; timer ticks and
 * station changes both end in FillInfo, which rebuilds the rows and rewrites the edits. With no
 * station chosen the edits keep their contents.
 */
#include "tools/dlg_dev_info.h"

#include <vector>

#include <QLocale>
#include <QTimer>

#include "core/station/dev_mgr.h"
#include "ui/ui_util.h"
#include "ui_dlg_dev_info.h"

namespace {

constexpr int kUpdateMs = 100;

} // namespace

DlgDevInfo::DlgDevInfo(QWidget *parent, CDevMgr *mgr)
    : QDialog(parent), ui(new Ui::DlgDevInfo), m_timer(new QTimer(this))
{
    ui->setupUi(this);
    setWindowTitle(tr("仪器信息"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The position in this array is the DevInfoField value: FillInfo and FieldEdit index it
    // directly, so the order must follow that enumeration.
    m_edits = {ui->edtBaseGeoType,  ui->edtBaseTaskCurr, ui->edtBaseTaskStatus, ui->edtBaseTaskRet,
               ui->edtBaseAlarmInfo, ui->edtSysVolt,      ui->edtSysDiskTotal,   ui->edtSysTemp,
               ui->edtSysHumidity,  ui->edtSysDiskFree,  ui->edtGpsLock,        ui->edtGpsLeaps,
               ui->edtGpsTime,      ui->edtGpsSateliteNum, ui->edtGpsLon,       ui->edtGpsLat,
               ui->edtNetType,      ui->edtNetIP,        ui->edtNetAllOnline,   ui->edtVerSoftVer,
               ui->edtVerSoftBuildTime, ui->edtConfigGeoType, ui->edtConfigGpsAnti, ui->edtConfigAutoAcq};

    std::vector<CDevPtr> devs;
    (mgr != nullptr ? mgr : CDevMgr::Instance())->GetDevs(devs);
    m_devs = QVector<CDevPtr>(devs.begin(), devs.end());
    // The chooser receives the address of the member, so the list is filled before it is handed
    // over.
    ui->wdtDevChoose->SetDevList(&m_devs);
    m_curr = ui->wdtDevChoose->GetCurrDev();
    m_locale_name = QLocale::system().name();
    connect(m_timer, &QTimer::timeout, this, &DlgDevInfo::onTimerUpdate);
    m_timer->start(kUpdateMs);
    FillInfo();
    connect(ui->wdtDevChoose, &WdtChooseDev::devSelChanged, this, &DlgDevInfo::onDevSelChanged);
}

DlgDevInfo::~DlgDevInfo()
{
    delete ui;
}

void DlgDevInfo::onTimerUpdate()
{
    FillInfo();
}

void DlgDevInfo::onDevSelChanged(CDevPtr dev)
{
    m_curr = std::move(dev);
    FillInfo();
}

void DlgDevInfo::on_btnQuit_clicked()
{
    close();
}

void DlgDevInfo::FillInfo()
{
    if (m_curr == nullptr)
        return;
    // The second argument picks by locale: "zh_CN" contains "CN" and gives true, "en_US" gives
    // false.
    const DevInfoRows rows = DevInfoRowsOf(*m_curr, m_locale_name.contains(QLatin1String("CN")));
    for (int f = 0; f < DEV_INFO_FIELD_NUM; ++f) {
        m_edits[f]->setText(rows[f].text);
        SetWarnStyle(m_edits[f], rows[f].warn);
    }
}
