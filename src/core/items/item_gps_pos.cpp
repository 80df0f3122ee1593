#include "core/items/item_gps_pos.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "processing/geodesy.h"

static_assert(GPS_POLE_NAME_OFFSET + GPS_POLE_NAMES * GPS_POLE_NAME_SIZE == GPS_CH_LAYOUT_SIZE,
              "the two pole names end the channel record");

namespace {

bool IsBlank(char c)
{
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
    const auto last = std::find_if_not(s.rbegin(), s.rend(), IsBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

CItemGpsPos::CItemGpsPos(QObject *parent) : CItem(parent) {}

CItemGpsPos::CItemGpsPos(const QString &name, QObject *parent) : CItem(name, parent) {}

CItemGpsPos &CItemGpsPos::operator=(const CItemGpsPos &item)
{
    if (this != &item) {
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
    if (which < 0 || which >= GPS_POLE_NAMES)
        return std::string();
    const size_t at = GPS_POLE_NAME_OFFSET + size_t(which) * GPS_POLE_NAME_SIZE;
    return FieldText(reinterpret_cast<const char *>(rec.data() + at), GPS_POLE_NAME_SIZE);
}

bool CItemGpsPos::FindPolePoint(const std::string &name, double *x, double *y) const
{
    for (const SipPwPoint &p : m_vt_pole_point) {
        if (Trimmed(FieldText(p.name, sizeof p.name)) == name) {
            *x = p.x;
            *y = p.y;
            return true;
        }
    }
    return false;
}
