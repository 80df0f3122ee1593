// One station of the position views: its GPS position as the station reports it (NMEA form), its
// design position, the pole points of its electrode layout and its channel pole records. The SIP
// measurement dialog fills one per station; GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/item.h"
#include "processing/format_srs.h"

enum {
    GPS_CH_LAYOUT_SIZE = 1024, // one channel pole record of a SIP station
    GPS_POLE_NAME_OFFSET = 512, // the first of the two pole names; the second follows it
    GPS_POLE_NAME_SIZE = 256,
    GPS_POLE_NAMES = 2,
};

class CItemGpsPos : public CItem {
    Q_OBJECT
public:
    // The bytes before the two pole names belong to the SIP method; they travel unread.
    using ChLayout = std::array<uint8_t, GPS_CH_LAYOUT_SIZE>;

    explicit CItemGpsPos(QObject *parent = nullptr);
    CItemGpsPos(const QString &name, QObject *parent = nullptr);
    CItemGpsPos &operator=(const CItemGpsPos &item);

    // Move the latitude or longitude by delta degrees, keeping the NMEA form.
    void ShiftLat(double delta);
    void ShiftLon(double delta);
    // Metres east and north of ref along the great circle (GeoRelPos).
    void GetRelPos(const CItemGpsPos &ref, double *east, double *north) const;
    void GetRelPosPlane(const CItemGpsPos &other, double *east, double *north) const;
    void ClearPos();

    // Pole name which (0 or 1) of a channel record: up to its first NUL, at most the field's bytes.
    static std::string PoleName(const ChLayout &rec, int which);
    // The first pole point whose name, trimmed of white space at both ends, equals name. False, with
    // x and y left alone, when none does.
    bool FindPolePoint(const std::string &name, double *x, double *y) const;

    double m_lat = 0;    // NMEA form ddmm.mmmm
    double m_lon = 0;    // NMEA form dddmm.mmmm
    double m_height = 0; // m
    double m_x = 0;      // design position, m
    double m_y = 0;
    std::vector<SipPwPoint> m_vt_pole_point;
    std::vector<ChLayout> m_vt_ch_layout; // one per channel, in channel order
};
