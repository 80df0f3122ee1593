// What the tests of the CSAMT parameter page and its models share: a CSAMT measurement over stations
// made offline (no network), their working layouts set by hand, and a station's GPS time. Header-only.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/acq/geo_acq_csamt.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/station/dev.h"
#include "foundation/byte_order.h"

namespace csamt_page_test {

struct Survey {
    // Stations named in order, all channels unused.
    explicit Survey(const std::vector<std::string> &names)
    {
        for (const std::string &n : names)
            Add(n);
    }
    ~Survey() { meas.ClearGeoAcqs(); }

    std::shared_ptr<CGeoAcqCsamt> Add(const std::string &name)
    {
        CDevPtr dev = std::make_shared<CDev>(nullptr, name);
        dev->BuildBoardsAndAcqs(3, 1u << GEO_CSAMT);
        devs.push_back(dev);
        auto acq = std::dynamic_pointer_cast<CGeoAcqCsamt>(dev->GetGeoAcq(GEO_CSAMT));
        CsamtPrmCh ch;
        CsamtPubInitPrmCh(&ch);
        acq->SetPrmCh(ch);
        meas.AddGeoAcq(acq);
        return acq;
    }
    std::shared_ptr<CGeoAcqCsamt> At(int i) const { return meas.GetGeoAcqCsamt(i); }

    // Channel c of station i := electric at that site computed with cal_coil, or magnetic with coil.
    void SetE(int i, int c, int16_t site, const char *cal_coil = "")
    {
        CsamtPrmCh ch = At(i)->GetPrmCh();
        ch.ch_type[c] = CSAMT_CH_E;
        ch.site_no[c] = site;
        snprintf(ch.cal_coil_name[c], CSAMT_COIL_NAME_SIZE, "%s", cal_coil);
        At(i)->SetPrmCh(ch);
    }
    void SetH(int i, int c, const char *coil)
    {
        CsamtPrmCh ch = At(i)->GetPrmCh();
        ch.ch_type[c] = CSAMT_CH_H;
        snprintf(ch.coil_name[c], CSAMT_COIL_NAME_SIZE, "%s", coil);
        At(i)->SetPrmCh(ch);
    }
    // Station i reports GPS time t (seconds since 1970, the instrument's clock).
    void SetGps(int i, uint32_t t)
    {
        DevGpsInfo g{};
        byte_order::put_le32(g.bytes + 21, t);
        devs.at(size_t(i))->m_info->SetGpsInfo(g);
    }

    std::vector<CDevPtr> devs;
    CGeoMeasCsamt meas;
};

} // namespace csamt_page_test
