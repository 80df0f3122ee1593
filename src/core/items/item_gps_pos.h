// One station of the position views: its GPS position as the station reports it (NMEA form), its
// design position, the pole points of its electrode layout and its channel pole records. The SIP
// measurement dialog fills one per station; GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/items/item.h"
#include "processing/format_srs.h"
#include "processing/sip_prm.h"

enum {
    GPS_POLE_NAME_SIZE = SIP_PRM_TEXT_SIZE,
    GPS_POLE_NAMES = 2, // M and N of a channel
};

class CItemGpsPos : public CItem {
    Q_OBJECT
public:
    // A SIP station's channel pole record: the station and channel names travel unread.
    using ChLayout = SipChPoleCfg;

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

    // Pole name which (0 M, 1 N) of a channel record: up to its first NUL, at most the field's bytes.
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

class CGeoMeas;
class CItem;

// The position list of a SIP measurement's stations, one item per station in list order: surplus
// items deleted, new ones appended (items owns them); each with the station record's name, the M
// point of its first used channel (the N point when its sites run downward; channel 0 when none is
// used), the station's GPS position and copies of its pole-point and channel-pole lists. A station
// without a SIP object keeps its item empty.
void GpsPosFillFromSip(std::vector<CItem *> *items, const CGeoMeas &meas);
