#include "methods/kel/wdt_cal_page.h"

#include <QLabel>
#include <QLineEdit>

#include "core/acq/geo_acq_kel.h"
#include "core/text_forms.h"
#include "ui/ui_util.h"

CWdtCalPage::CWdtCalPage(const Kind &kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
}

void CWdtCalPage::SetWidgets(QLabel *status, QLineEdit *cycles, QLabel *cal_time)
{
    m_status = status;
    m_cycles = cycles;
    m_cal_time = cal_time;
}

int CWdtCalPage::CycleCount() const
{
    return m_cycles->text().toInt();
}

void CWdtCalPage::ShowCalStatus(bool calibrated)
{
    m_status->setText(calibrated ? tr("仪器已标定") : tr("仪器未标定"));
    SetWarnStyle(m_status, !calibrated);
}

void CWdtCalPage::UpdateCtrlState()
{
    if (!m_geo_acq)
        return;
    ShowCalStatus(m_geo_acq->IsCalibrated());
    const int n = CycleCount();
    SetWarnStyle(m_cycles, n < m_kind.cycles_min || n > m_kind.cycles_max);
    onUpdateCalTimeShow();
}

void CWdtCalPage::onUpdateCalTimeShow()
{
    if (!m_geo_acq)
        return;
    m_cal_time->setText(SecsToText(m_kind.secs(CycleCount(), m_geo_acq->IsAmtRate())));
}
