#include "core/items/item_clx.h"

#include "core/clx_files.h"
#include "processing/coil_model.h"
#include "processing/proc_log.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using clx_test::File;
using clx_test::Rec;
using Z = std::complex<float>;

class ClxFile : public ::testing::Test {
protected:
    // Loads the bytes as a file of this name.
    bool Load(const std::string &bytes, const std::string &name = "T.CLB")
    {
        return item.Load(QString::fromStdString(tmp.write(name, bytes)));
    }
    std::complex<double> Cal(int c, int s, float f)
    {
        std::complex<double> z(-99.0, -99.0);
        EXPECT_TRUE(item.DoGetCalValue(c, s, f, &z)) << "c " << c << " s " << s << " f " << f;
        return z;
    }
    bool NoValue(int c, int s, float f)
    {
        const std::complex<double> untouched(-99.0, -99.0);
        std::complex<double> z = untouched;
        const bool got = item.DoGetCalValue(c, s, f, &z);
        return !got && z == untouched;
    }

    test_util::TempDir tmp{"clx"};
    CItemFileClx item;
};

TEST_F(ClxFile, InterpolatesAmplitudeAndUnwrappedPhase)
{
    const float p = 3.0f;
    ASSERT_TRUE(Load(File(false, {{3, 10.0f, {Z(2, 0), std::polar(1.0f, p)}},
                                  {3, 20.0f, {Z(0, 2), std::polar(1.0f, -p)}}}, 2)));
    EXPECT_FALSE(item.IsCoil());
    EXPECT_DOUBLE_EQ(item.GetScale(), 1.0);
    const std::complex<double> z = Cal(0, 2400, 15.0f);
    EXPECT_NEAR(std::abs(z), 2.0, 1e-5);
    EXPECT_NEAR(std::arg(z), M_PI / 4, 1e-5);
    // Across pi, not through 0.
    const std::complex<double> w = Cal(1, 2400, 15.0f);
    EXPECT_NEAR(std::fmod(std::arg(w) + 2 * M_PI, 2 * M_PI), 3.0 + (2 * M_PI - 6.0) / 2, 1e-5);
    EXPECT_NEAR(std::abs(w), 1.0, 1e-5);
}

TEST_F(ClxFile, ExtrapolatesFromTheNearestRecords)
{
    ASSERT_TRUE(Load(File(false, {{3, 100.0f, {Z(1, 0)}}, {3, 200.0f, {Z(2, 0)}}, {3, 10.0f, {Z(9, 0)}}})));
    EXPECT_NEAR(std::abs(Cal(0, -1, 300.0f)), 3.0, 1e-5);
    // Below every record the line from 10 to 100 Hz crosses zero: no value rather than a 0 to divide by.
    ASSERT_TRUE(Load(File(false, {{3, 10.0f, {Z(1, 0)}}, {3, 20.0f, {Z(3, 0)}}})));
    EXPECT_NEAR(std::abs(Cal(0, -1, 5.5f)), 0.1, 1e-5);
    EXPECT_TRUE(NoValue(0, -1, 5.0f));
    // One usable record answers everywhere with its own value.
    ASSERT_TRUE(Load(File(false, {{3, 10.0f, {Z(0, 2)}}, {3, 10.0f, {Z(5, 0)}}})));
    EXPECT_NEAR(std::abs(Cal(0, -1, 1000.0f) - std::complex<double>(0, 2)), 0.0, 1e-6);
}

TEST_F(ClxFile, BoxUsesTheRecordsOfTheRateClass)
{
    ASSERT_TRUE(Load(File(false, {{2, 1000.0f, {Z(5, 0)}}, {3, 1000.0f, {Z(1, 0)}},
                                  {3, 3000.0f, {Z(3, 0)}}, {2, 3000.0f, {Z(7, 0)}}})));
    EXPECT_NEAR(std::abs(Cal(0, 2400, 2000.0f)), 2.0, 1e-5);
    EXPECT_NEAR(std::abs(Cal(0, 24000, 2000.0f)), 6.0, 1e-5);
    // A rate of no class: all records, the first of equal frequencies.
    EXPECT_NEAR(std::abs(Cal(0, 1000, 2000.0f)), 4.0, 1e-5);
    EXPECT_TRUE(NoValue(0, 150, 2000.0f)); // the filter leaves none
}

TEST_F(ClxFile, CoilBelowSevenAndAHalfHertzUsesTheModel)
{
    // Records of the model A 10, LC 0.5, RC 2 below 35 Hz, of mixed classes, and a far one above.
    std::vector<Rec> recs;
    int mode = 2;
    for (float f : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f}) {
        const std::complex<double> m = ClxModelValue(10.0, 0.5, 2.0, f);
        recs.push_back({static_cast<int16_t>(mode++ % 4 + 2), f, {Z(float(m.real()), float(m.imag()))}});
    }
    recs.push_back({5, 100.0f, {Z(1, 0)}});
    ASSERT_TRUE(Load(File(true, recs), "Coil3.CLC"));
    EXPECT_TRUE(item.IsCoil());
    EXPECT_DOUBLE_EQ(item.GetScale(), -1000.0);
    const std::complex<double> at5 = Cal(0, 2400, 5.0f);
    EXPECT_NEAR(std::abs(at5 - ClxModelValue(10.0, 0.5, 2.0, 5.0f)), 0.0, 1e-3);
    // At 7.5 Hz the records of every class, whatever the rate: between 4 and 8 Hz.
    const std::complex<double> at4 = ClxModelValue(10.0, 0.5, 2.0, 4.0f);
    const std::complex<double> at8 = ClxModelValue(10.0, 0.5, 2.0, 8.0f);
    const double amp = std::abs(at4) + (7.5 - 4.0) * (std::abs(at8) - std::abs(at4)) / 4.0;
    EXPECT_NEAR(std::abs(Cal(0, 15, 7.5f)), amp, 1e-4);

    // The nominal coil type answers with its fixed response; other files with their records when
    // there is nothing below 35 Hz to fit.
    ASSERT_TRUE(Load(File(true, {{5, 40.0f, {Z(1, 0)}}, {5, 50.0f, {Z(1, 0)}}}),
                     std::string(CLX_NOMINAL_COIL_CODE) + "9.CLC"));
    EXPECT_NEAR(std::abs(Cal(0, -1, 5.0f) - ClxNominalValue(5.0, 1000.0)), 0.0, 1e-12);
    ASSERT_TRUE(Load(File(true, {{5, 40.0f, {Z(1, 0)}}, {5, 50.0f, {Z(1, 0)}}}), "Other.CLC"));
    EXPECT_NEAR(std::abs(Cal(0, -1, 5.0f)), 1.0, 1e-6);
}

// Below 7.5 Hz a coil answers from its model only where the model is a calibration: records that
// are no numbers stay out of the fit, and a model of amplitude 0, or one far off the records, is no
// value to divide by.
TEST_F(ClxFile, CoilModelAnswersOnlyWithAUsableValue)
{
    proc_test::start_log();
    test_util::LogCapture &log = test_util::LogCapture::get();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto model = [](float f) {
        const std::complex<double> m = ClxModelValue(10.0, 0.5, 2.0, f);
        return Z(float(m.real()), float(m.imag()));
    };
    std::vector<Rec> good;
    for (float f : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
        good.push_back({2, f, {model(f)}});
    good.push_back({2, 100.0f, {Z(1, 0)}});
    std::vector<Rec> nan_first = good;
    nan_first.insert(nan_first.begin(), {2, 3.0f, {Z(nan, 0)}});
    std::vector<Rec> nan_later = good;
    nan_later.insert(nan_later.begin() + 2, {2, 3.0f, {Z(0, nan)}});
    // A coil that reads 0 below 35 Hz, and records no model of this form comes near: amplitudes of
    // 1.2 to 4.9 whose best fit is off by 3.5 (RMS).
    std::vector<Rec> dead = {{2, 1.0f, {Z(0, 0)}}, {2, 4.0f, {Z(0, 0)}}, {2, 16.0f, {Z(0, 0)}}, {2, 100.0f, {Z(1, 0)}}};
    std::vector<Rec> scattered;
    const float amp[] = {4.9f, 1.2f, 4.4f, 4.6f, 2.4f, 3.3f};
    const float ph[] = {-2.5f, -2.3f, 0.7f, -2.2f, -1.6f, 1.0f};
    const float at[] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f};
    for (int k = 0; k < 6; ++k)
        scattered.push_back({2, at[k], {std::polar(amp[k], ph[k])}});
    scattered.push_back({2, 100.0f, {Z(1, 0)}});

    const struct {
        const char *what;
        std::vector<Rec> recs;
        bool model; // answers with the model of A 10, LC 0.5, RC 2 at 1 and 5 Hz; else no value
        const char *logged;
    } rows[] = {
        {"records of the model", good, true, nullptr},
        {"a record that is no number, first", nan_first, true, nullptr},
        {"a record that is no number, later", nan_later, true, nullptr},
        {"a dead coil", dead, false, "the coil model of channel 0 does not stand for its 3 records"},
        {"records no model comes near", scattered, false, "the coil model of channel 0 does not stand for its 6 records"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        log.clear();
        ASSERT_TRUE(Load(File(true, r.recs), "T.CLC"));
        for (float f : {5.0f, 1.0f}) {
            if (r.model)
                EXPECT_NEAR(std::abs(Cal(0, -1, f) - ClxModelValue(10.0, 0.5, 2.0, f)), 0.0, 1e-3) << f;
            else
                EXPECT_TRUE(NoValue(0, -1, f)) << f;
        }
        if (r.logged) {
            EXPECT_EQ(log.count(r.logged), 1u);
        }
        // At 7.5 Hz and above the records answer as before.
        EXPECT_GT(std::abs(Cal(0, -1, 20.0f)), 0.0);
    }
    std::array<double, 3> p;
    ASSERT_TRUE(Load(File(true, scattered), "T.CLC"));
    std::vector<double> fs(at, at + 6);
    std::vector<std::complex<double>> vs;
    for (const Rec &r : scattered) {
        if (r.freq < 35.0f)
            vs.emplace_back(r.ch[0]);
    }
    EXPECT_NEAR(ClxFitModel(fs, vs, &p[0], &p[1], &p[2]), 3.5, 0.05);

    // A model that holds is still 0 at 0 Hz, as is the nominal response: no value there.
    log.clear();
    ASSERT_TRUE(Load(File(true, good), "T.CLC"));
    EXPECT_TRUE(NoValue(0, -1, 0.0f));
    EXPECT_EQ(log.count("no value for channel 0 at 0 Hz (a model amplitude of 0"), 1u);

    ASSERT_TRUE(Load(File(true, {{5, 40.0f, {Z(1, 0)}}}), std::string(CLX_NOMINAL_COIL_CODE) + "9.CLC"));
    EXPECT_TRUE(NoValue(0, -1, 0.0f));
    EXPECT_GT(std::abs(Cal(0, -1, 1.0f)), 0.0);
}

TEST_F(ClxFile, RefusesWhatItCannotTakeWhole)
{
    const std::string good = File(false, {{3, 10.0f, {Z(1, 0)}}});
    ASSERT_TRUE(Load(good));
    EXPECT_EQ(item.GetRecords().size(), 1u);

    EXPECT_FALSE(Load(good.substr(0, CLX_HEADER_SIZE - 1)));
    EXPECT_TRUE(item.GetRecords().empty());
    EXPECT_EQ(item.GetHeader().NCHN, 0);

    for (int nchn : {-1, CLX_MAX_CHANNELS + 1}) {
        ASSERT_TRUE(Load(good));
        EXPECT_FALSE(Load(File(false, {{3, 10.0f, {Z(1, 0)}}}, nchn))) << nchn;
        EXPECT_TRUE(item.GetRecords().empty());
    }
    // Bytes after the last record, short of another: the file ends inside record 2.
    ASSERT_TRUE(Load(good));
    EXPECT_FALSE(Load(good + std::string(CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE - 1, '\x7f')));
    EXPECT_TRUE(item.GetRecords().empty());
    EXPECT_TRUE(item.GetRefusal().contains(QString::fromUtf8("第2个记录"))) << item.GetRefusal().toStdString();
    // With no channel each record is its 8 leading bytes; too many of them is no calibration.
    ClxFileHeader h = ClxMakeHeader(false, false);
    h.NCHN = 0;
    uint8_t head[CLX_HEADER_SIZE];
    ClxHeaderToBytes(h, head);
    const std::string zero(reinterpret_cast<char *>(head), CLX_HEADER_SIZE);
    EXPECT_FALSE(Load(zero + std::string(CLX_RECORD_HEAD_SIZE * (CLX_MAX_RECORDS + 1), '\0')));
    ASSERT_TRUE(Load(zero + std::string(CLX_RECORD_HEAD_SIZE * 3, '\0')));
    EXPECT_EQ(item.GetRecords().size(), 3u);
}

// Generated damage: files of 0, 1 and 5 channels cut at every byte, or followed by 1 byte to one
// byte short of another record. The file has no record count, so a cut between records is a whole
// file of fewer records and loads; every other length is refused with nothing held, the refusal
// naming the record the file ends inside (or the header it lacks).
TEST_F(ClxFile, AFileCutAtAnyByteOrLengthenedLoadsOnlyWhole)
{
    for (int nchn : {0, 1, 5}) {
        SCOPED_TRACE(std::to_string(nchn) + " channels");
        std::vector<Z> ch(static_cast<size_t>(nchn), Z(1, 0.5f));
        const std::string whole = File(true, {{3, 10.0f, ch}, {3, 100.0f, ch}, {3, 1000.0f, ch}}, nchn);
        const size_t rec = CLX_RECORD_HEAD_SIZE + CLX_CHANNEL_BLOCK_SIZE * static_cast<size_t>(nchn);
        ASSERT_EQ(whole.size(), CLX_HEADER_SIZE + 3 * rec);
        std::string junk;
        for (size_t i = 0; i < rec; ++i)
            junk += char(0x41 + i % 26);
        for (size_t len = 0; len < whole.size() + rec; ++len) {
            const std::string bytes = len <= whole.size() ? whole.substr(0, len) : whole + junk.substr(0, len - whole.size());
            const bool fits = len >= CLX_HEADER_SIZE && (len - CLX_HEADER_SIZE) % rec == 0;
            ASSERT_TRUE(Load(whole));
            if (fits) {
                EXPECT_TRUE(Load(bytes)) << len << " bytes";
                EXPECT_EQ(item.GetRecords().size(), (len - CLX_HEADER_SIZE) / rec) << len << " bytes";
                EXPECT_TRUE(item.GetRefusal().isEmpty());
                continue;
            }
            EXPECT_FALSE(Load(bytes)) << len << " bytes";
            EXPECT_FALSE(item.GetRefusal().isEmpty()) << len << " bytes";
            // An empty file never reaches the reader; the manager drops an item that did not load.
            if (len == 0)
                continue;
            EXPECT_TRUE(item.GetRecords().empty()) << len << " bytes";
            EXPECT_EQ(item.GetHeader().NCHN, 0) << len << " bytes";
            if (len >= CLX_HEADER_SIZE) {
                const QString at = QString::fromUtf8("第%1个记录").arg((len - CLX_HEADER_SIZE) / rec + 1);
                EXPECT_TRUE(item.GetRefusal().contains(at)) << len << " bytes: " << item.GetRefusal().toStdString();
            }
        }
    }
}

TEST_F(ClxFile, NoValueIsLoggedOncePerLoad)
{
    proc_test::start_log();
    test_util::LogCapture &log = test_util::LogCapture::get();
    const std::string one = File(false, {{3, 10.0f, {Z(1, 0)}}});
    const std::string header_only = File(false, {});
    const struct {
        const char *what;
        std::string bytes;
        int c;
        int s;
    } rows[] = {
        {"no channel", File(false, {{3, 10.0f, {}}}, 0), 0, -1},
        {"channel at NCHN", one, 1, -1},
        {"negative channel", one, -1, -1},
        {"empty filter", one, 0, 150},
        {"header only", header_only, 0, -1},
    };
    for (const auto &r : rows) {
        log.clear();
        ASSERT_TRUE(Load(r.bytes)) << r.what;
        EXPECT_TRUE(NoValue(r.c, r.s, 10.0f)) << r.what;
        EXPECT_TRUE(NoValue(r.c, r.s, 20.0f)) << r.what;
        EXPECT_EQ(log.count("calibration T.CLB: no value"), 1u) << r.what;
    }
}

TEST_F(ClxFile, SavesAndExportsText)
{
    ASSERT_TRUE(Load(File(false, {{3, 10.0f, {Z(1, 1), Z(-2, 0)}}, {2, 20000.0f, {Z(0, -1), Z(0, 0)}},
                                  {2, 100.0f, {Z(-1, -1), Z(0, 1)}}}, 2)));
    const QString saved = QString::fromStdString(tmp.path("S.CLB"));
    ASSERT_TRUE(item.DoSave(saved));
    std::ifstream a(tmp.path("T.CLB"), std::ios::binary), b(tmp.path("S.CLB"), std::ios::binary);
    std::stringstream sa, sb;
    sa << a.rdbuf();
    sb << b.rdbuf();
    EXPECT_EQ(sa.str(), sb.str());

    ASSERT_TRUE(item.ExportText(QString::fromStdString(tmp.path("T.txt"))));
    std::ifstream t(tmp.path("T.txt"), std::ios::binary);
    std::stringstream st;
    st << t.rdbuf();
    EXPECT_EQ(st.str(),
              "    FILE: T.CLB\r\n"
              "     UTC: 2024/03/05 06:07:08\r\n"
              "    SNUM: 0\r\n"
              "    NCHN: 2\r\n"
              "      HW: VEXA-PROS\r\n"
              "     VER: 2d9d8\r\n"
              "    LFRQ: 50\r\n"
              "    LPFR: 16\r\n"
              // Classes 5 and 4 hold no record; the 20 kHz record of class 2 is left out.
              " Mode      Freq    Amp1    Amp2        Ph1     Ph2      Err1   Err2\r\n"
              " Mode      Freq    Amp1    Amp2        Ph1     Ph2      Err1   Err2\r\n"
              " Mode      Freq    Amp1    Amp2        Ph1     Ph2      Err1   Err2\r\n"
              "    3        10  1.4142  2.0000      45.00  180.00    0.0100 0.0100\r\n"
              " Mode      Freq    Amp1    Amp2        Ph1     Ph2      Err1   Err2\r\n"
              "    2       100  1.4142  1.0000    -135.00   90.00    0.0100 0.0100\r\n");
}

TEST_F(ClxFile, CorrectionFactorsInvertTheScaledCalibration)
{
    ASSERT_TRUE(Load(File(true, {{3, 40.0f, {Z(2, 0)}}, {3, 80.0f, {Z(0, 4)}}}), "C.CLC"));
    // Rate 240, length 8: bins of 30 Hz; bin 2 is 60 Hz, amplitude 3 at 45 degrees, scaled by -1000.
    const std::complex<double> want = 1.0 / (std::polar(3.0, M_PI / 4) * -1000.0);
    EXPECT_EQ(item.GetCorrFactor(0, 240, 8, 0), 1.0);
    EXPECT_NEAR(std::abs(item.GetCorrFactor(0, 240, 8, 2) - want), 0.0, 1e-9);
    EXPECT_EQ(item.GetCorrFactor(1, 240, 8, 2), 1.0); // no such channel
    EXPECT_EQ(item.GetCorrFactor(0, 240, 8, 4), 1.0); // past the table
    std::complex<double> bins[4] = {1.0, 1.0, 1.0, 1.0};
    item.ApplyCorr(0, 240, 8, bins);
    EXPECT_NEAR(std::abs(bins[2] - want), 0.0, 1e-9);
    EXPECT_EQ(bins[0], 1.0);
}

} // namespace

TEST_F(ClxFile, AHeaderBeyondItsRecordsChannelsIsNeverWrittenOrReadPastThem)
{
    ASSERT_TRUE(Load(File(false, {{3, 10.0f, {Z(1, 0)}}, {3, 20.0f, {Z(3, 0)}}}, 1)));
    ClxFileHeader h = item.GetHeader();
    const QString path = QString::fromStdString(tmp.path("S.CLB"));
    // More channels than a file may hold (the reader refuses them) or fewer than none: not written.
    for (int16_t n : {int16_t(CLX_MAX_CHANNELS + 1), int16_t(1000), int16_t(-1)}) {
        h.NCHN = n;
        item.SetHeader(h);
        EXPECT_FALSE(item.DoSave(path)) << n;
        EXPECT_FALSE(QFileInfo::exists(path)) << n;
    }

    // Three channels over records of one: the records' missing channels are written as zeros and
    // give no value; channel 0 still interpolates.
    h.NCHN = 3;
    item.SetHeader(h);
    EXPECT_TRUE(NoValue(2, -1, 15.0f));
    EXPECT_NEAR(std::abs(Cal(0, -1, 15.0f)), 2.0, 1e-5);
    ClxRecord r;
    r.mode = 3;
    r.freq = 30.0f;
    r.carried = 0;
    r.ch.assign(3, {4.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    item.AddRecord(r);
    EXPECT_NEAR(std::abs(Cal(2, -1, 15.0f)), 4.0, 1e-5) << "only the record that carries the channel";
    ASSERT_TRUE(item.DoSave(path));
    CItemFileClx back;
    ASSERT_TRUE(back.Load(path));
    ASSERT_EQ(back.GetRecords().size(), 3u);
    EXPECT_EQ(back.GetRecords()[0].ch[2][0], 0.0f);
    EXPECT_EQ(back.GetRecords()[2].ch[2][0], 4.0f);
}
