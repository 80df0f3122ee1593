// Station positions on the map: angles in the NMEA numeric form the instruments report (ddmm.mmmm,
// south and west negative in both parts) and decimal degrees, and the projection of a position to
// metres east and north of a reference on a sphere. Plain functions of doubles, any thread.
#pragma once

// The instruments' tools compute with this truncated pi; positions must agree with theirs.
constexpr double GEO_PI = 3.14159265358;
constexpr double GEO_DEG_TO_RAD = GEO_PI / 180.0;
constexpr double GEO_EARTH_RADIUS = 6371004.0; // metres
// Below this distance (metres) the bearing is taken as due east or due west.
constexpr double GEO_NEAR_DISTANCE = 1.0;
// Latitudes closer than this (radians, 2^-22) count as equal in the planar projection.
constexpr double GEO_PLANE_SAME_LAT = 2.384185791015625e-07;
// One arc-second in degrees.
constexpr double GEO_ARC_SECOND = 1.0 / 3600.0;

double NmeaToDeg(double nmea);
double DegToNmea(double deg);

// Position (lat, lon) relative to the reference (ref_lat, ref_lon), all in NMEA form, along the great
// circle: east and north in metres. The bearing lies within +-90 degrees of north, so north is never
// negative: callers pick a reference south of the position.
void GeoRelPos(double lat, double lon, double ref_lat, double ref_lon, double *east, double *north);
// The same pair from the distance of the two points projected onto the equatorial plane and a bearing
// from the degree differences.
void GeoRelPosPlane(double lat, double lon, double ref_lat, double ref_lon, double *east, double *north);
