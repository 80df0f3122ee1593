// The station position item: a fresh item, the whole copy, the NMEA shifts, the pole names of a
// channel record (also when they fill their fields without a NUL), the pole point lookup, and the
// list filled from a SIP measurement's stations, also from discovered stations whose GPS blocks the
// periodic "get info" brought.
#include "core/items/item_gps_pos.h"
#include "processing/geodesy.h"

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/geo_acq_test.h"
#include "core/station/dev.h"
#include "sim/sim_info.h"
#include "sip_station.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

SipPwPoint Point(const std::string &name, float x, float y)
{
    SipPwPoint p{};
    std::memcpy(p.name, name.data(), std::min(name.size(), sizeof p.name));
    p.x = x;
    p.y = y;
    return p;
}

CItemGpsPos::ChLayout Layout(const std::string &a, const std::string &b)
{
    CItemGpsPos::ChLayout rec{};
    // The fields this item does not read, with no NUL anywhere.
    std::memset(rec.dev_name, 0x5A, sizeof rec.dev_name);
    std::memset(rec.ch_name, 0x5A, sizeof rec.ch_name);
    std::memcpy(rec.m_name, a.data(), a.size());
    std::memcpy(rec.n_name, b.data(), b.size());
    return rec;
}

TEST(ItemGpsPos, FreshItemAndWholeCopy)
{
    CItemGpsPos fresh(QStringLiteral("S1"));
    EXPECT_EQ(fresh.GetChecked(), 1);
    EXPECT_EQ(fresh.GetName(), QStringLiteral("S1"));
    for (double v : {fresh.m_lat, fresh.m_lon, fresh.m_height, fresh.m_x, fresh.m_y})
        EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(fresh.m_vt_pole_point.empty());
    EXPECT_TRUE(fresh.m_vt_ch_layout.empty());

    CItemGpsPos src(QStringLiteral("源"));
    src.SetChecked(0);
    src.m_lat = 3030.0;
    src.m_lon = 11630.0;
    src.m_height = 12.5;
    src.m_x = 100;
    src.m_y = -50;
    src.m_vt_pole_point = {Point("A1", 1, 2), Point("B1", 3, 4)};
    src.m_vt_ch_layout = {Layout("A1", "B1")};
    fresh = src;
    EXPECT_EQ(fresh.GetName(), src.GetName());
    EXPECT_EQ(fresh.GetChecked(), 0);
    EXPECT_EQ(fresh.m_lat, 3030.0);
    EXPECT_EQ(fresh.m_lon, 11630.0);
    EXPECT_EQ(fresh.m_height, 12.5);
    EXPECT_EQ(fresh.m_x, 100.0);
    EXPECT_EQ(fresh.m_y, -50.0);
    ASSERT_EQ(fresh.m_vt_pole_point.size(), 2u);
    EXPECT_STREQ(fresh.m_vt_pole_point[1].name, "B1");
    EXPECT_EQ(fresh.m_vt_pole_point[1].y, 4.0f);
    ASSERT_EQ(fresh.m_vt_ch_layout.size(), 1u);
    EXPECT_EQ(std::memcmp(&fresh.m_vt_ch_layout[0], &src.m_vt_ch_layout[0], sizeof(CItemGpsPos::ChLayout)), 0);

    fresh.ClearPos();
    for (double v : {fresh.m_lat, fresh.m_lon, fresh.m_height, fresh.m_x, fresh.m_y})
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(fresh.m_vt_pole_point.size(), 2u);
}

TEST(ItemGpsPos, ShiftsAndRelativePosition)
{
    CItemGpsPos ref, st;
    ref.m_lat = 3030.0;
    ref.m_lon = -3030.0;
    ref.ShiftLat(-GEO_ARC_SECOND);
    ref.ShiftLon(-GEO_ARC_SECOND);
    EXPECT_NEAR(ref.m_lat, 3029.983333333333, 1e-9);
    EXPECT_NEAR(ref.m_lon, -3030.016666666667, 1e-9); // west grows more negative

    ref.m_lat = 3000.0;
    ref.m_lon = 12000.0;
    st.m_lat = 3000.0;
    st.m_lon = 12001.0;
    double east = 0, north = 0;
    st.GetRelPos(ref, &east, &north);
    EXPECT_NEAR(east, 1604.961522674762, 1e-6);
    EXPECT_NEAR(north, 0.13744426396738574, 1e-6);
    st.GetRelPosPlane(ref, &east, &north);
    EXPECT_NEAR(east, 1604.961522, 1e-5);
    EXPECT_NEAR(north, 0.0, 1e-6);
}

TEST(ItemGpsPos, PoleNamesStayInsideTheirFields)
{
    const std::string full_a(GPS_POLE_NAME_SIZE, 'a'); // no NUL before the next field
    const std::string full_b(GPS_POLE_NAME_SIZE, 'b'); // no NUL before the record's end
    const struct {
        CItemGpsPos::ChLayout rec;
        std::string first, second;
    } rows[] = {
        {Layout("A1", "B1"), "A1", "B1"},
        {Layout(full_a, full_b), full_a, full_b},
        {Layout("", ""), "", ""},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(CItemGpsPos::PoleName(r.rec, 0), r.first);
        EXPECT_EQ(CItemGpsPos::PoleName(r.rec, 1), r.second);
    }
    EXPECT_EQ(CItemGpsPos::PoleName(rows[0].rec, 2), "");
}

TEST(ItemGpsPos, PolePointLookup)
{
    CItemGpsPos st;
    SipPwPoint unterminated = Point(std::string(GPS_POLE_NAME_SIZE, 'z'), 9, 9);
    st.m_vt_pole_point = {unterminated, Point(" A1\t", 10, 20), Point("A1", 30, 40), Point("B 2", 5, 6)};
    const struct {
        std::string name;
        bool found;
        double x, y;
    } rows[] = {
        {"A1", true, 10, 20}, // trimmed names match, the first match wins
        {"B 2", true, 5, 6},  // inner blanks count
        {"B2", false, -1, -1},
        {"a1", false, -1, -1},
        {std::string(GPS_POLE_NAME_SIZE, 'z'), true, 9, 9},
    };
    for (const auto &r : rows) {
        double x = -1, y = -1;
        EXPECT_EQ(st.FindPolePoint(r.name, &x, &y), r.found) << r.name;
        EXPECT_EQ(x, r.x) << r.name;
        EXPECT_EQ(y, r.y) << r.name;
    }
}

TEST(ItemGpsPos, FilledFromTheStationsOfASipMeasurement)
{
    struct Row {
        const char *name;
        std::vector<int16_t> sites; // channels 0-2 used, 3-5 not
        float x, y;                 // the design point expected
    } rows[] = {
        {"up", {0, 1, 2}, 10, 1},    // the M point of channel 0
        {"down", {5, 4, 3}, 21, 2},  // its N point: the sites run downward
    };
    CGeoMeasSip meas;
    std::vector<std::shared_ptr<CDev>> devs;
    for (const Row &r : rows) {
        devs.push_back(std::make_shared<CDev>(nullptr, r.name));
        auto acq = std::make_shared<CGeoAcqSip>(devs.back().get());
        SipPrmCh rec = acq->GetParamDev();
        std::snprintf(rec.name, sizeof rec.name, "%s", r.name);
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            rec.ch_type[c] = c < 3 ? SIP_CH_ELECTRIC : SIP_CH_NONE;
            rec.site_no[c] = c < 3 ? r.sites[size_t(c)] : 0;
            rec.mx[c] = 10.0f + c;
            rec.my[c] = 1;
            rec.nx[c] = 21.0f + c;
            rec.ny[c] = 2;
        }
        acq->SetParamDev(rec);
        acq->SetPolePoints({Point(std::string(r.name) + "_P", 3, 4)});
        acq->SetChPoleCfgs({Layout("M1", "N1")});
        meas.AddGeoAcq(acq);
    }
    // Three items before: the surplus one goes.
    std::vector<CItem *> items = {new CItemGpsPos, new CItemGpsPos, new CItemGpsPos};
    GpsPosFillFromSip(&items, meas);
    ASSERT_EQ(items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto *it = static_cast<CItemGpsPos *>(items[i]);
        EXPECT_EQ(it->GetName(), QString::fromLatin1(rows[i].name));
        EXPECT_FLOAT_EQ(float(it->m_x), rows[i].x) << i;
        EXPECT_FLOAT_EQ(float(it->m_y), rows[i].y) << i;
        ASSERT_EQ(it->m_vt_pole_point.size(), 1u);
        double x = 0, y = 0;
        EXPECT_TRUE(it->FindPolePoint(std::string(rows[i].name) + "_P", &x, &y));
        ASSERT_EQ(it->m_vt_ch_layout.size(), 1u);
        EXPECT_EQ(CItemGpsPos::PoleName(it->m_vt_ch_layout[0], 1), "N1");
    }
    // An empty measurement empties the list.
    CGeoMeasSip none;
    GpsPosFillFromSip(&items, none);
    EXPECT_TRUE(items.empty());
    meas.ClearGeoAcqs();
}

// Three discovered stations of a 20 m line from 0 m, the second numbered downward: each item has the
// station's name, the M point of its first channel (the N point for the descending one), the GPS
// position its station reported and the pole names of its channel-pole list.
TEST(ItemGpsPos, FilledFromDiscoveredStations)
{
    struct Row {
        const char *base;
        std::vector<int16_t> sites;
        double x;  // 20 m per site from 0 m: M of site s at 20 s, N at 20 (s + 1)
        double lat;
    } rows[] = {
        {"gpsup", {0, 1, 2, 3, 4, 5}, 0.0, 3012.25},
        {"gpsdown", {17, 16, 15, 14, 13, 12}, 360.0, 3013.5},
        {"gpsmid", {6, 7, 8, 9, 10, 11}, 120.0, 3014.75},
    };
    std::vector<std::unique_ptr<sip_test::SipStation>> st;
    CGeoMeasSip meas;
    // All made before any is looked for: discovery finds them together.
    for (const Row &r : rows) {
        sim::SipParams own;
        own.site_no = r.sites;
        st.push_back(std::make_unique<sip_test::SipStation>(r.base, own));
        sim::InfoReply info;
        sim::GpsBlock gps;
        gps.latitude = r.lat;
        gps.longitude = 11423.5 + r.lat;
        gps.height = float(r.lat - 3000.0);
        gps.flags = 1;
        gps.time = 1000;
        info.blocks[sim::kInfoTagGps] = gps.bytes();
        st.back()->acq_sim.set_info(info);
    }
    for (size_t i = 0; i < 3; ++i) {
        const Row &r = rows[i];
        sip_test::SipStation &s = *st[i];
        ASSERT_TRUE(s.found());
        s.get_info(true);
        ASSERT_EQ(s.acq->GetParam(true), 0);
        SipPrmCh rec = s.acq->GetParamDev();
        SipPrmChSetPosByPole(0.0f, 20.0f, &rec);
        s.acq->SetParamDev(rec);
        const std::string m = std::string(r.base) + "_M", n = std::string(r.base) + "_N";
        s.acq->SetChPoleCfgs({Layout(m, n)});
        s.acq->SetPolePoints({Point(m, float(r.x), 0), Point(n, float(r.x) + 20, 0)});
        meas.AddGeoAcq(s.acq);
    }
    std::vector<CItem *> items;
    GpsPosFillFromSip(&items, meas);
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(rows[i].base);
        const auto *it = static_cast<CItemGpsPos *>(items[i]);
        EXPECT_EQ(it->GetName().toStdString(), st[i]->st.name);
        EXPECT_DOUBLE_EQ(it->m_x, rows[i].x);
        EXPECT_DOUBLE_EQ(it->m_lat, rows[i].lat);
        EXPECT_DOUBLE_EQ(it->m_lon, 11423.5 + rows[i].lat);
        EXPECT_FLOAT_EQ(float(it->m_height), float(rows[i].lat - 3000.0));
        ASSERT_EQ(it->m_vt_ch_layout.size(), 1u);
        EXPECT_EQ(CItemGpsPos::PoleName(it->m_vt_ch_layout[0], 0), std::string(rows[i].base) + "_M");
        EXPECT_EQ(CItemGpsPos::PoleName(it->m_vt_ch_layout[0], 1), std::string(rows[i].base) + "_N");
        double x = 0, y = 0;
        EXPECT_TRUE(it->FindPolePoint(std::string(rows[i].base) + "_N", &x, &y));
        EXPECT_DOUBLE_EQ(x, rows[i].x + 20);
    }
    for (CItem *item : items)
        delete item;
    meas.ClearGeoAcqs();
}

} // namespace
