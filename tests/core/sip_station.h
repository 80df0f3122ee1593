// What the tests working on SIP stations share: a discovered simulated station that answers the SIP
// codes (its own record to the get-parameter code 90 until a start 92 brings another, which it keeps
// and answers from then on; 91 kept likewise), reports the SIP method, and whose real SIP object is
// built by the station itself; and the look-ups of its requests. Header-only; tests with the global
// jobs (core_test::GlobalJobsEnv).
//
//   sip_test::SipStation st("sipa");  ASSERT_TRUE(st.found());  st.acq->GetParam(true);
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/cmd_tx_get_info.h"
#include "core/live_acq_station.h"
#include "core/meas/geo_meas_sip.h"
#include "processing/result.h"
#include "sim/sim_sip.h"
#include "sim/sim_survey.h"

namespace sip_test {

constexpr uint32_t kSipOnly = 1u << GEO_SIP;
constexpr uint32_t kBothBoards = 3;

// A discovered station answering the SIP codes with own as its parameters, reporting the SIP method
// and idle.
struct SipStation {
    explicit SipStation(const char *base, const sim::SipParams &own = sim::SipParams{})
        : st(base, core_test::live_ports()), acq_sim(st.inst)
    {
        sim::serve_sip(acq_sim, own);
    }
    // Found by discovery, its boards and SIP object built as a configuration block offering SIP
    // builds them, its state read once.
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        dev->BuildBoardsAndAcqs(kBothBoards, kSipOnly);
        dev->SetGeoType(GEO_SIP);
        acq = std::dynamic_pointer_cast<CGeoAcqSip>(dev->GetGeoAcq(GEO_SIP));
        get_info();
        return acq != nullptr;
    }
    // The main window's periodic "get info" brings the station's state and block mask; with_gps
    // its GPS block as well.
    void get_info(bool with_gps = false)
    {
        auto cmd = std::make_shared<CCmdTxGetInfo>(dev);
        cmd->SetParamS8(GET_INFO_TAG_STATUS, 1);
        if (with_gps)
            cmd->SetParamS8(GET_INFO_TAG_GPS, 1);
        g_job_get_info->AddCmd(cmd, true);
        ASSERT_EQ(cmd->Wait(int(test_util::kWait.count())), CMD_WAIT_OK);
    }
    // The station's GPS block says time, at a position of its own, and the centre has read it.
    void set_gps(uint32_t time, double lat = 3012.5)
    {
        sim::InfoReply info;
        sim::GpsBlock gps;
        gps.latitude = lat;
        gps.longitude = 11423.5;
        gps.height = 42.0f;
        gps.flags = 1 | (8 << 3);
        gps.time = time;
        info.blocks[sim::kInfoTagGps] = gps.bytes();
        acq_sim.set_info(info);
        get_info(true);
    }
    std::vector<sim::Request> requests(int code) const { return st.inst.snapshot().requests_of(uint8_t(code)); }
    size_t count(int code) const { return requests(code).size(); }
    ~SipStation()
    {
        if (acq)
            acq->ClearDevCmds();
    }

    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    CDevPtr dev;
    std::shared_ptr<CGeoAcqSip> acq;
};

// Three such stations, named base_a to base_c, discovered and in one measurement.
struct ThreeStations {
    explicit ThreeStations(const std::string &base)
        : s{SipStation((base + "_a").c_str()), SipStation((base + "_b").c_str()), SipStation((base + "_c").c_str())}
    {
    }
    bool Found()
    {
        for (auto &st : s) {
            if (!st.found())
                return false;
            meas.AddGeoAcq(st.acq);
        }
        return true;
    }
    ~ThreeStations() { meas.ClearGeoAcqs(); }
    SipStation s[3];
    CGeoMeasSip meas;
};

// What the operator has of a run: the rows, each row's value and count, the common results, and the
// SRS the next save writes.
struct RunView {
    std::vector<std::string> rows;
    std::vector<std::pair<float, int>> values;
    std::vector<uint32_t> ground;
    std::vector<uint8_t> srs;
    bool operator==(const RunView &o) const
    {
        return rows == o.rows && values == o.values && ground == o.ground && srs == o.srs;
    }
};

inline RunView ViewOf(CGeoMeasSip &m)
{
    RunView v;
    CResult *res = m.GetResult();
    for (int ch = 0; ch < res->GetChNum(); ++ch) {
        const ResChInfo info = res->GetChInfo(ch);
        v.rows.push_back(std::to_string(info.idx_dev) + "/" + std::to_string(info.idx_dev_ch) + "@" +
                         std::to_string(info.m_pos));
        for (int h = 0; h < res->GetHarmNum(); ++h) {
            const ResItem it = res->GetResItem(ch, 0, h);
            v.values.emplace_back(it.stat[RES_APP].value, int(it.stat[RES_APP].count));
        }
    }
    for (int i = 0; i < m.GetGeoAcqCnt(); ++i) {
        const AcqCommRes c = m.CommResOf(*m.GetGeoAcq(i));
        v.ground.insert(v.ground.end(), c.words + ACQ_RES_GROUND_MASK, c.words + ACQ_RES_WORD_NUM);
    }
    if (FILE *f = std::tmpfile()) {
        if (m.SaveResToFile(f)) {
            std::rewind(f);
            int c;
            while ((c = std::fgetc(f)) != EOF)
                v.srs.push_back(uint8_t(c));
        }
        std::fclose(f);
    }
    return v;
}

}  // namespace sip_test
