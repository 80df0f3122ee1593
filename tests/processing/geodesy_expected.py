#!/usr/bin/env python3
"""Expected values of test_geodesy.cpp, worked out apart from the C++ code (standard library only)."""
import math

PI = 3.14159265358          # the truncated pi the instruments' tools use
R = 6371004.0
D2R = PI / 180


def nmea_to_deg(v):
    a = int(v / 100)
    return a + (v - 100 * a) / 60


def deg_to_nmea(g):
    a = int(g)
    return 100 * a + 60 * (g - a)


def rel(lat, lon, rlat, rlon):
    ps, ls = nmea_to_deg(lat) * D2R, nmea_to_deg(lon) * D2R
    pr, lr = nmea_to_deg(rlat) * D2R, nmea_to_deg(rlon) * D2R
    c = max(-1.0, min(1.0, math.sin(pr) * math.sin(ps) + math.cos(pr) * math.cos(ps) * math.cos(lr - ls)))
    d = math.acos(c) * R
    if d < 1:
        th = PI / 2 if ps >= pr else 3 * PI / 2
    else:
        th = math.asin(max(-1.0, min(1.0, math.sin(ls - lr) * math.cos(ps) / math.sqrt(1 - c * c))))
    return d * math.sin(th), d * math.cos(th)


def plane(lat, lon, rlat, rlon):
    pt, lt = nmea_to_deg(lat) * D2R, nmea_to_deg(lon) * D2R
    po, lo = nmea_to_deg(rlat) * D2R, nmea_to_deg(rlon) * D2R
    dist = math.hypot(R * math.cos(po) * math.cos(lo) - R * math.cos(pt) * math.cos(lt),
                      R * math.cos(po) * math.sin(lo) - R * math.cos(pt) * math.sin(lt))
    if abs(pt - po) <= 2.0 ** -22:
        th = PI / 2 if lt >= lo else 3 * PI / 2
    else:
        th = math.atan((lt - lo) * math.cos(pt) / (pt - po)) + (PI if pt < po else 0)
    return dist * math.sin(th), dist * math.cos(th)


print(nmea_to_deg(3030.0), nmea_to_deg(-3030.0), deg_to_nmea(-30.5), nmea_to_deg(11630.0))
print(repr(deg_to_nmea(nmea_to_deg(3030.0) - 1 / 3600)))
for s in [(3001.0, 12000.0), (3000.0, 12001.0), (2959.0, 12000.0), (3000.0003, 12000.0), (2959.9997, 12000.0),
          (3000.0, 12000.0), (3000.0, 12000.0036), (3000.0, 11959.9964)]:
    print('rel', s, rel(*s, 3000.0, 12000.0))
for s in [(3001.0, 12000.0), (3000.0, 11959.0), (2959.0, 12001.0)]:
    print('plane', s, plane(*s, 3000.0, 12000.0))
