/*
 * Checks the conversion of recorded SMT time series into spectra, block by block and harmonic by
 * harmonic. The tests write small recordings with known cosines into a temporary directory, run
 * CSipTs2Spect over them and compare amplitudes, phases, coherences and judgements with what the
 * cosines imply. Converted items lie in one flat list, all harmonics of block 0 first, so block b
 * and harmonic h are found at b * harmonics + h. Further tests cover damaged samples, input that
 * must be refused with a log entry, and the use of existing spectra for a channel whose recording
 * yields nothing.
 */
#include "processing/sip_ts2spect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "processing/result.h"
#include "processing/sip_prm.h"
#include "processing/sip_spect2res.h"
#include "processing/spect_algo.h"
#include "proc_log.h"
#include "test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The defaults match setup(): 15 Hz / 0.25 Hz is 60 samples per period, and two periods make a
// block of 120 rows. A file whose rate or base frequency differs from the converter's is refused,
// so both places have to change together.
struct SmtRecording {
    int rate = 15;
    float base = 0.25f;
    int harm = 3;
    float gain0 = 1.0f;
};

// A version-2 SMT file whose channel 1 holds sample(k) for row k; the other channels are 0.
void write_smt(const std::string &path, const SmtRecording &rec, int rows, const std::function<double(int)> &sample)
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.samplerate = rec.rate;
    m.base_freq = rec.base;
    m.harm_num = rec.harm;
    m.waveform = SIP_WAVE_SPREAD_SPECTRUM;
    SipPrmCh c;
    SipPubInitPrmCh(&c);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    const int32_t version = 2;
    fwrite("##", 1, 2, f);
    fwrite(&version, 4, 1, f);
    SipPubWritePrmMeas(f, &m);
    SipPubWritePrmCh(f, &c);
    // Only the first channel has an adjustable gain. The samples are stored as given, so a test
    // that sets a gain has to scale its samples itself.
    float gains[MAX_CH_NUM] = {rec.gain0, 1, 1, 1, 1, 1};
    fwrite(gains, sizeof(gains), 1, f);
    for (int k = 0; k < rows; ++k) {
        float row[MAX_CH_NUM] = {};
        row[0] = static_cast<float>(sample(k));
        fwrite(row, sizeof(row), 1, f);
    }
    fclose(f);
}

double cosine(int k, int bin, int n, double amp, double ph)
{
    return amp * std::cos(2.0 * kPi * bin * k / n + ph);
}

// 15 Hz, 0.25 Hz, spread spectrum, two periods per block (N = 120).
void setup(CSipTs2Spect *c, int harm = 3)
{
    c->SetParam(15, 0.25f, harm, SIP_WAVE_SPREAD_SPECTRUM);
    c->SetPeriodsPerBlock(2);
}

TEST(SipTs2Spect, BlockLayoutAndBins)
{
    CSipTs2Spect c;
    setup(&c, 16);
    EXPECT_EQ(c.GetPeriodLen(), 60);
    EXPECT_EQ(c.GetBlockLen(), 120);
    // A block holds two periods of the base frequency, so harmonic i + 1 completes 2 * (i + 1)
    // cycles in it.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.GetHarmBin(i), 2 * (i + 1)) << i;

    // 1000 rows: 8 blocks of 120, the last 40 rows unused (a change there changes nothing).
    test_util::TempDir dir("vexa_ts2spect");
    const SmtRecording rec{15, 0.25f, 16, 1.0f};
    write_smt(dir.dir() + "/a.SMT", rec, 1000, [](int k) { return cosine(k, 2, 120, 0.5, 0.0); });
    // Equal to the first file up to row 959 and constant 1.0 after it. As 8 * 120 = 960, exactly
    // the rows behind the last whole block differ.
    write_smt(dir.dir() + "/b.SMT", rec, 1000,
              [](int k) { return k < 960 ? cosine(k, 2, 120, 0.5, 0.0) : 1.0; });
    std::vector<SpectItem> a;
    std::vector<SpectItem> b;
    ASSERT_EQ(c.ConvertFile({dir.dir() + "/a.SMT", 0}, nullptr, &a), 8);
    ASSERT_EQ(c.ConvertFile({dir.dir() + "/b.SMT", 0}, nullptr, &b), 8);
    ASSERT_EQ(a.size(), 8u * 16u);
    for (size_t j = 0; j < a.size(); ++j) {
        EXPECT_EQ(a[j].cpx.re, b[j].cpx.re);
        EXPECT_EQ(a[j].cpx.im, b[j].cpx.im);
    }
}

TEST(SipTs2Spect, CosineAndIdenticalReference)
{
    test_util::TempDir dir("vexa_ts2spect");
    // Stored at half amplitude with a gain of 0.5: the converter works on the input volts.
    SmtRecording rec;
    // The converter divides by the gain: 0.5 stored / 0.5 gives the amplitude of 1.0 expected
    // below.
    rec.gain0 = 0.5f;
    const std::string sig = dir.dir() + "/sig.SMT";
    write_smt(sig, rec, 240, [](int k) { return 0.5 * cosine(k, 4, 120, 1.0, 0.7); });
    CSipTs2Spect c;
    setup(&c);
    ASSERT_TRUE(c.CheckFile(sig));

    std::vector<SpectItem> out;
    ASSERT_EQ(c.ConvertFile({sig, 0}, nullptr, &out), 2);
    for (int blk = 0; blk < 2; ++blk) {
        // Index 1 within a block is the second harmonic, bin 4, where the cosine lies. Index 0,
        // bin 2, has to stay empty.
        const SpectItem &h1 = out[static_cast<size_t>(blk * 3 + 1)];
        EXPECT_NEAR(h1.GetAmp(), 1.0, 1e-5);
        EXPECT_NEAR(h1.GetPh(), 0.7, 1e-5);
        EXPECT_NEAR(out[static_cast<size_t>(blk * 3)].GetAmp(), 0.0, 1e-5);
        EXPECT_TRUE(h1.m_valid);
        EXPECT_EQ(h1.judge, 0);
        EXPECT_EQ(h1.weight, 1.0f); // no reference: unrated
        EXPECT_EQ(h1.coh_ts, 0.0f);
    }

    // The signal itself as reference, and one wired the other way round: as coherent, its
    // correlation of -1 counts by its size, not at the weight curve's floor.
    c.SetScale(3.0);
    const std::string reversed = dir.dir() + "/rev.SMT";
    write_smt(reversed, rec, 240, [](int k) { return -0.5 * cosine(k, 4, 120, 1.0, 0.7); });
    const SipTsSource self{sig, 0};
    const SipTsSource rev{reversed, 0};
    for (const SipTsSource *ref : {&self, &rev}) {
        SCOPED_TRACE(ref->path);
        ASSERT_EQ(c.ConvertFile(self, ref, &out), 2);
        // Coherence and weight describe the whole block. The harmonics without a signal therefore
        // carry the same values as the one with it.
        for (const SpectItem &it : out) {
            EXPECT_NEAR(it.coh_ts, 1.0, 1e-5);
            EXPECT_NEAR(it.coh_sp, 1.0, 1e-5);
            EXPECT_NEAR(it.weight, 1.0, 1e-4);
        }
        EXPECT_NEAR(out[1].GetAmp(), 3.0, 1e-5);
    }
}

// A block holding a sample that is no number, or an infinite one, transforms into spectra that are
// no numbers: no measurement, so neither valid nor good, and left out of the stacking.
TEST(SipTs2Spect, BlocksWithSamplesThatAreNoNumbersAreNotValid)
{
    test_util::TempDir dir("vexa_ts2spect");
    const std::string ref = dir.dir() + "/ref.SMT";
    write_smt(ref, SmtRecording{}, 360, [](int k) { return cosine(k, 4, 120, 1.0, 0.0); });
    const SipTsSource r{ref, 0};
    const struct {
        const char *what;
        double sample;
    } rows[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"minus infinite", -std::numeric_limits<double>::infinity()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string sig = dir.dir() + "/sig.SMT";
        // Row 150 is 120 + 30. Blocks 0 and 2 do not contain it and must come out with their full
        // amplitude of 0.5.
        const double bad = row.sample;
        // Three blocks; sample 30 of block 1 is the damaged one.
        write_smt(sig, SmtRecording{}, 360, [bad](int k) { return k == 150 ? bad : cosine(k, 4, 120, 0.5, 0.0); });
        CSipTs2Spect c;
        setup(&c);
        // Runs without and with a reference, since both ways have to recognise the bad block. The
        // cast gives the null pointer the type of the other element, which the braced list needs.
        for (const SipTsSource *with : {static_cast<const SipTsSource *>(nullptr), &r}) {
            std::vector<SpectItem> out;
            ASSERT_EQ(c.ConvertFile({sig, 0}, with, &out), 3);
            for (int blk = 0; blk < 3; ++blk) {
                for (int h = 0; h < 3; ++h) {
                    const SpectItem &it = out[static_cast<size_t>(blk * 3 + h)];
                    EXPECT_EQ(it.m_valid, blk != 1) << blk << " " << h;
                    // The bad block still takes its place in the output, so the index of block 2
                    // does not move. It is marked twice, as not valid and with judge 1.
                    EXPECT_EQ(it.judge, blk == 1 ? 1 : 0) << blk << " " << h;
                }
                if (blk != 1) {
                    EXPECT_NEAR(out[static_cast<size_t>(blk * 3 + 1)].GetAmp(), 0.5, 1e-5);
                }
            }
        }
        CSpectArray stations;
        ASSERT_TRUE(c.ConvertStations({{sig, 0}}, &r, &stations));
        std::vector<SpectItem> u;
        SipComposeSpect(&stations, 0, 1, 1, &u);
        // Composing reads only valid items, so two of the three blocks are left.
        ASSERT_EQ(u.size(), 2u);
        EXPECT_NEAR(u[0].GetAmp(), 0.5, 1e-5);
        EXPECT_NEAR(u[1].GetAmp(), 0.5, 1e-5);
    }
}

// Rows of sip_ts2spect_check.py: block, the three harmonics, coh_ts, coh_sp, judge.
struct DftRow {
    int block;
    // Real and imaginary part of each harmonic, scaled to the amplitude of the tone. For block 0
    // the first pair is close to 0.8 * cos 0.3 = 0.764 and 0.8 * sin 0.3 = 0.236.
    double h[3][2];
    double coh_ts;
    double coh_sp;
    int judge;
};

TEST(SipTs2Spect, SpectraMatchIndependentDft)
{
    // Both tones of the reference lead the signal by 0.4 rad, so coh_ts is close to cos 0.4 =
    // 0.921, while coh_sp hardly feels the shift and stays near 1. Block 2 holds the outlier of
    // 1.5 at row 250, which lowers its coh_ts and sets its judge to 1.
    const DftRow rows[] = {
        {0, {{0.764817, 0.235030}, {0.000580, -0.000165}, {0.227095, -0.441057}}, 0.920741, 0.999778, 0},
        {1, {{0.764622, 0.235125}, {-0.005155, -0.000006}, {0.227094, -0.446467}}, 0.920175, 0.999608, 0},
        {2, {{0.779552, 0.211926}, {-0.014693, -0.020690}, {0.202479, -0.443108}}, 0.887129, 0.999261, 1},
    };
    test_util::TempDir dir("vexa_ts2spect");
    const std::string sig = dir.dir() + "/sig.SMT";
    const std::string ref = dir.dir() + "/ref.SMT";
    write_smt(sig, SmtRecording{}, 360, [](int k) {
        if (k == 250)
            return 1.5;
        // The last term spreads a weak disturbance over the spectrum, so the harmonic without a
        // tone is small but not zero.
        return cosine(k, 2, 120, 0.8, 0.3) + cosine(k, 6, 120, 0.5, -1.1) + 0.02 * std::sin(0.37 * k * k);
    });
    // The reference is longer: the signal's rows bound the blocks.
    write_smt(ref, SmtRecording{}, 400, [](int k) { return cosine(k, 2, 120, 1.0, 0.7) + cosine(k, 6, 120, 0.6, -0.7); });

    CSipTs2Spect c;
    setup(&c);
    std::vector<SpectItem> out;
    const SipTsSource r{ref, 0};
    ASSERT_EQ(c.ConvertFile({sig, 0}, &r, &out), 3);
    for (const DftRow &row : rows) {
        for (int i = 0; i < 3; ++i) {
            const SpectItem &it = out[static_cast<size_t>(row.block * 3 + i)];
            SCOPED_TRACE(testing::Message() << "block " << row.block << " harmonic " << i);
            EXPECT_NEAR(it.cpx.re, row.h[i][0], 2e-6);
            EXPECT_NEAR(it.cpx.im, row.h[i][1], 2e-6);
            EXPECT_NEAR(it.coh_ts, row.coh_ts, 1e-5);
            EXPECT_NEAR(it.coh_sp, row.coh_sp, 1e-5);
            // The weight comes from coh_ts. With coh_sp, which is near 1 in all three blocks, the
            // phase shift would not show in it.
            EXPECT_FLOAT_EQ(it.weight, SpectWeightOfCoh(it.coh_ts));
            EXPECT_EQ(it.judge, row.judge);
        }
    }
}

// A recording longer than one read: every block keeps its own rows and its reference's. Block k's
// cosine has the amplitude 0.5 + 0.0005 k, and its reference is shifted by 0.3 (k % 5), so
// coh_ts = |cos 0.3 (k % 5)|; one over-range row lies in a block of the second read.
TEST(SipTs2Spect, LongRecordingKeepsEachBlocksRows)
{
    constexpr int kN = 120;
    constexpr int kBlocks = 833;
    constexpr int kOverBlock = 500;
    test_util::TempDir dir("vexa_ts2spect");
    const std::string sig = dir.dir() + "/sig.SMT";
    const std::string ref = dir.dir() + "/ref.SMT";
    // 833 blocks and 50 spare rows make 100010 rows. k / kN is an integer division that gives the
    // block, so the amplitude stays constant within a block and tells it from the others: the step
    // of 0.0005 is 50 times the tolerance used below.
    write_smt(sig, SmtRecording{}, kBlocks * kN + 50, [](int k) {
        if (k == kOverBlock * kN + 17)
            return 1.25;
        return cosine(k, 4, kN, 0.5 + 0.0005 * (k / kN), 0.0);
    });
    // The phase shift repeats every five blocks, from 0 to 1.2 rad. Pairing a block with its
    // neighbour's reference would change coh_ts by at least 1 - cos 0.3, about 0.045, far beyond
    // the 1e-4 allowed.
    write_smt(ref, SmtRecording{}, (kBlocks + 3) * kN,
              [](int k) { return cosine(k, 4, kN, 1.0, 0.3 * (k / kN % 5)); });

    CSipTs2Spect c;
    setup(&c);
    std::vector<SpectItem> out;
    const SipTsSource r{ref, 0};
    ASSERT_EQ(c.ConvertFile({sig, 0}, &r, &out), kBlocks);
    for (int k = 0; k < kBlocks; ++k) {
        SCOPED_TRACE(k);
        const SpectItem &it = out[static_cast<size_t>(k * 3 + 1)];
        EXPECT_EQ(it.judge, k == kOverBlock ? 1 : 0);
        // The spike distorts the amplitude and the coherence of this block, so only its judge is
        // checked.
        if (k == kOverBlock)
            continue;
        EXPECT_NEAR(it.GetAmp(), 0.5 + 0.0005 * k, 1e-5);
        EXPECT_NEAR(it.coh_ts, std::fabs(std::cos(0.3 * (k % 5))), 1e-4);
    }
    // The same converter again: the same values from its kept buffers.
    std::vector<SpectItem> again;
    ASSERT_EQ(c.ConvertFile({sig, 0}, &r, &again), kBlocks);
    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_EQ(again[j].cpx.re, out[j].cpx.re) << j;
}

TEST(SipTs2Spect, RefusesWithoutStopping)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_ts2spect");
    const std::string good = dir.dir() + "/good.SMT";
    // Recorded with 16 harmonics like the converters below, so that each case fails for the reason
    // it names.
    write_smt(good, SmtRecording{15, 0.25f, 16, 1.0f}, 240, [](int k) { return cosine(k, 2, 120, 0.5, 0.0); });
    const std::string other_rate = dir.dir() + "/rate.SMT";
    write_smt(other_rate, SmtRecording{16, 0.25f, 16, 1.0f}, 240, [](int) { return 0.1; });
    const std::string junk = dir.dir() + "/junk.SMT";
    FILE *f = fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("no SMT file", f);
    fclose(f);

    struct Case {
        const char *what;
        int rate;
        float base;
        int waveform;
        std::string path;
    } cases[] = {
        {"pseudo-random orders 2^i run past the block", 15, 0.25f, SIP_WAVE_PSEUDO_RANDOM, good},
        {"double-frequency orders 9^i", 15, 0.25f, SIP_WAVE_DOUBLE_FREQ, good},
        {"waveform 7", 15, 0.25f, 7, good},
        {"no whole period: 15 Hz / 0.7 Hz", 15, 0.7f, SIP_WAVE_SPREAD_SPECTRUM, good},
        {"missing file", 15, 0.25f, SIP_WAVE_SPREAD_SPECTRUM, dir.dir() + "/none.SMT"},
        {"empty path", 15, 0.25f, SIP_WAVE_SPREAD_SPECTRUM, ""},
        {"not an SMT file", 15, 0.25f, SIP_WAVE_SPREAD_SPECTRUM, junk},
        {"sample rate differs", 15, 0.25f, SIP_WAVE_SPREAD_SPECTRUM, other_rate},
        {"base frequency differs", 15, 0.2501f, SIP_WAVE_SPREAD_SPECTRUM, good},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        CSipTs2Spect c;
        c.SetParam(cs.rate, cs.base, 16, cs.waveform);
        c.SetPeriodsPerBlock(2);
        // Cleared for each case, so that the entry counted at the end cannot come from an earlier
        // one.
        test_util::LogCapture::get().clear();
        EXPECT_FALSE(c.CheckFile(cs.path));
        // Starts with three items to show that a refused conversion empties the list and does not
        // leave old spectra behind.
        std::vector<SpectItem> out(3);
        EXPECT_EQ(c.ConvertFile({cs.path, 0}, nullptr, &out), -1);
        EXPECT_TRUE(out.empty());
        EXPECT_GE(proc_test::logged("refused") + proc_test::logged("could not be read"), 1u);
    }

    // The good file converts, and a mismatched reference or a channel outside the file is refused.
    CSipTs2Spect c;
    setup(&c, 16);
    std::vector<SpectItem> out;
    EXPECT_EQ(c.ConvertFile({good, 0}, nullptr, &out), 2);
    const SipTsSource bad_ref{other_rate, 0};
    EXPECT_EQ(c.ConvertFile({good, 0}, &bad_ref, &out), -1);
    // The rows have six channels, numbered from 0, so 6 is the first number outside.
    EXPECT_EQ(c.ConvertFile({good, 6}, nullptr, &out), -1);
    // An empty file is no error: no blocks.
    const std::string empty = dir.dir() + "/empty.SMT";
    write_smt(empty, SmtRecording{15, 0.25f, 16, 1.0f}, 0, [](int) { return 0.0; });
    // The result 0 means a readable file without a whole block, as opposed to -1 for a refused
    // one.
    EXPECT_EQ(c.ConvertFile({empty, 0}, nullptr, &out), 0);
}

TEST(SipTs2Spect, ConvertWithResultFallsBackToSourceSpectra)
{
    test_util::TempDir dir("vexa_ts2spect");
    const std::string d = dir.dir();
    write_smt(d + "/a.SMT", SmtRecording{}, 360, [](int k) { return cosine(k, 2, 120, 0.25, 0.0); });
    write_smt(d + "/b.SMT", SmtRecording{}, 100, [](int) { return 0.1; }); // shorter than one block
    write_smt(d + "/c.SMT", SmtRecording{}, 240, [](int k) { return cosine(k, 6, 120, 0.5, 0.0); });
    // One recording per channel, in channel order. Channel 3 gets a good recording on purpose, so
    // if it stays unconverted that is due to its type and not to its file.
    const std::vector<SipTsSource> list = {{d + "/a.SMT", 0}, {d + "/b.SMT", 0}, {d + "/c.SMT", 0}, {d + "/a.SMT", 0}};

    CResult res;
    res.Init(4, 1, 3);
    const int types[] = {SIP_CH_ELECTRIC, SIP_CH_ELECTRIC, SIP_CH_ELECTRIC, SIP_CH_CURRENT};
    // Channels 0 and 2 share device 4, which must appear just once among the converted devices.
    const int devs[] = {4, 7, 4, 9};
    for (int i = 0; i < 4; ++i) {
        ResChInfo info = res.GetChInfo(i);
        info.ch_type = types[i];
        info.idx_dev = devs[i];
        res.SetChInfo(i, info);
    }
    // The instrument's spectra: 5 stack blocks, a value per (channel, harmonic, block).
    CSpectArray src;
    ASSERT_TRUE(src.DoInit(4, 1, 3, 5, -1, 2));
    // The values differ by channel, harmonic and block, so a fallback copied from the wrong place
    // would be noticed. Block 3 has judge 1 to check that the judgement is copied too.
    for (int ch = 0; ch < 4; ++ch)
        for (int h = 0; h < 3; ++h)
            for (int b = 0; b < 5; ++b)
                src.DoSetSpectOf(ch, 0, h, b, complex_t{ch + 0.1 * h, 0.01 * b}, static_cast<u8>(b == 3));

    CSipTs2Spect c;
    setup(&c);
    CSpectArray out;
    ASSERT_TRUE(c.ConvertWithResult(list, nullptr, &res, &src, &out, true));
    EXPECT_EQ(c.GetConverted(), std::vector<int>{4});
    EXPECT_EQ(c.GetFailed(), std::vector<int>{7});

    // Channels 0 and 2 hold their 3 and 2 converted blocks; channel 1's fallback follows them.
    ASSERT_EQ(out.DoGetBuffCalNum(), 3 + 5);
    EXPECT_NEAR(out.DoGetItemOf(0, 0, 0, 2).GetAmp(), 0.25, 1e-5);
    EXPECT_NEAR(out.DoGetItemOf(2, 0, 2, 1).GetAmp(), 0.5, 1e-5);
    EXPECT_FALSE(out.DoIsValidOf(2, 0, 0, 2));
    // The failed channel stays empty where the others hold converted blocks, so its fallback
    // cannot be paired with them.
    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE(out.DoIsValidOf(1, 0, 0, b));
    for (int h = 0; h < 3; ++h) {
        for (int b = 0; b < 5; ++b) {
            const SpectItem want = src.DoGetItemOf(1, 0, h, b);
            // Source block b is found at 3 + b, behind the converted range.
            const SpectItem got = out.DoGetItemOf(1, 0, h, 3 + b);
            EXPECT_TRUE(got.m_valid);
            EXPECT_EQ(got.cpx.re, want.cpx.re);
            EXPECT_EQ(got.cpx.im, want.cpx.im);
            EXPECT_EQ(got.judge, want.judge);
        }
    }
    // The current channel is not converted.
    EXPECT_FALSE(out.DoIsValidOf(3, 0, 0, 0));

    // Too few recordings for the result: refused.
    CSpectArray out2;
    // One recording is given for a result with four channels.
    EXPECT_FALSE(c.ConvertWithResult({list[0]}, nullptr, &res, &src, &out2, false));
}

} // namespace
