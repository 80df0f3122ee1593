// NMEA angles and the two projections to east and north metres. The expected numbers come from
// geodesy_expected.py beside this file, which works them out on its own.
#include "processing/geodesy.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Geodesy, NmeaAndDegreesBothWays)
{
    const struct {
        double nmea, deg;
    } rows[] = {
        {3030.0, 30.5},
        {-3030.0, -30.5}, // the sign is kept in degrees and minutes alike
        {11630.0, 116.5},
        {0.0, 0.0},
    };
    for (const auto &r : rows) {
        EXPECT_DOUBLE_EQ(NmeaToDeg(r.nmea), r.deg) << r.nmea;
        EXPECT_DOUBLE_EQ(DegToNmea(r.deg), r.nmea) << r.deg;
    }
    EXPECT_NEAR(DegToNmea(NmeaToDeg(3030.0) - GEO_ARC_SECOND), 3029.983333333333, 1e-9);
}

TEST(Geodesy, GreatCircleAgainstTheReference)
{
    // Reference 30 deg N, 120 deg E.
    const struct {
        double lat, lon, east, north, tol;
    } rows[] = {
        {3001.0, 12000.0, 0.0, 1853.249941118552, 1e-6},                 // 1' north
        {3000.0, 12001.0, 1604.961522674762, 0.13744426396738574, 1e-6}, // 1' east: the circle bends north
        {2959.0, 12000.0, 0.0, 1853.249941118552, 1e-6},                 // 1' south still reads as north
        // Along the parallel within tens of metres the bearing's sine rounds past 1.
        {3000.0, 12000.0036, 5.777812970460174, 0.0, 1e-6},
        {3000.0, 11959.9964, -5.777812970460174, 0.0, 1e-6},
    };
    for (const auto &r : rows) {
        double east = NAN, north = NAN;
        GeoRelPos(r.lat, r.lon, 3000.0, 12000.0, &east, &north);
        EXPECT_NEAR(east, r.east, r.tol) << r.lat << " " << r.lon;
        EXPECT_NEAR(north, r.north, r.tol) << r.lat << " " << r.lon;
    }
}

TEST(Geodesy, UnderOneMetreEastFollowsTheLatitudes)
{
    // acos near 1 keeps only a few digits of such short distances: the sign and size are what count.
    const struct {
        double lat, east;
    } rows[] = {{3000.0003, 0.5616451496250451}, {2959.9997, -0.5535635031143874}};
    for (const auto &r : rows) {
        double east = NAN, north = NAN;
        GeoRelPos(r.lat, 12000.0, 3000.0, 12000.0, &east, &north);
        EXPECT_NEAR(east, r.east, 0.05) << r.lat;
        EXPECT_LT(std::fabs(north), 1e-10) << r.lat;
    }
    double east = NAN, north = NAN;
    GeoRelPos(3000.0, 12000.0, 3000.0, 12000.0, &east, &north);
    EXPECT_EQ(east, 0.0);
    EXPECT_EQ(north, 0.0);
}

TEST(Geodesy, PlaneProjection)
{
    const struct {
        double lat, lon, east, north;
    } rows[] = {
        {3001.0, 12000.0, 0.0, 926.8583895987942},
        {3000.0, 11959.0, -1604.961522774161, 0.0}, // same latitude: due west
        {2959.0, 12001.0, 1213.353249775135, -1400.8244494000307},
    };
    for (const auto &r : rows) {
        double east = NAN, north = NAN;
        GeoRelPosPlane(r.lat, r.lon, 3000.0, 12000.0, &east, &north);
        EXPECT_NEAR(east, r.east, 1e-5) << r.lat << " " << r.lon;
        EXPECT_NEAR(north, r.north, 1e-5) << r.lat << " " << r.lon;
    }
}

} // namespace
