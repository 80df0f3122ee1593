/*
 * Drives the shared part of a calibration page: a subclass hands over its widgets through
 * SetWidgets and its limits and duration function through Kind. The typed text is read afresh on
 * each call, so no cached count can go stale. SetWidgets has to run before a method that reads the
 * page, since the widget pointers are used without a test.
 */
#include "methods/kel/wdt_cal_page.h"

#include <QLabel>
#include <QLineEdit>

#include <climits>

#include "core/acq/geo_acq_kel.h"
#include "core/acq/page_check.h"
#include "core/text_forms.h"
#include "ui/ui_util.h"

CWdtCalPage::CWdtCalPage(const Kind &kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
}

void CWdtCalPage::SetWidgets(QLabel *status, QLabel *cycles_label, QLineEdit *cycles, QLabel *cal_time)
{
    m_status = status;
    m_cycles_label = cycles_label;
    m_cycles = cycles;
    m_cal_time = cal_time;
}

int CWdtCalPage::CycleCount() const
{
    // The whole int range is accepted, not the page's, so that a count outside the limits can
    // still be marked: with limits 1 to 10, "12" gives 12.
    int n = 0;
    return TextToInt(m_cycles->text(), INT_MIN, INT_MAX, &n) ? n : 0;
}

bool CWdtCalPage::CyclesTyped(int *n) const
{
    return TextToInt(m_cycles->text(), m_kind.cycles_min, m_kind.cycles_max, n);
}

QString CWdtCalPage::CheckFields() const
{
    return PageCheckFields({PageIntField(m_cycles_label->text(), m_cycles->text(), m_kind.cycles_min, m_kind.cycles_max)});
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
    // The duration is also worked out for a count outside the limits, so m_kind.secs has to accept
    // 0.
    m_cal_time->setText(SecsToText(m_kind.secs(CycleCount(), m_geo_acq->IsAmtRate())));
}
