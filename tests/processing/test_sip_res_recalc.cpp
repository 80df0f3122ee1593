/*
 * Checks the re-processor CSipResRecalc against results worked out independently from the same
 * spectra. fill() builds a synthetic SRS in memory, and saved_and_read() passes one through a file
 * when the stored version matters. A test attaches the SRS to a CSipResRecalc and calls Recalc or
 * RecalcGroups. expected() then repeats the arithmetic with the SipCompose and SipCal functions,
 * and expect_items() compares the two point by point. Results come out in site order while the SRS
 * keeps its own channel order, so the tests map one to the other through GetChOrder() or fixed
 * indexes.
 */
#include "processing/sip_res_recalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/algo.h"
#include "processing/format_srs.h"
#include "processing/sip_prm.h"
#include "processing/result.h"
#include "processing/sip_spect2res.h"
#include "processing/spect_algo.h"
#include "proc_log.h"
#include "test_util.h"

namespace {

// The default sites are deliberately out of order, so result channel and output position differ in
// every channel. fill() makes harm / 4 composed points by integer division: 8 harmonics give 2
// points and 2 harmonics give none.
struct SrsShape {
    std::vector<int> sites = {12, 10, 11};
    int layout = SIP_MID_GRADIENT;
    int waveform = SIP_WAVE_SPREAD_SPECTRUM;
    int harm = 8;   // per-harmonic points
    int blocks = 6; // stack blocks
    // Blocks count from 0, so -1 matches none and every block is judged 0.
    int bad_block = -1; // judged bad in channel 0
};

complex_t polar(double amp, double ph)
{
    return complex_t{amp * std::cos(ph), amp * std::sin(ph)};
}

// An SRS of one station: result channel c at site sites[c], M at 10 x site, MN 10 m; spectra that
// vary by channel, harmonic and block; A and B at -1000 and 1000 m.
void fill(CFormatSRS &srs, const SrsShape &s)
{
    // This helper returns void because the ASSERT macros below need it. Each one leaves only this
    // function when it fails.
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.layout_type = s.layout;
    m.waveform = s.waveform;
    m.harm_num = s.harm;
    m.mn = 10.0f;
    srs.SetPrmMeas(m);
    SipPrmCh st;
    SipPubInitPrmCh(&st);
    srs.m_vt_prm_dev = {st};
    srs.m_gps_lon = {0.0};
    srs.m_gps_lat = {0.0};
    srs.m_gps_alti = {0.0f};
    const int ch = static_cast<int>(s.sites.size());
    srs.m_res.Init(ch, 1, s.harm);
    srs.m_res_composed.Init(ch, 1, s.harm / 4);
    // All channels point at station record 0, the only one pushed above. The same info goes into
    // both results, so the composed and per-harmonic rows agree on site and position.
    for (int c = 0; c < ch; ++c) {
        ResChInfo info;
        info.idx_dev = 0;
        info.idx_dev_ch = c % MAX_CH_NUM;
        info.site_no = s.sites[static_cast<size_t>(c)];
        info.m_pos = 10.0f * info.site_no;
        info.mn = 10.0f;
        info.ch_type = SIP_CH_ELECTRIC;
        srs.m_res.SetChInfo(c, info);
        srs.m_res_composed.SetChInfo(c, info);
    }
    // Eight harmonics run from 0.25 to 2 Hz in steps of 0.25.
    for (int h = 0; h < s.harm; ++h)
        srs.m_res.SetFreq(0, h, 0.25f * (h + 1));
    for (int p = 0; p < s.harm / 4; ++p)
        srs.m_res_composed.SetFreq(0, p, CFormatSRS::GetComposedFreq(0.25f, p));
    srs.m_valid_sp.assign(static_cast<size_t>(ch), false);
    srs.m_sp_ac.assign(static_cast<size_t>(ch), 0.0f);
    srs.m_sp_dc.assign(static_cast<size_t>(ch), 0.0f);
    srs.m_valid_groud_r.assign(static_cast<size_t>(ch), false);
    srs.m_groud_r.assign(static_cast<size_t>(ch), 0.0f);

    CSpectArray volt, curr;
    ASSERT_TRUE(volt.DoInit(ch, 1, s.harm, s.blocks, -1, 2));
    ASSERT_TRUE(curr.DoInit(1, 1, s.harm, s.blocks, -1, 2));
    for (int b = 0; b < s.blocks; ++b) {
        for (int h = 0; h < s.harm; ++h) {
            // One current line serves every voltage channel. Its amplitude and phase drift with
            // the block, so dividing by the current matters in each block.
            curr.DoSetSpectOf(0, 0, h, b, polar(2.0 + 0.03 * b, 0.05 * h - 0.01 * b), 0);
            for (int c = 0; c < ch; ++c) {
                // The last factor scatters the blocks by up to 8 per cent, so that the errors are
                // not zero. For channel 1, harmonic 2, block 3 the amplitude is 1.2 x (1 + 0.02 x
                // (22 % 5)) = 1.248.
                const double amp = (1.0 + 0.1 * c + 0.05 * h) * (1.0 + 0.02 * ((b * 7 + c) % 5));
                // The judgement covers every harmonic of the bad block, but in channel 0 only,
                // which leaves the other channels as a control.
                const u8 judge = (c == 0 && b == s.bad_block) ? 2 : 0;
                volt.DoSetSpectOf(c, 0, h, b, polar(amp, -0.1 * h - 0.02 * c + 0.01 * b), judge);
            }
        }
    }
    srs.SetSpectCurr(curr);
    srs.SetSpectVolt(volt);
}

// Writes the SRS, with its version field set to version, and reads it back.
void saved_and_read(const SrsShape &s, int version, const std::string &path, CFormatSRS *out)
{
    CFormatSRS srs;
    fill(srs, s);
    ASSERT_TRUE(srs.Save(path.c_str()));
    // The version is the first four bytes of the file. Opening with r+b keeps the rest, so only
    // that number changes and the body stays as Save wrote it.
    FILE *f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const int32_t v = version;
    fwrite(&v, 4, 1, f);
    fclose(f);
    ASSERT_TRUE(out->Open(path.c_str()));
    ASSERT_EQ(out->GetVersion(), version);
}

// What the entry points give for channel ch of voltage array volt: every point, its relation with
// the next (the last with point 0).
std::vector<ResItem> expected(CSpectArray *volt, int ch, CSpectArray *curr, float k, const std::vector<float> &freqs,
                              int per)
{
    const int points = static_cast<int>(freqs.size());
    // The ratios of all points are kept because the second loop needs those of a neighbour, while
    // u and i serve one point at a time.
    std::vector<std::vector<SpectItem>> z(static_cast<size_t>(points));
    std::vector<ResItem> items(static_cast<size_t>(points));
    std::vector<SpectItem> u, i;
    for (int p = 0; p < points; ++p) {
        // Point p starts at harmonic p x per: with 4 harmonics to a point, point 1 starts at
        // harmonic 4. With per 1 a point is a single harmonic.
        SipComposeSpect(volt, ch, p * per, per, &u);
        SipComposeSpect(curr, 0, p * per, per, &i);
        SipComposeSpectRatio(volt, curr, ch, 0, p * per, per, &z[static_cast<size_t>(p)]);
        items[static_cast<size_t>(p)].Init();
        // The bad mark is taken from the voltage spectra alone; the current has no part in it.
        items[static_cast<size_t>(p)].bad = static_cast<u8>(SpectItemsGetJudge(u));
        SipCalResItem(k, u, i, z[static_cast<size_t>(p)], &items[static_cast<size_t>(p)]);
    }
    // This needs a pass of its own, since the relation of point p uses the ratio of point p + 1,
    // which the first loop has not yet made when it is at p.
    for (int p = 0; p < points; ++p) {
        const size_t q = static_cast<size_t>(p);
        // The later point comes first in both the frequency ratio and the arguments. The last
        // point is set against point 0, a ratio of 2 / 0.25 = 8 for the default harmonics; a lone
        // point would meet itself at ratio 1.
        if (p + 1 < points)
            SipCalResRelation(freqs[q + 1] / freqs[q], z[q + 1], z[q], &items[q]);
        else
            SipCalResRelation(freqs[q] / freqs[0], z[q], z[0], &items[q]);
    }
    return items;
}

void expect_items(CResult &out, int idx_out, const std::vector<ResItem> &want)
{
    // The sizes must agree before the loop, which indexes want by the output's harmonic number.
    ASSERT_EQ(out.GetHarmNum(), static_cast<int>(want.size()));
    for (int p = 0; p < out.GetHarmNum(); ++p) {
        const ResItem got = out.GetResItem(idx_out, 0, p);
        const ResItem &w = want[static_cast<size_t>(p)];
        EXPECT_EQ(got.bad, w.bad) << "point " << p;
        for (int t = 0; t < TYPE_CNT; ++t) {
            SCOPED_TRACE(testing::Message() << "channel " << idx_out << " point " << p << " stat " << t);
            EXPECT_FLOAT_EQ(got.stat[t].value, w.stat[t].value);
            EXPECT_FLOAT_EQ(got.stat[t].err, w.stat[t].err);
            EXPECT_EQ(got.stat[t].count, w.stat[t].count);
        }
    }
}

std::vector<float> freqs_of(CResult &res)
{
    std::vector<float> f;
    for (int p = 0; p < res.GetHarmNum(); ++p)
        f.push_back(res.GetFreq(0, p));
    return f;
}

// The factor for M at m_pos and N at m_pos + mn, between A and B at -1000 and 1000 m. fill() sets
// neither A nor B itself, so these numbers have to agree with what SipPubInitPrmMeas leaves in the
// parameters.
float k_mid(float m_pos, float mn)
{
    return algo_geo_k(-1000.0f, 0.0f, 1000.0f, 0.0f, m_pos, 0.0f, m_pos + mn, 0.0f);
}

TEST(SipResRecalc, RecomputesWhatTheEntryPointsGiveInSiteOrder)
{
    test_util::TempDir dir("vexa_recalc");
    CFormatSRS srs;
    saved_and_read(SrsShape{}, SRS_FILE_VER, dir.dir() + "/a.SRS", &srs);
    CSipResRecalc r;
    ASSERT_TRUE(r.Attach(&srs));
    EXPECT_TRUE(r.IsComposed());
    // 8 harmonics over 2 composed points.
    EXPECT_EQ(r.GetHarmPerPoint(), 4);
    ASSERT_EQ(r.GetChOrder(), (std::vector<int>{1, 2, 0}));

    for (bool composed : {false, true}) {
        SCOPED_TRACE(composed ? "composed" : "per harmonic");
        CResultSip out;
        ASSERT_TRUE(r.Recalc(composed, false, &out));
        ASSERT_EQ(out.GetChNum(), 3);
        // The frequencies must come from the result being recomputed: 8 rows per harmonic or 2
        // composed ones.
        CResultSip &src = composed ? srs.m_res_composed : srs.m_res;
        EXPECT_EQ(freqs_of(out), freqs_of(src));
        for (int k = 0; k < 3; ++k) {
            // Output channel k holds result channel c. The output is read with k, the SRS, its
            // spectra and GetK with c.
            const int c = r.GetChOrder()[static_cast<size_t>(k)];
            const ResChInfo info = out.GetChInfo(k);
            EXPECT_EQ(info.site_no, srs.m_res.GetChInfo(c).site_no);
            const float kk = k_mid(info.m_pos, 10.0f);
            EXPECT_FLOAT_EQ(r.GetK(c, 10.0f), kk);
            expect_items(out, k, expected(&srs.m_spect_volt, c, &srs.m_spect_curr, kk, freqs_of(src), composed ? 4 : 1));
            // The count is one per stack block. A composed point merges four harmonics and still
            // counts 6, not 24.
            EXPECT_EQ(out.GetResItem(k, 0, 0).stat[RES_APP].count, 6);
        }
    }

    // A square wave has no composed result to recompute.
    SrsShape square;
    square.waveform = SIP_WAVE_SQUARE;
    CFormatSRS sq;
    fill(sq, square);
    // The same re-processor is attached to a second SRS. fill() gives this one composed rows too,
    // so it is the waveform that makes the composed call fail.
    ASSERT_TRUE(r.Attach(&sq));
    CResultSip out;
    EXPECT_FALSE(r.Recalc(true, false, &out));
    EXPECT_TRUE(r.Recalc(false, false, &out));
}

TEST(SipResRecalc, SiteOrderPlacesRepeatsAtTheEnd)
{
    // The first channel of each site comes in ascending order of site, then the repeats. In the
    // second case sites 3, 4 and 5 first appear at channels 1, 3 and 0. The repeats, sorted by
    // site and then channel, are 4 (site 3), 2 and 5 (site 5), and they are appended backwards as
    // 5, 2, 4.
    struct Case {
        std::vector<int> sites;
        std::vector<int> order;
    } cases[] = {
        {{12, 10, 11}, {1, 2, 0}},
        {{5, 3, 5, 4, 3, 5}, {1, 3, 0, 5, 2, 4}}, // repeats 4, 2, 5 in reverse at the end
        {{7}, {0}},
    };
    for (const Case &cs : cases) {
        SrsShape s;
        s.sites = cs.sites;
        CFormatSRS srs;
        fill(srs, s);
        CSipResRecalc r;
        ASSERT_TRUE(r.Attach(&srs));
        EXPECT_EQ(r.GetChOrder(), cs.order);
    }
}

TEST(SipResRecalc, GroupsSumRunsOfConsecutiveSites)
{
    SrsShape s;
    // In site order these are channels 1, 0, 2, 3, 4. Site 4 is absent, which breaks the run
    // between 3 and 5.
    s.sites = {2, 1, 3, 5, 6};
    CFormatSRS srs;
    fill(srs, s);
    CSipResRecalc r;
    ASSERT_TRUE(r.Attach(&srs));
    CResultSip out;
    // Pairs starting one channel apart: (1 2), (2 3), (5 6); (3 5) is no run.
    ASSERT_TRUE(r.RecalcGroups(true, false, 2, 0.5f, &out));
    ASSERT_EQ(out.GetChNum(), 3);
    // Result channel indexes, not sites: channel 1 is site 1 and channel 0 is site 2. The first of
    // a pair gives the group its site number.
    const int pairs[3][2] = {{1, 0}, {0, 2}, {3, 4}};
    for (int g = 0; g < 3; ++g) {
        const ResChInfo info = out.GetChInfo(g);
        EXPECT_EQ(info.site_no, srs.m_res.GetChInfo(pairs[g][0]).site_no);
        // Two dipoles of 10 m end to end. For sites 1 and 2, M is at 10 m and N at 30 m, so the
        // factor below takes 20 m as well.
        EXPECT_FLOAT_EQ(info.mn, 20.0f);
        // The pair summed block by block, then the same entry points.
        CSpectArray sum;
        ASSERT_TRUE(sum.DoInit(1, 1, s.harm, s.blocks, -1, 2));
        for (int b = 0; b < s.blocks; ++b)
            for (int h = 0; h < s.harm; ++h) {
                // Voltages of adjoining dipoles add as complex numbers. Adding amplitudes would be
                // wrong, because the channels differ in phase.
                const complex_t a = srs.m_spect_volt.DoGetItemOf(pairs[g][0], 0, h, b).cpx;
                const complex_t c = srs.m_spect_volt.DoGetItemOf(pairs[g][1], 0, h, b).cpx;
                sum.DoSetSpectOf(0, 0, h, b, complex_t{a.re + c.re, a.im + c.im}, 0);
            }
        expect_items(out, g, expected(&sum, 0, &srs.m_spect_curr, k_mid(info.m_pos, 20.0f), freqs_of(srs.m_res_composed), 4));
    }

    // Groups two channels apart: (1 2) and (3 5) refused, then none left for a pair.
    ASSERT_TRUE(r.RecalcGroups(true, false, 2, 1.0f, &out));
    // The step is now a full group of two, so site 6 is left without a partner and only (1 2)
    // remains.
    EXPECT_EQ(out.GetChNum(), 1);
}

TEST(SipResRecalc, BadBlocksEndTheSeriesOnlyWhenRejected)
{
    SrsShape s;
    // Block 3 has good blocks on both sides, so ending the series there can be told from merely
    // skipping it.
    s.bad_block = 3;
    CFormatSRS srs;
    fill(srs, s);
    CSipResRecalc r;
    ASSERT_TRUE(r.Attach(&srs));
    CResultSip keep, reject;
    ASSERT_TRUE(r.Recalc(false, false, &keep));
    ASSERT_TRUE(r.Recalc(false, true, &reject));
    // Channel 0 is the last in site order.
    EXPECT_EQ(keep.GetResItem(2, 0, 0).stat[RES_E_AMP].count, 6);
    // The judgement that fill() gave the block shows up as the point's bad mark when the block is
    // kept.
    EXPECT_EQ(keep.GetResItem(2, 0, 0).bad, 2);
    // Blocks 0 to 2 remain. Dropping block 3 alone would leave 5.
    EXPECT_EQ(reject.GetResItem(2, 0, 0).stat[RES_E_AMP].count, 3);
    EXPECT_EQ(reject.GetResItem(2, 0, 0).bad, 0);
    // Output 0 is site 10, result channel 1, which has no bad block and keeps all six.
    EXPECT_EQ(reject.GetResItem(0, 0, 0).stat[RES_E_AMP].count, 6);
}

// The live processing gives a block its coherence pass could not rate weight 0, which leaves it out
// of the statistics; the re-processor must agree, not weigh it at the curve's floor of 2e-10 and let
// it into the spread and the count.
TEST(SipResRecalc, BlocksTheLiveProcessingCouldNotRateStayOut)
{
    SrsShape s;
    s.sites = {10};
    s.waveform = SIP_WAVE_SQUARE;
    s.harm = 2;
    CFormatSRS srs;
    fill(srs, s);
    // Five rated amplitudes of spread 0.0185 around 1 and, in block 2, an unrated one that makes the
    // spread over six 2.226.
    const float z[5] = {-1.5f, -0.5f, 0.0f, 0.5f, 1.5f};
    std::vector<float> amp;
    for (float v : z)
        amp.push_back(1.0f + 0.0185f * v);
    // The outlier goes in at index 2, which has to stay equal to unrated below. It also brings the
    // amplitudes up to the six blocks the loop reads.
    amp.insert(amp.begin() + 2, 6.97281f);
    const int unrated = 2;
    CSpectArray volt;
    ASSERT_TRUE(volt.DoInit(1, 1, s.harm, s.blocks, -1, 2));
    for (int b = 0; b < s.blocks; ++b) {
        for (int h = 0; h < s.harm; ++h) {
            SpectItem it;
            it.Init();
            it.cpx = polar(amp[static_cast<size_t>(b)], 0.1 * h + 0.01 * b);
            it.m_valid = true;
            // The rated blocks share one coherence, so they weigh alike and their spread stays at
            // 0.0185.
            it.coh_sp = b == unrated ? SPECT_COH_NOT_RATED : 0.95f;
            volt.DoSetItemOf(0, 0, h, b, it);
        }
    }
    srs.SetSpectVolt(volt);
    // This proves that the outlier would show: if it entered the statistics, the spread would be
    // some 120 times larger.
    EXPECT_NEAR(ResCalStat(amp, false, nullptr).err, 2.226, 1e-3);

    // The live processing: the weight pass, then the entry points.
    CSpectArray live;
    live = srs.m_spect_volt;
    // The block range includes its end, hence blocks - 1.
    SpectAlgoWeight(&live, 0, s.blocks - 1, SPECT_WEIGHT_COH_SP);
    const std::vector<ResItem> want = expected(&live, 0, &srs.m_spect_curr, k_mid(100.0f, 10.0f), freqs_of(srs.m_res), 1);
    // The reference itself is checked first, so that agreeing with it below means that block 2 was
    // really left out.
    for (const ResItem &w : want) {
        EXPECT_EQ(w.stat[RES_E_AMP].count, 5);
        EXPECT_NEAR(w.stat[RES_E_AMP].err, 0.0185, 1e-4);
    }

    CSipResRecalc r;
    ASSERT_TRUE(r.Attach(&srs));
    CResultSip out;
    ASSERT_TRUE(r.Recalc(false, false, &out));
    expect_items(out, 0, want);
}

// A channel whose M lies on A has a factor of 0 by the formula: its points carry no apparent
// resistivity (not one of 0), while the other channels are recomputed as ever.
TEST(SipResRecalc, AChannelWithoutAGeometricFactorHasNoResistivity)
{
    proc_test::start_log();
    SrsShape s;
    s.waveform = SIP_WAVE_SQUARE;
    CFormatSRS srs;
    fill(srs, s);
    ResChInfo info = srs.m_res.GetChInfo(2); // site 11, second in order
    // This puts M exactly on A, with N 10 m further on. It is done before Attach, so the
    // re-processor sees the moved channel from the start.
    info.m_pos = -1000.0f;
    srs.m_res.SetChInfo(2, info);
    CSipResRecalc r;
    ASSERT_TRUE(r.Attach(&srs));
    EXPECT_FALSE(algo_geo_k_usable(r.GetK(2, 10.0f)));
    CResultSip out;
    ASSERT_TRUE(r.Recalc(false, false, &out));
    // One message for the channel, although it has eight points without a factor.
    EXPECT_EQ(proc_test::logged("the electrodes of result channel 2 (site 11) give no geometric factor"), 1u);
    for (int p = 0; p < out.GetHarmNum(); ++p) {
        SCOPED_TRACE(p);
        const ResItem none = out.GetResItem(1, 0, p);
        // Only the resistivity needs the factor. The voltage amplitude and the phase do without it
        // and keep all six blocks.
        EXPECT_EQ(none.stat[RES_APP].count, 0);
        EXPECT_EQ(none.stat[RES_E_AMP].count, 6);
        EXPECT_EQ(none.stat[RES_APP_PH].count, 6);
        EXPECT_EQ(out.GetResItem(0, 0, p).stat[RES_APP].count, 6);
        EXPECT_GT(out.GetResItem(0, 0, p).stat[RES_APP].value, 0.0f);
    }
}

TEST(SipResRecalc, PoleThreeFilesOfVersionFourUseTheThreeElectrodeFactor)
{
    // The three-electrode factor needs both the sounding layout and version 4. Each of the other
    // rows changes one of the two and falls back to four electrodes.
    struct Case {
        int layout;
        int version;
        bool pole;
    } cases[] = {
        {SIP_POLE3_SOUNDING, 4, true},
        {SIP_POLE3_SOUNDING, 5, false},
        {SIP_MID_GRADIENT, 4, false},
    };
    test_util::TempDir dir("vexa_recalc");
    for (const Case &cs : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << cs.layout << " version " << cs.version);
        SrsShape s;
        s.layout = cs.layout;
        CFormatSRS srs;
        saved_and_read(s, cs.version, dir.dir() + "/p.SRS", &srs);
        CSipResRecalc r;
        ASSERT_TRUE(r.Attach(&srs));
        const float m = srs.m_res.GetChInfo(1).m_pos; // site 10, first in order
        // The pole factor takes A, M and N only; B does not enter.
        const float want = cs.pole ? algo_geo_k_pole(-1000.0f, 0.0f, m, 0.0f, m + 10.0f, 0.0f) : k_mid(m, 10.0f);
        // Guards the comparison: if both factors were equal at this site, the test could not tell
        // which one was used.
        EXPECT_NE(algo_geo_k_pole(-1000.0f, 0.0f, m, 0.0f, m + 10.0f, 0.0f), k_mid(m, 10.0f));
        CResultSip out;
        ASSERT_TRUE(r.Recalc(false, false, &out));
        expect_items(out, 0, expected(&srs.m_spect_volt, 1, &srs.m_spect_curr, want, freqs_of(srs.m_res), 1));
    }
}

TEST(SipResRecalc, FilesWhosePartsDisagreeAreRefused)
{
    proc_test::start_log();
    // Each case breaks one agreement in a fixture of 3 channels, 8 harmonics and 2 composed
    // points. In the last two, 3 composed points do not divide 8 and 12 points exceed the 8
    // harmonics of the spectra. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    struct Case {
        const char *what;
        void (*spoil)(CFormatSRS &);
    } cases[] = {
        {"fewer voltage lines than result channels",
         [](CFormatSRS &f) {
             // Two voltage lines for three result channels.
             CSpectArray v;
             ASSERT_TRUE(v.DoInit(2, 1, 8, 6, -1, 2));
             f.SetSpectVolt(v);
         }},
        {"a channel without a station record",
         [](CFormatSRS &f) {
             ResChInfo info = f.m_res.GetChInfo(2);
             // The only station record is number 0, so 1 points past the end.
             info.idx_dev = 1;
             f.m_res.SetChInfo(2, info);
         }},
        {"current spectra of other harmonics",
         [](CFormatSRS &f) {
             CSpectArray c;
             ASSERT_TRUE(c.DoInit(1, 1, 4, 6, -1, 2));
             f.SetSpectCurr(c);
         }},
        {"composed points that do not divide the harmonics", [](CFormatSRS &f) { f.m_res_composed.Init(3, 1, 3); }},
        {"more points than harmonics of spectra", [](CFormatSRS &f) { f.m_res.Init(3, 1, 12); }},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        CFormatSRS srs;
        fill(srs, SrsShape{});
        cs.spoil(srs);
        // The captured log is emptied for each case, since exactly one refusal is expected from
        // the Attach that follows.
        test_util::LogCapture::get().clear();
        CSipResRecalc r;
        EXPECT_FALSE(r.Attach(&srs));
        EXPECT_EQ(proc_test::logged("SRS re-processing refused"), 1u);
        CResultSip out;
        // After a refused Attach both kinds of recomputation must fail rather than work on the
        // rejected SRS.
        EXPECT_FALSE(r.Recalc(false, false, &out));
        EXPECT_FALSE(r.RecalcGroups(false, false, 2, 1.0f, &out));
    }
}

// The fuzz target's seed with spectra (SRS_FUZZ_SEED): this fixture with a repeated site, a run of
// consecutive sites and a bad block, so that the fuzzer reaches every path of the re-processor from
// its first run. It must recompute what the fixture gives; VEXA_WRITE_FUZZ_SEEDS=1 writes it anew
// after a change of the file's layout.
TEST(SipResRecalc, FuzzSeedReachesTheReprocessor)
{
    // Channel 1 is the first at site 1, channel 0 follows as site 2, and channel 2 repeats site 1
    // and goes last. Four harmonics make a single composed point.
    SrsShape s;
    s.sites = {2, 1, 1};
    s.harm = 4;
    s.blocks = 2;
    s.bad_block = 1;
    const char *write = getenv("VEXA_WRITE_FUZZ_SEEDS");
    // Only the exact value 1 rewrites the seed. The same run then opens the new file and tests it.
    if (write != nullptr && strcmp(write, "1") == 0) {
        CFormatSRS srs;
        fill(srs, s);
        ASSERT_TRUE(srs.Save(SRS_FUZZ_SEED));
    }
    CFormatSRS seed;
    ASSERT_TRUE(seed.Open(SRS_FUZZ_SEED)) << SRS_FUZZ_SEED;
    EXPECT_LE(seed.GetSize(), 8192); // small enough for the fuzzer's mutations to matter
    test_util::TempDir dir("vexa_recalc");
    CFormatSRS fixture;
    // The fixture is stamped with the seed's version, because the version can change which
    // geometric factor is used and the two must be treated alike.
    saved_and_read(s, seed.GetVersion(), dir.dir() + "/a.SRS", &fixture);

    CSipResRecalc from_seed, from_fixture;
    ASSERT_TRUE(from_seed.Attach(&seed));
    ASSERT_TRUE(from_fixture.Attach(&fixture));
    EXPECT_EQ(from_seed.GetChOrder(), (std::vector<int>{1, 0, 2}));
    // Pass 0 recomputes per harmonic and keeps bad blocks, pass 1 composes and rejects them, and
    // pass 2 sums pairs one channel apart. In pass 1 channel 0 still has block 0, so every count
    // stays above zero.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        CResultSip got, want;
        if (pass < 2) {
            ASSERT_TRUE(from_seed.Recalc(pass == 1, pass == 1, &got));
            ASSERT_TRUE(from_fixture.Recalc(pass == 1, pass == 1, &want));
        } else {
            ASSERT_TRUE(from_seed.RecalcGroups(true, false, 2, 0.5f, &got));
            ASSERT_TRUE(from_fixture.RecalcGroups(true, false, 2, 0.5f, &want));
        }
        // Without at least one channel the loops below would compare nothing and pass.
        ASSERT_GT(got.GetChNum(), 0);
        ASSERT_EQ(got.GetChNum(), want.GetChNum());
        ASSERT_EQ(got.GetHarmNum(), want.GetHarmNum());
        for (int c = 0; c < got.GetChNum(); ++c)
            for (int p = 0; p < got.GetHarmNum(); ++p) {
                const ResItem g = got.GetResItem(c, 0, p);
                const ResItem w = want.GetResItem(c, 0, p);
                EXPECT_GT(g.stat[RES_APP].count, 0) << c << " " << p;
                EXPECT_EQ(g.stat[RES_APP].count, w.stat[RES_APP].count) << c << " " << p;
                // Equality is exact here, unlike in expect_items(), since the same code runs on
                // what should be the same stored spectra.
                EXPECT_EQ(g.stat[RES_APP].value, w.stat[RES_APP].value) << c << " " << p;
            }
    }
}

} // namespace
