#include "processing/geodesy.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double NMEA_DEG_FACTOR = 100.0;
constexpr double MINUTES_PER_DEG = 60.0;

double ToRad(double nmea)
{
    return NmeaToDeg(nmea) * GEO_DEG_TO_RAD;
}

// Due east for a position not south of the reference, else due west.
double SideBearing(bool east)
{
    return east ? GEO_PI / 2 : 3 * GEO_PI / 2;
}

} // namespace

double NmeaToDeg(double nmea)
{
    const double deg = std::trunc(nmea / NMEA_DEG_FACTOR);
    return deg + (nmea - NMEA_DEG_FACTOR * deg) / MINUTES_PER_DEG;
}

double DegToNmea(double deg)
{
    const double whole = std::trunc(deg);
    return NMEA_DEG_FACTOR * whole + MINUTES_PER_DEG * (deg - whole);
}

void GeoRelPos(double lat, double lon, double ref_lat, double ref_lon, double *east, double *north)
{
    const double phi_s = ToRad(lat), lam_s = ToRad(lon);
    const double phi_r = ToRad(ref_lat), lam_r = ToRad(ref_lon);
    // Rounding takes c past 1 for identical positions; acos would then give NaN.
    const double c = std::clamp(std::sin(phi_r) * std::sin(phi_s) + std::cos(phi_r) * std::cos(phi_s) * std::cos(lam_r - lam_s),
                                -1.0, 1.0);
    const double d = std::acos(c) * GEO_EARTH_RADIUS;
    double theta;
    if (d < GEO_NEAR_DISTANCE) {
        theta = SideBearing(phi_s >= phi_r);
    } else {
        // Within a few tens of metres along a parallel the quotient rounds past 1, and asin would
        // give NaN where the bearing is plainly due east or west.
        const double s = std::sin(lam_s - lam_r) * std::cos(phi_s) / std::sqrt(1.0 - c * c);
        theta = std::asin(std::clamp(s, -1.0, 1.0));
    }
    *east = d * std::sin(theta);
    *north = d * std::cos(theta);
}

void GeoRelPosPlane(double lat, double lon, double ref_lat, double ref_lon, double *east, double *north)
{
    const double phi_t = ToRad(lat), lam_t = ToRad(lon);
    const double phi_o = ToRad(ref_lat), lam_o = ToRad(ref_lon);
    const double R = GEO_EARTH_RADIUS;
    const double dx = R * std::cos(phi_o) * std::cos(lam_o) - R * std::cos(phi_t) * std::cos(lam_t);
    const double dy = R * std::cos(phi_o) * std::sin(lam_o) - R * std::cos(phi_t) * std::sin(lam_t);
    const double dist = std::sqrt(dx * dx + dy * dy);
    double theta;
    if (std::fabs(phi_t - phi_o) <= GEO_PLANE_SAME_LAT) {
        theta = SideBearing(lam_t >= lam_o);
    } else {
        theta = std::atan((lam_t - lam_o) * std::cos(phi_t) / (phi_t - phi_o));
        if (phi_t - phi_o < 0)
            theta += GEO_PI;
    }
    *east = dist * std::sin(theta);
    *north = dist * std::cos(theta);
}
