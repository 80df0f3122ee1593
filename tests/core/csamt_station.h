// What the tests of the CSAMT objects share: a discovered simulated station that answers the CSAMT
// get-parameter code (80) with a parameter set of its own and keeps the body of a start (82) or a
// set (81) as the set it answers next, with a CDev whose method mask builds a real CSAMT acquisition object; and
// the requests it recorded. Header-only; tests with the global jobs
// (core_test::GlobalJobsEnv).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/acq/geo_acq_csamt.h"
#include "core/cmd_catalog.h"
#include "core/cmd_tx_get_info.h"
#include "core/global_jobs.h"
#include "core/live_acq_station.h"
#include "sim/sim_acq.h"
#include "sim/sim_survey.h"

namespace csamt_test {

// A discovered station of the CSAMT method, idle, holding params until a start brings others.
struct CsamtStation {
    explicit CsamtStation(const char *base, const sim::CsamtParams &params = sim::CsamtParams{})
        : st(base, core_test::live_ports()), acq_sim(st.inst)
    {
        sim::serve_csamt(acq_sim, params);
    }
    // Found by discovery, its boards and its CSAMT object built, its state read once.
    bool found()
    {
        if (!st.wait_found())
            return false;
        dev = std::make_shared<CDev>(nullptr, st.name);
        dev->BuildBoardsAndAcqs(3, 1u << GEO_CSAMT);
        dev->SetGeoType(GEO_CSAMT);
        acq = std::dynamic_pointer_cast<CGeoAcqCsamt>(dev->GetGeoAcq(GEO_CSAMT));
        get_info();
        return acq != nullptr;
    }
    // The main window's periodic "get info" brings the station's state; here the test asks.
    void get_info() { core_test::ask_info(dev); }
    std::vector<sim::Request> requests(int code) const { return core_test::requests_of(st, code); }
    size_t count(int code) const { return requests(code).size(); }
    ~CsamtStation()
    {
        if (acq)
            acq->ClearDevCmds();
    }

    core_test::DiscoveredStation st;
    sim::AcqStation acq_sim;
    CDevPtr dev;
    std::shared_ptr<CGeoAcqCsamt> acq;
};

}  // namespace csamt_test
