/*
 * Lays out a plot with a column of text labels beside it and keeps the figures current. The plot
 * emits signalUpdated with new statistics and onChUpdated writes them into the labels, so the
 * panel computes nothing itself.
 */
#include "views/wdt_monitor_ch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "views/plot_monitor.h"

WdtMonitorCh::WdtMonitorCh(QWidget *parent) : QWidget(parent)
{
    m_plot = new PlotMonitor(this);
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_title = new QLabel(tr("通道号"), this);
    m_std = new QLabel(tr("均方差"), this);
    m_min = new QLabel(tr("最小值"), this);
    m_max = new QLabel(tr("最大值"), this);
    m_title->setObjectName(QStringLiteral("lbTitle"));
    m_std->setObjectName(QStringLiteral("lbStd"));
    m_min->setObjectName(QStringLiteral("lbMin"));
    m_max->setObjectName(QStringLiteral("lbMax"));

    // Wide enough for any 24-bit reading, so that the plots of the panels line up.
    const int text_width = fontMetrics().horizontalAdvance(QStringLiteral("MIN:-0000.0000mV"));
    for (QLabel *label : {m_title, m_std, m_min, m_max})
        label->setMinimumWidth(text_width);

    auto *column = new QVBoxLayout;
    // The stretch here and the one after the labels keep the four lines centred against the plot's
    // height.
    column->addStretch();
    column->addWidget(m_title);
    column->addWidget(m_std);
    column->addWidget(m_min);
    column->addWidget(m_max);
    column->addStretch();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_plot);
    row->addLayout(column);

    connect(m_plot, &PlotMonitor::signalUpdated, this, &WdtMonitorCh::onChUpdated);
    // Replaces the three captions with zero readings at once; the title keeps its caption until
    // SetTitle.
    onChUpdated(0, 0.0, 0.0, 0.0);
}

void WdtMonitorCh::SetTitle(const QString &title)
{
    m_title->setText(title);
}

// The values arrive as minimum, maximum, deviation, while the labels show the deviation first. All
// three are doubles, so a swapped pair would still compile.
void WdtMonitorCh::onChUpdated(int idxCh, double dMinMv, double dMaxMv, double dStdMv)
{
    Q_UNUSED(idxCh);
    m_std->setText(QString::asprintf("STD:%.4fmV", dStdMv));
    m_min->setText(QString::asprintf("MIN:%.4fmV", dMinMv));
    m_max->setText(QString::asprintf("MAX:%.4fmV", dMaxMv));
}
