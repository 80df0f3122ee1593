/*
 * Keeps one station's position data as plain values and fills a whole list of such items from a
 * SIP measurement. GpsPosFillFromSip first matches the list's length to the station count, then
 * overwrites each item in place, so items are reused from one fill to the next. Latitude and
 * longitude stay in NMEA form throughout; the shifts convert to degrees and back, while the
 * relative-position methods hand the stored values straight to the geodesy functions.
 */
#include "core/items/item_gps_pos.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "processing/geodesy.h"

namespace {

bool IsBlank(char c)
{
    // The cast matters because std::isspace is undefined for a negative char, which a non-ASCII
    // byte can be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A name field that may lack its NUL: never read past the field.
std::string FieldText(const char *field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

std::string Trimmed(const std::string &s)
{
    const auto first = std::find_if_not(s.begin(), s.end(), IsBlank);
    // base() points one past the last non-blank: " P1 " gives 1 and 3, hence "P1". An all-blank
    // string gives first at the end and last at the beginning, hence the empty result.
    const auto last = std::find_if_not(s.rbegin(), s.rend(), IsBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

CItemGpsPos::CItemGpsPos(QObject *parent) : CItem(parent) {}

CItemGpsPos::CItemGpsPos(const QString &name, QObject *parent) : CItem(name, parent) {}

CItemGpsPos &CItemGpsPos::operator=(const CItemGpsPos &item)
{
    if (this != &item) {
        // Members are copied by hand, so a field added to the class must be added here too.
        CItem::operator=(item);
        m_lat = item.m_lat;
        m_lon = item.m_lon;
        m_height = item.m_height;
        m_x = item.m_x;
        m_y = item.m_y;
        m_vt_pole_point = item.m_vt_pole_point;
        m_vt_ch_layout = item.m_vt_ch_layout;
    }
    return *this;
}

void CItemGpsPos::ShiftLat(double delta)
{
    // NMEA minutes wrap at 60, so degrees can't be added directly: 3030.0 is 30.5 degrees, and a
    // delta of 0.5 gives 3100.0.
    m_lat = DegToNmea(NmeaToDeg(m_lat) + delta);
}

void CItemGpsPos::ShiftLon(double delta)
{
    m_lon = DegToNmea(NmeaToDeg(m_lon) + delta);
}

void CItemGpsPos::GetRelPos(const CItemGpsPos &ref, double *east, double *north) const
{
    GeoRelPos(m_lat, m_lon, ref.m_lat, ref.m_lon, east, north);
}

void CItemGpsPos::GetRelPosPlane(const CItemGpsPos &other, double *east, double *north) const
{
    GeoRelPosPlane(m_lat, m_lon, other.m_lat, other.m_lon, east, north);
}

void CItemGpsPos::ClearPos()
{
    m_lat = m_lon = m_height = m_x = m_y = 0;
}

std::string CItemGpsPos::PoleName(const ChLayout &rec, int which)
{
    if (which == 0)
        return FieldText(rec.m_name, sizeof rec.m_name);
    if (which == 1)
        return FieldText(rec.n_name, sizeof rec.n_name);
    return std::string();
}

bool CItemGpsPos::FindPolePoint(const std::string &name, double *x, double *y) const
{
    for (const SipPwPoint &p : m_vt_pole_point) {
        // Only the stored name is trimmed; a name passed in with outer blanks never matches.
        if (Trimmed(FieldText(p.name, sizeof p.name)) == name) {
            *x = p.x;
            *y = p.y;
            return true;
        }
    }
    return false;
}

void GpsPosFillFromSip(std::vector<CItem *> *items, const CGeoMeas &meas)
{
    // A negative count would become a huge size_t without the clamp.
    const size_t n = size_t(std::max(0, meas.GetGeoAcqCnt()));
    while (items->size() > n) {
        delete items->back();
        items->pop_back();
    }
    while (items->size() < n)
        items->push_back(new CItemGpsPos);
    for (size_t i = 0; i < n; ++i) {
        // Unchecked cast: the caller's list must hold nothing but CItemGpsPos objects.
        auto *item = static_cast<CItemGpsPos *>((*items)[i]);
        const auto sip = std::dynamic_pointer_cast<CGeoAcqSip>(meas.GetGeoAcq(int(i)));
        if (!sip) {
            *item = CItemGpsPos();
            continue;
        }
        const SipPrmCh rec = sip->GetParamDev();
        item->SetName(QString::fromStdString(FieldText(rec.name, sizeof rec.name)));
        const bool down = SipPrmChIsSiteDescending(&rec);
        const int ch = std::max(0, SipPrmChUsedChIdx(&rec, false));
        item->m_x = down ? rec.nx[ch] : rec.mx[ch];
        item->m_y = down ? rec.ny[ch] : rec.my[ch];
        // Cleared first, since a reused item would otherwise keep its old position when the
        // station has no device.
        item->m_lat = item->m_lon = item->m_height = 0;
        if (const CDevPtr dev = sip->GetDev()) {
            const DevGpsInfo gps = dev->m_info->GetGpsInfo();
            item->m_lat = gps.Latitude();
            item->m_lon = gps.Longitude();
            item->m_height = gps.Height();
        }
        item->m_vt_pole_point = sip->GetPolePoints();
        item->m_vt_ch_layout = sip->GetChPoleCfgs();
    }
}
