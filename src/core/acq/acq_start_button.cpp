/*
 * Works out the start button's state from plain values in one function; the station overload only
 * gathers those values and passes them on.
 */
#include "core/acq/acq_start_button.h"

#include "core/station/dev.h"
#include "core/station/dev_info.h"

AcqStartButton AcqStartButtonOf(bool has_station, int32_t method, int32_t wanted, bool online, bool idle,
                                bool was_enabled)
{
    AcqStartButton b;
    if (!has_station)
        return b;
    if (method == wanted || method == GEO_METHOD_UNSET)
        b.enabled = online;
    else
        b.mode_switched = was_enabled;
    // Offline keeps label and warning at their defaults, yet a method mismatch found above is
    // still returned.
    if (!online)
        return b;
    b.label = idle ? AcqStartLabel::Start : AcqStartLabel::Stop;
    b.warn = !idle;
    return b;
}

AcqStartButton AcqStartButtonOf(const CDev *dev, int32_t wanted, bool was_enabled)
{
    // The other arguments are placeholders: without a station the defaults return first.
    if (!dev)
        return AcqStartButtonOf(false, GEO_METHOD_UNSET, wanted, false, true, was_enabled);
    return AcqStartButtonOf(true, dev->m_info->GetStatus().Method(), wanted, dev->IsOnline(), dev->IsTaskIdle(),
                            was_enabled);
}
