#include "processing/format_crs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "proc_log.h"
#include "test_format_file.h"
#include "test_util.h"

namespace {

using proc_test::Bytes;
using proc_test::MemFile;
using proc_test::pad;
using proc_test::written;

// Square wave (orders 1 and 3): entry 0 gives 100 and 300 Hz, entry 1 gives 250 Hz (750 Hz lies
// above half its 600 Hz rate), entry 2 gives 300 and 900 Hz.
CsamtPrmMeas meas()
{
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));
    strcpy(m.project_name, "csamt");
    strcpy(m.file_name, "c1");
    m.line_no = 1;
    m.line_dist = 5000.0f;
    m.a_pos = -1000.0f;
    m.b_pos = 1000.0f;
    m.mn = 20.0f;
    m.first_pole = 0.0f;
    m.start_time = 1699971200;
    m.harm_num = 2;
    m.waveform = 0;
    m.freq_table.freq_num = 3;
    m.freq_table.items[0] = {2400, 100.0f, 8, 16.0f};
    m.freq_table.items[1] = {600, 250.0f, 8, 16.0f};
    m.freq_table.items[2] = {4800, 300.0f, 8, 16.0f};
    return m;
}

std::vector<CsamtPrmCh> stations()
{
    std::vector<CsamtPrmCh> chs(2);
    for (CsamtPrmCh &c : chs)
        CsamtPubInitPrmCh(&c);
    chs[0].ch_type[0] = CSAMT_CH_E;
    strcpy(chs[0].cal_coil_name[0], "K3");
    chs[1].ch_type[2] = CSAMT_CH_E;
    strcpy(chs[1].cal_coil_name[2], "K9");
    chs[1].ch_type[3] = CSAMT_CH_H;
    strcpy(chs[1].coil_name[3], "K9");
    return chs;
}

// The E amplitude tells the items apart: 0.0005 + 0.001 x (1 + 2 freq + harm) V. As the CSAMT
// measurement stores a point, the six statistics carry one count; count 0 is an item never measured,
// whatever its fields hold.
ResItem item(int freq, int harm, int count)
{
    ResItem it;
    it.Init();
    it.stat[RES_E_AMP].value = 0.0005f + 0.001f * static_cast<float>(1 + 2 * freq + harm);
    it.stat[RES_E_PH].value = 0.5f;
    it.stat[RES_H_AMP].value = 0.002f;
    it.stat[RES_H_PH].value = -0.25f;
    it.stat[RES_APP].value = 123.4f;
    it.stat[RES_APP].err2 = 1.5f;
    it.stat[RES_APP_PH].value = 0.1f;
    it.stat[RES_APP_PH].err2 = 0.02f;
    for (int t = RES_E_AMP; t <= RES_H_PH; ++t)
        it.stat[t].count = count;
    return it;
}

// Channel 0: station 0 channel 0, every item valid but entry 1 (250 Hz), never measured. Channel 1:
// station 1 channel 2, entry 2 valid alone, the others from one block. Channel 2: nothing valid.
// Channel 3: a station the file has no block for.
void fill(CCsamtRes *r)
{
    r->Init(4, 3, 2);
    const int dev[] = {0, 1, 0, 5}, dev_ch[] = {0, 2, 1, 0}, site[] = {4, 6, 7, 8};
    for (int c = 0; c < 4; ++c) {
        ResChInfo info;
        info.idx_dev = dev[c];
        info.idx_dev_ch = dev_ch[c];
        info.site_no = site[c];
        r->SetChInfo(c, info);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j) {
                const bool valid = c == 3 || (c == 0 && i != 1) || (c == 1 && i == 2);
                r->SetResItem(c, i, j, item(i, j, valid ? 2 : c == 0 ? 0 : 1));
            }
    }
}

std::string crs_bytes()
{
    CCsamtRes r;
    fill(&r);
    const CsamtPrmMeas m = meas();
    const std::vector<CsamtPrmCh> chs = stations();
    return written([&](FILE *f) { EXPECT_TRUE(FormatCrsWrite(f, &r, &m, {&chs[0], &chs[1]})); });
}

// A row of a final item, or with one block "*" for the spreads, which rest on two.
std::string row(const char *freq, const char *e_amp, bool final = true)
{
    return pad(freq, 14) + pad(e_amp, 14) + pad("28.6", 14) + pad("2.000", 14) + pad("-14.3", 14) +
           pad("1.234E+02", 14) + pad(final ? "1.50E+00" : "*", 14) + pad("5.7", 14) +
           pad(final ? "1.15" : "*", 14) + "\n";
}

// Highest first; the two 300 Hz harmonics in table order (entry 0 harmonic 1, then entry 2).
std::string channel_block(int site, const char *pole, const char *coil, const std::string &rows)
{
    return "site no: " + std::to_string(site) + "\npole m position: " + pole + "\ncoil name: " + coil + "\n" +
           pad("freq(Hz)", 14) + pad("E(mV)", 14) + pad("E_Ph(°)", 14) + pad("H(mV)", 14) + pad("H_Ph(°)", 14) +
           pad("App(Ω·m)", 14) + pad("App_Std", 14) + pad("App_Ph(°)", 14) + pad("App_Ph_Std", 14) + "\n" + rows +
           "\n";
}

const char kHead[] = "file name: c1\n"
                     "project name: csamt\n"
                     "line no: 1\n"
                     "line distance from AB: 5000.000000\n"
                     "power A position: -1000.000000\n"
                     "power B position: 1000.000000\n"
                     "MN(m): 20.000000\n"
                     "first pole position: 0.000000\n"
                     "start time: 2023/11/14 22:13:20\n"
                     "harmonic number: 2\n"
                     "waveform: square wave\n"
                     "frequency number: 3\n"
                     "F1: samplerate=2400, frequncey=100.000000, cycle_num=8\n"
                     "F2: samplerate=600, frequncey=250.000000, cycle_num=8\n"
                     "F3: samplerate=4800, frequncey=300.000000, cycle_num=8\n"
                     "\n";

} // namespace

TEST(FormatCrs, RoundTripAndExportGolden)
{
    proc_test::start_log();
    test_util::TempDir dir("vexa_crs");
    const std::string path = dir.write("r.CRS", crs_bytes());
    CFormatCRS crs;
    EXPECT_EQ(crs.GetExtension(), "CRS");
    ASSERT_TRUE(crs.Open(path.c_str()));
    ASSERT_EQ(crs.GetPrmChs().size(), 2u);
    EXPECT_STREQ(crs.GetPrmChs()[1].coil_name[3], "K9");
    EXPECT_EQ(crs.GetResult().GetChNum(), 4);
    EXPECT_EQ(crs.GetPrmMeas().freq_table.freq_num, 3);
    EXPECT_EQ(written([&](FILE *f) { EXPECT_TRUE(crs.Write(f)); }), crs_bytes());

    // Channel 0 leaves out its 250 Hz entry, never measured; channel 1 has no spread but at 900 and
    // 300 Hz of entry 2; channel 2 has no final item.
    const std::string want =
        kHead +
        channel_block(5, "80.000000", "K3",
                      row("900.00", "6.500") + row("300.00", "2.500") + row("300.00", "5.500") + row("100.00", "1.500")) +
        channel_block(7, "120.000000", "K9",
                      row("900.00", "6.500") + row("300.00", "2.500", false) + row("300.00", "5.500") +
                          row("250.00", "3.500", false) + row("100.00", "1.500", false)) +
        channel_block(9, "160.000000", "",
                      row("900.00", "6.500") + row("300.00", "2.500") + row("300.00", "5.500") + row("250.00", "3.500") +
                          row("100.00", "1.500"));
    bool ok = false;
    const std::string text = proc_test::exported(crs, &ok);
    EXPECT_EQ(text, want);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text.find("1000.000 "), std::string::npos) << "no initial value of a statistic reads as data";
    ASSERT_TRUE(crs.ExportToFile(crs.GetExportPath(path).c_str()));
    EXPECT_EQ(test_util::TempDir::read(dir.path("r_CRS.txt")), want);
    EXPECT_FALSE(crs.ExportToFile("/dev/full"));
    EXPECT_FALSE(crs.Save("/dev/full/x.CRS"));
}

TEST(FormatCrs, SortedFrequencies)
{
    std::vector<CrsFreqEntry> f;
    FormatCrsSortedFreqs(meas(), false, &f);
    const int want[][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {2, 1}};
    ASSERT_EQ(f.size(), 5u);
    for (size_t k = 0; k < f.size(); ++k) {
        EXPECT_EQ(f[k].idx_freq, want[k][0]) << k;
        EXPECT_EQ(f[k].idx_harm, want[k][1]) << k;
    }
    // A waveform the system does not know has no valid harmonic.
    CsamtPrmMeas m = meas();
    m.waveform = 7;
    FormatCrsSortedFreqs(m, true, &f);
    EXPECT_TRUE(f.empty());
}

// What the station count of a file may do to the list, and a file naming waveform 7.
TEST(FormatCrs, StationCountsAndStrangeRecords)
{
    proc_test::start_log();
    const std::string good = crs_bytes();
    CCsamtRes res;
    CsamtPrmMeas m;
    memset(&m, 0, sizeof(m));

    // The count of the file differs from the list: refused unless resizing.
    {
        std::vector<CsamtPrmCh> chs(1);
        MemFile in(good);
        EXPECT_FALSE(FormatCrsRead(in.f, &res, &m, &chs, false));
        EXPECT_EQ(chs.size(), 1u);
    }
    // Count 0 reads when the result block does.
    {
        CCsamtRes empty;
        const CsamtPrmMeas pm = meas();
        const std::string zero = written([&](FILE *f) { FormatCrsWrite(f, &empty, &pm, {}); });
        std::vector<CsamtPrmCh> chs(3);
        MemFile in(zero);
        EXPECT_TRUE(FormatCrsRead(in.f, &res, &m, &chs, true));
        EXPECT_TRUE(chs.empty());
        EXPECT_EQ(res.GetChNum(), 0);
    }
    // A count the bytes left cannot hold is refused before the list changes.
    for (u32 count : {1000u, 0xFFFFFFFFu}) {
        std::string bytes = good;
        const std::string c = Bytes().u32(count).str();
        bytes.replace(4, 4, c);
        std::vector<CsamtPrmCh> chs(2);
        test_util::LogCapture::get().clear();
        MemFile in(bytes);
        EXPECT_FALSE(FormatCrsRead(in.f, &res, &m, &chs, true));
        EXPECT_EQ(chs.size(), 2u);
        EXPECT_EQ(proc_test::logged("CRS file refused: " + std::to_string(count) + " stations"), 1u);
    }
    // Another version, or a file cut inside a channel block.
    for (const std::string &bytes : {Bytes().s32(2).u32(0).str(), good.substr(0, 200)}) {
        std::vector<CsamtPrmCh> chs;
        MemFile in(bytes);
        EXPECT_FALSE(FormatCrsRead(in.f, &res, &m, &chs, true));
    }

    // Waveform 7: no harmonic is valid, so the channels list none, and nothing stops.
    CFormatCRS crs;
    {
        MemFile in(good);
        ASSERT_TRUE(crs.Read(in.f));
    }
    crs.GetPrmMeas().waveform = 7;
    crs.GetPrmMeas().harm_num = 0x7FFFFFFF;
    bool ok = false;
    const std::string text = proc_test::exported(crs, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(text.find("waveform: \n"), std::string::npos);
    EXPECT_EQ(test_util::count_of(text, "site no: "), 3u);
    EXPECT_EQ(text.find("\n300.00 "), std::string::npos);
    EXPECT_EQ(text.find("\n100.00 "), std::string::npos);
}
