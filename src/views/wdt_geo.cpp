/*
 * Runs the binding sequence of the device pages and repeats it over a group. SetGeoAcq stores the
 * shared pointer first because the hooks after it work on m_geo_acq; the base hooks do nothing, so
 * a derived page overrides just those it needs. In a group the container finishes its own turn
 * before its first child starts.
 */
#include "views/wdt_geo.h"

#include "core/acq/acq_page_calc.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "core/text_forms.h"

CWdtGeo::CWdtGeo(QWidget *parent) : QWidget(parent)
{
}

CWdtGeo::~CWdtGeo() = default;

void CWdtGeo::SetGeoAcq(const CGeoAcqPtr &acq)
{
    m_geo_acq = acq;
    OnGeoAcqChanged();
    UpdateParam(false);
    UpdateCtrlState();
}

void CWdtGeo::UpdateParam(bool save)
{
    (void)save;
}

void CWdtGeo::UpdateCtrlState()
{
}

void CWdtGeo::OnGeoAcqChanged()
{
}

bool CWdtGeo::HasTestPrm() const
{
    if (!m_geo_acq || !m_geo_acq->GetBoard())
        return false;
    m_geo_acq->Lock();
    // The pointer is only tested, not handed out; callers fetch it again under their own lock.
    const bool has = m_geo_acq->GetTestPrm() != nullptr;
    m_geo_acq->Unlock();
    return has;
}

bool CWdtGeo::NextGpsMinute(time_t *t) const
{
    if (!HasTestPrm())
        return false;
    const std::shared_ptr<CDev> dev = m_geo_acq->GetDev();
    if (!dev)
        return false;
    *t = NextMinutePlus8h(dev->m_info->GetGpsInfo().Time());
    return true;
}

QStringList CWdtGeo::CalFreqItems()
{
    QStringList freqs;
    // Item positions follow ACQ_CAL_FREQS, so an index into that table also selects the item.
    for (const AcqCalFreq &f : ACQ_CAL_FREQS)
        freqs << QString::fromLatin1(f.text);
    return freqs;
}

CWdtGeoMain::CWdtGeoMain(QWidget *parent) : CWdtGeo(parent)
{
}

void CWdtGeoMain::AddChild(CWdtGeo *child)
{
    m_children.append(child);
}

void CWdtGeoMain::SetGeoAcqAll(const CGeoAcqPtr &acq)
{
    SetGeoAcq(acq);
    for (CWdtGeo *child : m_children)
        child->SetGeoAcq(m_geo_acq);
}

void CWdtGeoMain::UpdateParamAll(bool save)
{
    UpdateParam(save);
    for (CWdtGeo *child : m_children)
        child->UpdateParam(save);
}

void CWdtGeoMain::UpdateCtrlStateAll()
{
    UpdateCtrlState();
    for (CWdtGeo *child : m_children)
        child->UpdateCtrlState();
}
