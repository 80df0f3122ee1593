/*
 * Shows one station's readings in five labels and the last action's failure in a sixth. SetDev,
 * SetFailText and the timer all end in UpdateShow, which reads the station afresh, so a change
 * there appears at the next tick at the latest. The bar keeps only the station pointer between
 * refreshes.
 */
#include "ui/status_bar_dev.h"

#include <QLabel>
#include <QTimer>

#include "core/station/dev_info_rows.h"
#include "ui/ui_util.h"

namespace {

constexpr char kBarStyle[] = "border:1px solid rgb(192,192,192);";
constexpr char kNull[] = "null";
// GPS flags: bit 0 locked.
constexpr uint8_t kGpsLocked = 0x01;

QString utf8(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

// The captions given here stay until the first UpdateShow, which replaces them with readings, or
// with "null" when there is no station.
CStatusBarDev::CStatusBarDev(QWidget *parent)
    : QStatusBar(parent), m_lb_net(new QLabel(tr("网络类型"), this)), m_lb_geo(new QLabel(tr("测量模式"), this)),
      m_lb_task(new QLabel(tr("任务状态"), this)), m_lb_err(new QLabel(tr("错误码"), this)),
      m_lb_gps(new QLabel(tr("GPS信息"), this)), m_lb_fail(new QLabel(this)), m_timer(new QTimer(this))
{
    // The stretches share out spare width: with the failure label hidden the task state has 5 of
    // 15 parts, with it shown 5 of 23.
    addWidget(m_lb_net, 1);
    addWidget(m_lb_geo, 1);
    addWidget(m_lb_task, 5);
    addWidget(m_lb_err, 3);
    addWidget(m_lb_gps, 5);
    m_lb_fail->setObjectName(QStringLiteral("lbFail"));
    // A long failure must not widen the window: it is cut, and whole in its tip.
    m_lb_fail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SetWarnStyle(m_lb_fail, true);
    addWidget(m_lb_fail, 8);
    m_lb_fail->hide();
    setStyleSheet(QString::fromLatin1(kBarStyle));
    connect(m_timer, &QTimer::timeout, this, &CStatusBarDev::onTimer);
    m_timer->start(STATUS_BAR_DEV_REFRESH_MS);
}

CStatusBarDev::~CStatusBarDev() = default;

void CStatusBarDev::SetDev(CDevPtr dev)
{
    // Compared before m_dev is replaced; setting the same station again keeps its failure text.
    // SetFailText refreshes from the old station, and the UpdateShow below then overwrites that.
    if (dev != m_dev)
        SetFailText(QString());
    m_dev = std::move(dev);
    UpdateShow();
}

void CStatusBarDev::SetFailText(const QString &text)
{
    m_lb_fail->setText(text);
    m_lb_fail->setToolTip(text);
    m_lb_fail->setVisible(!text.isEmpty());
    // The task state the failed action left (a start's type given back) shows with it.
    UpdateShow();
}

void CStatusBarDev::onTimer()
{
    UpdateShow();
}

void CStatusBarDev::UpdateShow()
{
    if (m_dev == nullptr) {
        for (QLabel *lb : {m_lb_net, m_lb_geo, m_lb_task, m_lb_err, m_lb_gps})
            lb->setText(QString::fromLatin1(kNull));
        return;
    }
    const CDevInfo &info = *m_dev->m_info;
    m_lb_net->setText(utf8(m_dev->GetNetTypeStr()));
    m_lb_geo->setText(utf8(info.GetGeoTypeStr()));
    m_lb_task->setText(utf8(info.GetTaskStateStr()));
    m_lb_err->setText(DevErrNameText(info.GetErrCodeStr()));
    m_lb_gps->setText(tr("GPS:") + utf8(info.GetGpsLockStr()) + tr(" ") + utf8(info.GetGpsTimeStr()));

    // Each style is set for both outcomes, so a warning goes away once its condition has cleared.
    SetWarnStyle(m_lb_net, !m_dev->IsOnline());
    SetWarnStyle(m_lb_err, info.GetStatus().ErrCode() != 0);
    // Other flag bits are masked out: 0x03 counts as locked, 0x02 gives the warning.
    SetWarnStyle(m_lb_gps, (info.GetGpsInfo().Flags() & kGpsLocked) == 0);
}
