#include "views/wdt_monitor_ts.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <QCheckBox>
#include <QStyle>
#include <QTimer>

#include "core/acq/geo_acq.h"
#include "core/text_forms.h"
#include "foundation/err.h"
#include "ui/ui_cursor.h"
#include "views/plot_monitor.h"
#include "views/wdt_monitor_ch.h"

#include "ui_wdt_monitor_ts.h"

namespace {

// The instrument's current sample: the stream starts wherever the station is.
constexpr uint32_t kRawStartNow = 0xFFFFFFFFu;
constexpr int kStartTypeNow = 0;
// A line edit draws its text 2 pixels in from each side of its contents and keeps one more for its
// cursor.
constexpr int kLineEditTextPad = 2 * 2 + 1;

}  // namespace

WdtMonitorTs::WdtMonitorTs(QWidget *parent) : QWidget(parent), ui(new Ui::WdtMonitorTs)
{
    ui->setupUi(this);
    ui->edtSampleRate->setEnabled(false);
    m_vt_ch = {ui->plotCH1, ui->plotCH2, ui->plotCH3, ui->plotCH4, ui->plotCH5, ui->plotCH6};
    for (int i = 0; i < MONITOR_CH_NUM; ++i) {
        m_form_names.append(Check(i)->text());
        m_form_checks.append(Check(i)->isChecked());
    }
    m_layout_key = QStringLiteral("form");
    for (int i = 0; i < MONITOR_CH_NUM; ++i) {
        ApplyCheck(i);
        m_vt_ch[size_t(i)]->GetPlot()->AddChannel(i, Qt::blue);
    }
    m_timer = new QTimer(this);
    m_timer->start(m_tick_ms);
    UpdateCtrlState();
    connect(m_timer, &QTimer::timeout, this, &WdtMonitorTs::onTimer);
    connect(ui->cmbStartType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WdtMonitorTs::onCmbStartType);
    connect(ui->cmbStation, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WdtMonitorTs::onCmbStationSel);
}

WdtMonitorTs::~WdtMonitorTs()
{
    // A dialog destroyed without being closed: the stream would run on with no one to stop it.
    if (m_running && m_stream)
        m_stream->StopMonitorRaw();
    delete ui;
}

void WdtMonitorTs::SetDevs(const QVector<CDevPtr> &devs, const CDevPtr &current)
{
    const int chosen = current ? std::max(0, devs.indexOf(current)) : 0;
    const CDevPtr next = chosen < devs.size() ? devs.at(chosen) : nullptr;
    // The plots must never show one station's stream under another's name.
    if (m_running && next != m_dev)
        onStopMonitor();
    if (next != m_dev)
        m_paused = false;
    m_devs = devs;
    {
        const QSignalBlocker quiet(ui->cmbStation);
        ui->cmbStation->clear();
        for (const CDevPtr &dev : m_devs)
            ui->cmbStation->addItem(dev ? QString::fromStdString(dev->m_name) : QString());
        ui->cmbStation->setCurrentIndex(chosen < devs.size() ? chosen : -1);
    }
    onCmbStationSel(chosen);
}

void WdtMonitorTs::onCmbStationSel(int iSel)
{
    const CDevPtr dev = iSel >= 0 && iSel < m_devs.size() ? m_devs.at(iSel) : nullptr;
    if (dev != m_dev)
        m_paused = false;
    m_dev = dev;
    BindPlots(m_dev ? m_dev->GetGeoAcqCurrent() : nullptr);
    SyncLayout();
    UpdateCtrlState();
}

void WdtMonitorTs::SetCurrentDev(const CDevPtr &dev)
{
    if (!dev || !ui->cmbStation->isEnabled())
        return;
    const int idx = ui->cmbStation->findText(QString::fromStdString(dev->m_name).trimmed(), Qt::MatchExactly);
    if (idx >= 0)
        ui->cmbStation->setCurrentIndex(idx);
}

void WdtMonitorTs::UpdateCtrlState()
{
    const bool online = m_dev && m_dev->IsOnline();
    ui->cmbStation->setEnabled(!m_running);
    ui->btnStart->setEnabled(online && !m_running);
    ui->btnPauseOrRestore->setEnabled(online && (m_running || m_paused));
    ui->btnPauseOrRestore->setText(m_running ? tr("暂  停") : tr("恢  复"));
    ui->edtStart->setEnabled(ui->cmbStartType->currentIndex() == 1 && !m_running);
    ui->edtShowLen->setEnabled(!m_running);
}

void WdtMonitorTs::onCmbStartType(int iSel)
{
    Q_UNUSED(iSel);
    UpdateCtrlState();
}

QCheckBox *WdtMonitorTs::Check(int i) const
{
    QCheckBox *const boxes[MONITOR_CH_NUM] = {ui->chkCH1, ui->chkCH2, ui->chkCH3, ui->chkCH4, ui->chkCH5, ui->chkCH6};
    return boxes[i];
}

void WdtMonitorTs::ApplyCheck(int i)
{
    const QCheckBox *box = Check(i);
    WdtMonitorCh *panel = m_vt_ch[size_t(i)];
    panel->setHidden(!box->isChecked());
    panel->SetTitle(box->text());
}

void WdtMonitorTs::on_chkCH1_clicked(bool)
{
    ApplyCheck(0);
}

void WdtMonitorTs::on_chkCH2_clicked(bool)
{
    ApplyCheck(1);
}

void WdtMonitorTs::on_chkCH3_clicked(bool)
{
    ApplyCheck(2);
}

void WdtMonitorTs::on_chkCH4_clicked(bool)
{
    ApplyCheck(3);
}

void WdtMonitorTs::on_chkCH5_clicked(bool)
{
    ApplyCheck(4);
}

void WdtMonitorTs::on_chkCH6_clicked(bool)
{
    ApplyCheck(5);
}

void WdtMonitorTs::SetDaxChannels(bool thirdOnly)
{
    for (int i : {0, 1, 4, 5}) {
        Check(i)->setChecked(false);
        Check(i)->setEnabled(false);
    }
    ui->chkCH3->setChecked(true);
    ui->chkCH3->setEnabled(true);
    ui->chkCH4->setChecked(!thirdOnly);
    ui->chkCH4->setEnabled(!thirdOnly);
    for (int i = 0; i < MONITOR_CH_NUM; ++i)
        ApplyCheck(i);
}

void WdtMonitorTs::SyncLayout()
{
    const CGeoAcqPtr acq = m_dev ? m_dev->GetGeoAcqCurrent() : nullptr;
    std::vector<AcqChInfo> layout;
    const bool laid_out = acq && acq->GetChLayout(&layout) && int(layout.size()) == MONITOR_CH_NUM;
    QStringList names = m_form_names;
    QVector<bool> checks = m_form_checks;
    QString key = QStringLiteral("form");
    if (laid_out) {
        key.clear();
        for (int i = 0; i < MONITOR_CH_NUM; ++i) {
            const AcqChInfo &ch = layout[size_t(i)];
            const QString comp = ch.component ? QString(QLatin1Char(ch.component)) : QString();
            QString kind;
            switch (ch.ch_type) {
            case ACQ_CH_ELECTRIC:
                kind = QStringLiteral("E") + comp + QString::number(ch.site_no + 1);
                break;
            case ACQ_CH_MAGNETIC:
                kind = QStringLiteral("H") + comp;
                break;
            case ACQ_CH_CURRENT:
                kind = QStringLiteral("I");
                break;
            default:
                break;
            }
            const QString base = tr("通道%1").arg(i + 1);
            names[i] = kind.isEmpty() ? base : base + QLatin1Char('-') + kind;
            checks[i] = !kind.isEmpty();
            key += kind + QLatin1Char(';');
        }
    }
    const bool changed = key != m_layout_key;
    m_layout_key = key;
    for (int i = 0; i < MONITOR_CH_NUM; ++i) {
        QCheckBox *box = Check(i);
        const bool renamed = box->text() != names[i];
        if (renamed)
            box->setText(names[i]);
        if (changed)
            box->setChecked(checks[i] && box->isEnabled());
        if (renamed || changed)
            ApplyCheck(i);
    }
}

CGeoAcqPtr WdtMonitorTs::StreamAcq() const
{
    CGeoAcqPtr acq = m_dev ? m_dev->GetGeoAcqCurrent() : nullptr;
    // The stream's calls assert a board; a station may offer a method without one it can run.
    return acq && acq->GetBoard() ? acq : nullptr;
}

void WdtMonitorTs::BindPlots(const CGeoAcqPtr &acq)
{
    for (WdtMonitorCh *panel : m_vt_ch)
        panel->GetPlot()->SetGeoAcq(acq);
}

void WdtMonitorTs::on_btnStart_clicked()
{
    const CGeoAcqPtr acq = StreamAcq();
    if (!acq)
        return;
    CUiCursorGuard wait;
    m_running = true;
    m_paused = false;
    UpdateCtrlState();
    int len = 0;
    if (!TextToInt(ui->edtShowLen->text(), 1, INT_MAX, &len)) {
        len = MONITOR_SHOW_LEN_DEFAULT;
        ui->edtShowLen->setText(QString::number(len));
    }
    for (WdtMonitorCh *panel : m_vt_ch) {
        panel->GetPlot()->SetShowLen(len);
        panel->GetPlot()->Reset();
    }
    // A station that rebuilt its objects since it was chosen streams from its new current one.
    BindPlots(acq);
    m_stream = acq;
    // A start that is no whole number streams from the first sample, as an empty field does.
    int64_t from = 0;
    if (!TextToInt64(ui->edtStart->text(), 0, int64_t(UINT32_MAX), &from))
        from = 0;
    acq->SetRawStart(ui->cmbStartType->currentIndex() == kStartTypeNow ? kRawStartNow : uint32_t(from));
    // Another station's stream still holds the one spool: this one does not start.
    if (acq->StartMonitorRaw(true) == ERR_ACQ_ALREADY_START) {
        m_stream = nullptr;
        m_running = false;
        UpdateCtrlState();
    }
}

void WdtMonitorTs::on_btnPauseOrRestore_clicked()
{
    const CGeoAcqPtr acq = m_stream;
    if (!acq)
        return;
    CUiCursorGuard wait;
    if (m_running) {
        acq->StopMonitorRaw();
    } else if (m_paused) {
        // A station that rebuilt its objects meanwhile has nothing of this stream left to resume.
        if (acq != StreamAcq()) {
            m_paused = false;
            m_stream = nullptr;
            UpdateCtrlState();
            return;
        }
        BindPlots(acq);
        if (acq->StartMonitorRaw(false) == ERR_ACQ_ALREADY_START)
            return;
    } else {
        return;
    }
    m_running = !m_running;
    m_paused = !m_running;
    UpdateCtrlState();
}

void WdtMonitorTs::onStopMonitor()
{
    // Through the object it started, whatever the station's current one is now: a rebuilt station's
    // dropped object would otherwise keep its spool open.
    if (m_running && m_stream)
        m_stream->StopMonitorRaw();
    m_stream = nullptr;
    m_running = false;
    m_paused = false;
    UpdateCtrlState();
}

void WdtMonitorTs::ShowRate(const QString &text)
{
    QLineEdit *box = ui->edtSampleRate;
    box->setText(text);
    // The program's style sheet makes every line edit 50 pixels wide, too narrow for "2400 Hz" in
    // most fonts; a line edit too narrow for its text scrolls to its end, and "2400 Hz" read as
    // "400 Hz". The box grows to its text and, should it still fall short, shows its start.
    box->setCursorPosition(0);
    const QMargins text_margins = box->textMargins();
    const QMargins margins = box->contentsMargins();
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const int need = box->fontMetrics().horizontalAdvance(text) + kLineEditTextPad + text_margins.left() +
                     text_margins.right() + margins.left() + margins.right() + 2 * frame;
    if (need > box->minimumWidth())
        box->setMinimumWidth(need);
}

void WdtMonitorTs::onTimer()
{
    SyncLayout();
    const CGeoAcqPtr current = m_dev ? m_dev->GetGeoAcqCurrent() : nullptr;
    const uint32_t rate = current ? current->GetRawRate() : 0;
    const QString rate_text = rate > 0 ? QStringLiteral("%1 Hz").arg(rate) : QString();
    if (ui->edtSampleRate->text() != rate_text)
        ShowRate(rate_text);
    if (!m_dev || !m_dev->IsOnline() || !m_running)
        return;
    // Nothing of the stream is left to read: say so rather than show a still picture as live.
    if (m_stream && !m_stream->IsMonitorRawLive()) {
        onStopMonitor();
        return;
    }
    // A hidden panel hides its plot's parent, not the plot: every channel keeps reading.
    for (WdtMonitorCh *panel : m_vt_ch) {
        PlotMonitor *plot = panel->GetPlot();
        if (!plot->isHidden())
            plot->Refresh(m_per_tick);
    }
}
