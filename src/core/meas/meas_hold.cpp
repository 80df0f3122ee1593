#include "core/meas/meas_hold.h"

#include <algorithm>
#include <map>
#include <vector>

#include "core/meas/geo_meas.h"

namespace {

// The held measurements and the stations whose blocks came meanwhile. GUI thread only.
std::map<const CGeoMeas *, std::vector<CGeoAcq *>> &Held()
{
    static std::map<const CGeoMeas *, std::vector<CGeoAcq *>> held;
    return held;
}

} // namespace

CMeasResultHold::CMeasResultHold(CGeoMeas *meas) : m_meas(meas)
{
    Held()[meas];
}

CMeasResultHold::~CMeasResultHold()
{
    const auto it = Held().find(m_meas);
    if (it == Held().end())
        return;
    const std::vector<CGeoAcq *> noted = std::move(it->second);
    Held().erase(it);
    QVector<CGeoAcqPtr> own;
    m_meas->GetGeoAcqs(own);
    bool changed = false;
    for (CGeoAcq *acq : noted) {
        // A station dropped meanwhile is gone with its blocks.
        if (std::any_of(own.begin(), own.end(), [acq](const CGeoAcqPtr &p) { return p.get() == acq; }))
            changed = m_meas->DoCalResult(acq) || changed;
    }
    // Once for all the stations that came meanwhile: each announcement costs its views a redraw.
    if (changed)
        emit m_meas->resultUpdated();
}

bool MeasResultHeld(const CGeoMeas *meas, CGeoAcq *geo_acq)
{
    const auto it = Held().find(meas);
    if (it == Held().end())
        return false;
    if (std::find(it->second.begin(), it->second.end(), geo_acq) == it->second.end())
        it->second.push_back(geo_acq);
    return true;
}
