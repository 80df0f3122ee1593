// The SRS result file saved to a path: read back whole, and the two ways a save fails.
#include "core/meas/sip_res_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/dev.h"
#include "test_util.h"

namespace {

TEST(SipResSave, SavedFileReadsBackAndFailuresAreToldApart)
{
    test_util::TempDir dir("vexa_sip_save");
    CGeoMeasSip meas;
    const std::string path = dir.path("a.SRS");
    // No station, or a station without an electric channel: a file no reader would take again is
    // not written, and what held the name stays.
    dir.write("a.SRS", "old");
    EXPECT_EQ(SipSaveResToPath(&meas, path), SIP_SAVE_NO_RESULT);
    EXPECT_EQ(test_util::TempDir::read(path), "old");

    auto dev = std::make_shared<CDev>(nullptr, "sta");
    auto acq = std::make_shared<CGeoAcqSip>(dev.get());
    SipPrmCh rec = acq->GetParamDev();
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        rec.ch_type[i] = i == 3 ? SIP_CH_CURRENT : SIP_CH_NONE;
        rec.site_no[i] = int16_t(i);
    }
    acq->SetParamDev(rec);
    meas.AddGeoAcq(acq);
    SipPrmMeas *prm = meas.GetParamMeasSip();
    prm->waveform = SIP_WAVE_SQUARE;
    prm->harm_num = 3;
    std::snprintf(prm->project_name, sizeof prm->project_name, "%s", "line7");
    meas.ApplyParamToAll();
    EXPECT_FALSE(meas.HasSrsResult());
    EXPECT_EQ(SipSaveResToPath(&meas, path), SIP_SAVE_NO_RESULT);
    EXPECT_EQ(test_util::TempDir::read(path), "old");

    for (int i = 0; i < MAX_CH_NUM; ++i)
        rec.ch_type[i] = i < 2 ? SIP_CH_ELECTRIC : SIP_CH_NONE;
    acq->SetParamDev(rec);
    meas.ApplyParamToAll();
    EXPECT_TRUE(meas.HasSrsResult());

    ASSERT_EQ(SipSaveResToPath(&meas, path), SIP_SAVE_OK);
    CFormatSRS back;
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(back.Read(f));
    std::fclose(f);
    EXPECT_STREQ(back.m_prm_meas.project_name, "line7");
    EXPECT_EQ(back.m_prm_meas.harm_num, 3);

    EXPECT_EQ(SipSaveResToPath(&meas, "/dev/full"), SIP_SAVE_WRITE_FAILED);
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device must never be replaced";
    EXPECT_EQ(SipSaveResToPath(&meas, dir.path("no/such/folder/b.SRS")), SIP_SAVE_OPEN_FAILED);
    EXPECT_EQ(SipSaveResToPath(&meas, ""), SIP_SAVE_OPEN_FAILED);
}

} // namespace
