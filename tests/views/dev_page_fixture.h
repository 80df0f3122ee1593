// What the device page tests share: a station whose boards and KEL objects are built from its two
// configuration masks, as a get-info reply builds them, with its GPS clock set as a reply would set
// it; the test record read or written under its object's lock; and the calibration frequencies
// found again from their float records. Header-only; the library is started on first use.
//
//   views_test::BuiltStation st(views_test::kBoard10k);   // AMT and MT objects on the 10 kHz board
//   page.SetGeoAcq(st.Kel(false));  st.SetGpsTime(t);
#pragma once

#include <memory>
#include <string>

#include "core/acq/geo_acq.h"
#include "core/fake_addr_dev.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "core/station/dev_info.h"
#include "core/station/acq_ch_prm.h"
#include "foundation/byte_order.h"
#include "views/wdt_geo.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace views_test {

constexpr uint32_t kBoard1k = 1u << BOARD_TYPE_AD1282;
constexpr uint32_t kBoard10k = 1u << BOARD_TYPE_AK5576;
constexpr uint32_t kKelMethods = (1u << GEO_AMT) | (1u << GEO_MT);

struct BuiltStation {
    explicit BuiltStation(uint32_t board_mask)
    {
        core_test::start_library();
        static int n = 0;
        dev = std::make_shared<CDev>(nullptr, "page-st-" + std::to_string(++n));
        dev->BuildBoardsAndAcqs(board_mask, kKelMethods);
    }
    // AMT prefers the 10 kHz board only; MT the 1 kHz board, then the 10 kHz one.
    CGeoAcqPtr Kel(bool amt) const { return dev->GetGeoAcq(amt ? GEO_AMT : GEO_MT); }
    void SetGpsTime(uint32_t t)
    {
        DevGpsInfo gps{};
        byte_order::put_le32(gps.bytes + 21, t);
        dev->m_info->SetGpsInfo(gps);
    }

    std::shared_ptr<CDev> dev;
};

// The record as a test writes or reads it, under the object's lock.
template <typename F>
void WithPrm(const CGeoAcqPtr &acq, F f)
{
    acq->Lock();
    f(acq->GetTestPrm());
    acq->Unlock();
}

// Every item of the page's calibration-frequency combo is chosen again from its float record (which
// no longer reads as the item's text), and a save writes the same float back.
inline void ExpectCalFreqsFoundAgain(CWdtGeo &page, QComboBox *freq, const CGeoAcqPtr &acq)
{
    ASSERT_GT(freq->count(), 1);
    for (int i = 0; i < freq->count(); ++i) {
        const QString item = freq->itemText(i);
        freq->setCurrentIndex(i == 0 ? 1 : 0);
        WithPrm(acq, [&](AcqChPrm *r) { r->cal_freq = item.toFloat(); });
        page.UpdateParam(false);
        EXPECT_EQ(freq->currentText(), item);
        page.UpdateParam(true);
        WithPrm(acq, [&](AcqChPrm *r) { EXPECT_EQ(r->cal_freq, item.toFloat()) << item.toStdString(); });
    }
}

}  // namespace views_test
