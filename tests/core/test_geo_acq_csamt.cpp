// The CSAMT acquisition object: its layouts and block from construction on, the request it encodes
// for a start, the get-parameter reply it takes or refuses whole, and both end to end with a
// discovered simulated station.
#include "core/acq/geo_acq_csamt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/csamt_prm_codec.h"
#include "link/tlv.h"
#include "csamt_station.h"
#include "live_acq_station.h"
#include "wall_clock.h"
#include "test_util.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

// A station (not on any network) whose method mask builds the CSAMT object.
struct Obj {
    explicit Obj(const std::string &name) : dev(std::make_shared<CDev>(nullptr, name))
    {
        dev->BuildBoardsAndAcqs(3, 1u << GEO_CSAMT);
        acq = std::dynamic_pointer_cast<CGeoAcqCsamt>(dev->GetGeoAcq(GEO_CSAMT));
        EXPECT_NE(acq, nullptr);
    }
    CDevPtr dev;
    std::shared_ptr<CGeoAcqCsamt> acq;
};

// A command record holding the parameters, as the frame reader hands a reply on.
struct Body {
    explicit Body(const std::vector<sim::Tlv> &params) : c(cmd_new(nullptr, CMD_CODE_CSAMT_GET_PARAM, 1, 0))
    {
        c->tlvp = tlvp_new();
        const std::vector<uint8_t> bytes = sim::tlv_encode(params);
        EXPECT_EQ(tlvp_parse(c->tlvp, bytes.data(), uint32_t(bytes.size())), 0);
    }
    Body() : c(cmd_new(nullptr, CMD_CODE_CSAMT_START, 1, 0)) { c->tlvp = tlvp_new(); }
    ~Body() { cmd_free(c); }
    Body(const Body &) = delete;
    Body &operator=(const Body &) = delete;
    cmd_t *c;
};

bool same(const CsamtPrmMeas &a, const CsamtPrmMeas &b) { return memcmp(&a, &b, sizeof a) == 0; }
bool same(const CsamtPrmCh &a, const CsamtPrmCh &b) { return memcmp(&a, &b, sizeof a) == 0; }

std::vector<uint8_t> bytes_of(const cmd_t *c, uint8_t tag)
{
    const uint8_t *p = nullptr;
    const uint32_t n = cmd_get_bytes_ref(c, tag, &p);
    return std::vector<uint8_t>(p, p + n);
}

// The forms of a get-parameter reply the object refuses, with the field its log line names and the
// name of the fuzz target's seed that holds it.
struct Refused {
    const char *what;
    const char *field;
    const char *seed;
    std::function<void(sim::CsamtParams &)> spoil;
};
const std::vector<Refused> &refused_forms()
{
    static const std::vector<Refused> rows = {
        {"129 entries", "freq_num", "csamt_80_freq_129",
         [](sim::CsamtParams &p) {
             p.freq_num = 129;
             p.entries.assign(129, {2400, 16.0f, 8, 16.0f});
         }},
        {"-1 entries", "freq_num", "csamt_80_freq_neg",
         [](sim::CsamtParams &p) {
             p.freq_num = -1;
             p.entries.clear();
         }},
        {"waveform 4", "waveform", "csamt_80_waveform_4", [](sim::CsamtParams &p) { p.waveform = 4; }},
        {"harm_num -1", "harm_num", "csamt_80_harm_neg", [](sim::CsamtParams &p) { p.harm_num = -1; }},
        {"harm_num over the maximum", "harm_num", "csamt_80_harm_over",
         [](sim::CsamtParams &p) { p.harm_num = CSAMT_MAX_HARM + 1; }},
        {"no tag 40", "project_name", "csamt_80_no_project", [](sim::CsamtParams &p) { p.send_project = false; }},
        {"no tag 48", "file_name", "csamt_80_no_file", [](sim::CsamtParams &p) { p.send_file = false; }},
        {"7 E channels", "channel layout", "csamt_80_e_7",
         [](sim::CsamtParams &p) {
             p.e.clear();
             for (uint8_t i = 0; i < 7; ++i)
                 p.e.push_back({uint8_t(i % 6), i, "H1"});
         }},
        {"index 6", "channel layout", "csamt_80_index_6", [](sim::CsamtParams &p) { p.h = {{6, "H1"}}; }},
        {"9-byte compute coil", "cal_coil_name", "csamt_80_cal_coil_9",
         [](sim::CsamtParams &p) { p.e[1].cal_coil = "ABCDEFGHI"; }},
        {"9-byte coil", "coil_name", "csamt_80_coil_9", [](sim::CsamtParams &p) { p.h[0].coil = "ABCDEFGHI"; }},
    };
    return rows;
}

} // namespace

TEST(GeoAcqCsamt, NewObjectRecordsOnChannelsThreeAndFourWithTheDefaultBlock)
{
    Obj o("csamt-new");
    const CsamtPrmCh ch = o.acq->GetPrmCh();
    EXPECT_TRUE(same(ch, o.acq->GetPrmChSent()));
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        EXPECT_EQ(ch.ch_type[i], i == 3 || i == 4 ? CSAMT_CH_E : CSAMT_CH_NONE) << i;
        EXPECT_EQ(ch.site_no[i], 0);
        EXPECT_STREQ(ch.coil_name[i], "");
        EXPECT_STREQ(ch.cal_coil_name[i], "");
    }
    // A measurement that loads the block before any reply gets the defaults.
    const CsamtPrmMeas m = o.acq->GetParamMeas();
    EXPECT_STREQ(m.project_name, "aaa");
    EXPECT_EQ(m.harm_num, 2);
    EXPECT_EQ(m.freq_table.freq_num, 0);
    EXPECT_EQ(o.acq->GetAcqBoards(), (std::vector<AcqBoard>{{BOARD_TYPE_AK5576, 0}, {BOARD_TYPE_AD1282, 2}}));
    EXPECT_EQ(o.acq->GetCmdCodeGetParam(), 80);
    EXPECT_EQ(o.acq->GetCmdCodeSetParam(), 81);
    EXPECT_EQ(o.acq->GetCmdCodeStart(), 82);
}

TEST(GeoAcqCsamt, ReplyGivesBlockBothLayoutsAndTheSpectShape)
{
    Obj o("csamt-reply");
    const sim::CsamtParams p;
    Body reply(p.tlvs());
    EXPECT_EQ(o.acq->DecodeParamChecked(reply.c), 0);
    EXPECT_TRUE(o.acq->IsParamKnown());

    const CsamtPrmMeas m = o.acq->GetParamMeas();
    EXPECT_STREQ(m.project_name, "P7");
    EXPECT_STREQ(m.file_name, "F7");
    EXPECT_EQ(m.line_no, 12);
    EXPECT_FLOAT_EQ(m.line_dist, 4500.0f);
    EXPECT_FLOAT_EQ(m.first_pole, 50.0f);
    EXPECT_EQ(m.harm_num, 3);
    EXPECT_EQ(m.waveform, 1);
    ASSERT_EQ(m.freq_table.freq_num, 2);
    EXPECT_FLOAT_EQ(m.freq_table.items[1].frequency, 1024.0f);
    EXPECT_EQ(m.freq_table.items[1].cycle_num, 64);

    const CsamtPrmCh ch = o.acq->GetPrmCh();
    EXPECT_TRUE(same(ch, o.acq->GetPrmChSent()));
    const int types[MAX_CH_NUM] = {1, 0, 1, 0, 0, 2};
    for (int i = 0; i < MAX_CH_NUM; ++i)
        EXPECT_EQ(ch.ch_type[i], types[i]) << i;
    EXPECT_EQ(ch.site_no[0], 7);
    EXPECT_EQ(ch.site_no[2], 8);
    EXPECT_STREQ(ch.cal_coil_name[2], "H1");
    EXPECT_STREQ(ch.coil_name[5], "H1");

    CSpectArray &spect = o.acq->GetSpectArray();
    EXPECT_TRUE(spect.DoIsSameSize(MAX_CH_NUM, 2, 3));
    EXPECT_EQ(spect.DoGetChValidNum(), 3) << "the unused channels 1, 3 and 4 are masked out";
}

TEST(GeoAcqCsamt, StartCarriesTheEditedLayoutOnceApplied)
{
    Obj o("csamt-edit");
    CsamtPrmCh edit;
    CsamtPubInitPrmCh(&edit);
    edit.ch_type[0] = CSAMT_CH_H;
    strcpy(edit.coil_name[0], "K1");
    edit.ch_type[3] = CSAMT_CH_E;
    edit.site_no[3] = 4;
    strcpy(edit.cal_coil_name[3], "K1");
    o.acq->SetPrmCh(edit);

    {
        Body before;
        o.acq->EncodeParam(before.c);
        EXPECT_EQ(bytes_of(before.c, CSAMT_TAG_E_IDX), (std::vector<uint8_t>{3, 4})) << "the sent layout until a start";
        EXPECT_EQ(cmd_get_u8(before.c, CSAMT_TAG_H_NUM, 9), 0);
    }
    o.acq->ApplyParamDev();
    EXPECT_TRUE(same(o.acq->GetPrmChSent(), edit));
    Body req;
    o.acq->EncodeParam(req.c);
    EXPECT_EQ(cmd_get_u8(req.c, CSAMT_TAG_E_NUM, 0), 1);
    EXPECT_EQ(bytes_of(req.c, CSAMT_TAG_E_IDX), (std::vector<uint8_t>{3}));
    EXPECT_EQ(bytes_of(req.c, CSAMT_TAG_E_SITE_NO), (std::vector<uint8_t>{4, 0}));
    EXPECT_EQ(bytes_of(req.c, CSAMT_TAG_E_NAMES), (std::vector<uint8_t>{'K', '1', 0}));
    EXPECT_EQ(bytes_of(req.c, CSAMT_TAG_H_IDX), (std::vector<uint8_t>{0}));
    EXPECT_EQ(bytes_of(req.c, CSAMT_TAG_H_NAMES), (std::vector<uint8_t>{'K', '1', 0}));
    EXPECT_TRUE(cmd_param_contain(req.c, CSAMT_TAG_PROJECT_NAME));

    // The block a measurement hands on shapes the array over the sent layout's used channels.
    CsamtPrmMeas m = o.acq->GetParamMeas();
    m.harm_num = 4;
    m.freq_table.freq_num = 3;
    o.acq->SetParamMeas(&m);
    EXPECT_TRUE(o.acq->GetSpectArray().DoIsSameSize(MAX_CH_NUM, 3, 4));
    EXPECT_EQ(o.acq->GetSpectArray().DoGetChValidNum(), 2);
    EXPECT_TRUE(same(o.acq->GetParamMeas(), m));
}

// The largest block and layout go out and come back unchanged.
TEST(GeoAcqCsamt, FullTableAndEightByteNamesRoundTrip)
{
    Obj from("csamt-rt-a"), to("csamt-rt-b");
    CsamtPrmMeas m = from.acq->GetParamMeas();
    memset(m.project_name, 'p', CSAMT_PRM_TEXT_SIZE - 1);
    m.harm_num = CSAMT_MAX_HARM;
    m.waveform = 3;
    m.freq_table.freq_num = CSAMT_MAX_FREQ_NUM;
    for (int i = 0; i < CSAMT_MAX_FREQ_NUM; ++i)
        m.freq_table.items[i] = {2400 + i, 0.5f + float(i), 8 + i, 16.0f + float(i) / 4};
    CsamtPrmCh ch;
    CsamtPubInitPrmCh(&ch);
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        ch.ch_type[i] = i % 2 ? CSAMT_CH_H : CSAMT_CH_E;
        if (i % 2) {
            snprintf(ch.coil_name[i], CSAMT_COIL_NAME_SIZE, "COIL%04d", i);
        } else {
            ch.site_no[i] = int16_t(300 + i);
            snprintf(ch.cal_coil_name[i], CSAMT_COIL_NAME_SIZE, "COIL%04d", i + 1);
        }
    }
    from.acq->SetPrmCh(ch);
    from.acq->ApplyParamDev();
    from.acq->SetParamMeas(&m);
    Body req;
    from.acq->EncodeParam(req.c);

    EXPECT_EQ(to.acq->DecodeParam(req.c), 0);
    EXPECT_TRUE(same(to.acq->GetParamMeas(), m));
    EXPECT_TRUE(same(to.acq->GetPrmChSent(), ch));
    EXPECT_TRUE(same(to.acq->GetPrmCh(), ch));
    EXPECT_TRUE(to.acq->GetSpectArray().DoIsSameSize(MAX_CH_NUM, CSAMT_MAX_FREQ_NUM, CSAMT_MAX_HARM));
}

// Each refused form: ERR_PARAM_ERROR, one log line naming station and field, nothing changed and
// the parameters still unknown.
TEST(GeoAcqCsamt, RefusedRepliesChangeNothing)
{
    test_util::LogCapture &log = test_util::LogCapture::get();
    int n = 0;
    for (const Refused &row : refused_forms()) {
        SCOPED_TRACE(row.what);
        const std::string name = "csamt-refused-" + std::to_string(++n);
        Obj o(name);
        // A state of its own, not the defaults: a layout and a block a measurement gave it.
        CsamtPrmCh ch = o.acq->GetPrmCh();
        ch.ch_type[0] = CSAMT_CH_H;
        strcpy(ch.coil_name[0], "KEEP");
        o.acq->SetPrmCh(ch);
        o.acq->ApplyParamDev();
        CsamtPrmMeas m = o.acq->GetParamMeas();
        m.freq_table.freq_num = 1;
        m.freq_table.items[0] = {150, 1.0f, 4, 16.0f};
        o.acq->SetParamMeas(&m);
        CsamtPrmCh working = ch;
        working.site_no[3] = 9;
        o.acq->SetPrmCh(working);
        SpectItem it;
        it.Init();
        it.m_valid = 1;
        o.acq->GetSpectArray().DoSetItemOf(3, 0, 1, 0, it);

        sim::CsamtParams p;
        row.spoil(p);
        Body reply(p.tlvs());
        EXPECT_EQ(o.acq->DecodeParamChecked(reply.c), ERR_PARAM_ERROR);
        EXPECT_EQ(log.count(name + ":"), 1u);
        EXPECT_EQ(log.count(name + ": CSAMT parameters refused (" + row.field), 1u) << log.text();
        EXPECT_FALSE(o.acq->IsParamKnown());
        EXPECT_TRUE(same(o.acq->GetParamMeas(), m));
        EXPECT_TRUE(same(o.acq->GetPrmChSent(), ch));
        EXPECT_TRUE(same(o.acq->GetPrmCh(), working));
        EXPECT_TRUE(o.acq->GetSpectArray().DoIsSameSize(MAX_CH_NUM, 1, 2));
        EXPECT_TRUE(o.acq->GetSpectArray().DoGetItemOf(3, 0, 1, 0).m_valid) << "the spectra stay";
    }
}

// A refusal stands with its key and value (empty where the reply brought none) until a reply is
// taken or the operator's layout ends it: meanwhile the object holds nothing of the station.
TEST(GeoAcqCsamt, ARefusalStandsWithItsKeyUntilAReplyIsTaken)
{
    const struct {
        const char *what;
        std::function<void(sim::CsamtParams &)> spoil;
        const char *key, *value;
    } rows[] = {
        {"a frequency of -3.5 Hz", [](sim::CsamtParams &p) { p.entries[1].frequency = -3.5f; }, "items[1].frequency",
         "-3.5"},
        {"an electrode spacing of 0", [](sim::CsamtParams &p) { p.mn = 0.0f; }, "mn", "0"},
        {"no tag 40", [](sim::CsamtParams &p) { p.send_project = false; }, "project_name missing", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Obj o("csamt-refusal");
        std::string key = "x", value = "x";
        EXPECT_FALSE(o.acq->GetReplyRefused(&key, &value)) << "a new object stands refused";
        sim::CsamtParams p;
        row.spoil(p);
        Body bad(p.tlvs());
        EXPECT_EQ(o.acq->DecodeParam(bad.c), ERR_PARAM_ERROR);
        ASSERT_TRUE(o.acq->GetReplyRefused(&key, &value));
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(value, row.value);
        o.acq->ClearReplyRefused();
        EXPECT_FALSE(o.acq->GetReplyRefused(&key, &value));
        EXPECT_EQ(o.acq->DecodeParam(bad.c), ERR_PARAM_ERROR);
        EXPECT_TRUE(o.acq->GetReplyRefused(&key, &value));
        Body good(sim::CsamtParams{}.tlvs());
        EXPECT_EQ(o.acq->DecodeParam(good.c), 0);
        EXPECT_FALSE(o.acq->GetReplyRefused(&key, &value)) << "a reply taken ends it";
    }
}

// Over the wire: the station's own set comes back on 80, and what a start sent is what the next 80
// answers.
TEST(GeoAcqCsamtLive, GetParamThenStartThenGetParamAgain)
{
    sim::CsamtParams own;
    own.project = "LIVE";
    csamt_test::CsamtStation st("csamtlive", own);
    ASSERT_TRUE(st.found());
    EXPECT_EQ(st.acq->GetParam(true), 0);
    EXPECT_EQ(st.count(CMD_CODE_CSAMT_GET_PARAM), 1u);
    EXPECT_STREQ(st.acq->GetParamMeas().project_name, "LIVE");
    EXPECT_EQ(st.acq->GetPrmCh().ch_type[5], CSAMT_CH_H);

    CsamtPrmCh ch = st.acq->GetPrmCh();
    ch.ch_type[1] = CSAMT_CH_E;
    ch.site_no[1] = 11;
    st.acq->SetPrmCh(ch);
    st.acq->ApplyParamDev();
    CsamtPrmMeas m = st.acq->GetParamMeas();
    strcpy(m.project_name, "NEXT");
    st.acq->SetParamMeas(&m);
    EXPECT_EQ(st.acq->Start(true), 0);
    ASSERT_EQ(st.count(CMD_CODE_CSAMT_START), 1u);

    // The working copy wiped: only the reply can bring the started layout back.
    st.acq->SetPrmCh(CsamtPrmCh{});
    EXPECT_EQ(st.acq->GetParam(true), 0);
    EXPECT_EQ(st.count(CMD_CODE_CSAMT_GET_PARAM), 2u);
    EXPECT_STREQ(st.acq->GetParamMeas().project_name, "NEXT");
    EXPECT_TRUE(same(st.acq->GetPrmCh(), ch));
    EXPECT_TRUE(same(st.acq->GetPrmChSent(), ch));

    // A refused reply is the command's outcome.
    sim::CsamtParams bad;
    bad.harm_num = -1;
    st.acq_sim.set_params(bad.tlvs());
    EXPECT_EQ(st.acq->GetParam(true), ERR_PARAM_ERROR);
    EXPECT_STREQ(st.acq->GetParamMeas().project_name, "NEXT");
}

// The reply fuzz target's seeds: the good reply and each refused form, behind the three bytes that
// shape its test object (3 harmonics, channels 0-5, block mask 1). VEXA_WRITE_FUZZ_SEEDS=1 writes
// them anew after a change of the forms.
TEST(GeoAcqCsamt, FuzzSeedsHoldTheGoodAndEachRefusedReply)
{
    std::vector<std::pair<std::string, sim::CsamtParams>> seeds = {{"csamt_80_good", sim::CsamtParams{}}};
    for (const Refused &row : refused_forms()) {
        sim::CsamtParams p;
        row.spoil(p);
        seeds.emplace_back(row.seed, p);
    }
    for (const auto &seed : seeds) {
        SCOPED_TRACE(seed.first);
        std::string bytes = {3, 0x3F, 1};
        const std::vector<uint8_t> body = sim::tlv_encode(seed.second.tlvs());
        bytes.append(body.begin(), body.end());
        test_util::CheckFuzzSeed(std::string(ACQ_FUZZ_SEEDS) + "/" + seed.first, bytes);
        Obj o("csamt-seed");
        Body reply(seed.second.tlvs());
        EXPECT_EQ(o.acq->DecodeParam(reply.c), seed.first == "csamt_80_good" ? 0 : ERR_PARAM_ERROR);
    }
}

// What the monitor names and shows: the layout the station records (the sent one, not the one being
// edited), and the rate of the table's entry that the instrument clock falls in.
TEST(GeoAcqCsamt, LayoutAndStreamRateAsTheStationRecords)
{
    Obj o("csamt-rate");
    CsamtPrmCh edit = o.acq->GetPrmCh();
    CsamtPubInitPrmCh(&edit);
    edit.ch_type[0] = CSAMT_CH_E;
    edit.ch_type[2] = CSAMT_CH_E;
    edit.site_no[2] = 1;
    edit.ch_type[5] = CSAMT_CH_H;
    o.acq->SetPrmCh(edit);
    std::vector<AcqChInfo> lay;
    ASSERT_TRUE(o.acq->GetChLayout(&lay));
    ASSERT_EQ(lay.size(), size_t(MAX_CH_NUM));
    EXPECT_EQ(lay[3].ch_type, ACQ_CH_ELECTRIC) << "the edit is not recorded before a start";
    o.acq->ApplyParamDev();
    ASSERT_TRUE(o.acq->GetChLayout(&lay));
    const int types[MAX_CH_NUM] = {ACQ_CH_ELECTRIC, ACQ_CH_NONE, ACQ_CH_ELECTRIC, ACQ_CH_NONE, ACQ_CH_NONE, ACQ_CH_MAGNETIC};
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        EXPECT_EQ(lay[size_t(i)].ch_type, types[i]) << i;
        EXPECT_EQ(lay[size_t(i)].ch_idx, i);
    }
    EXPECT_EQ(lay[2].site_no, 1);
    EXPECT_EQ(lay[2].component, 'x');
    EXPECT_EQ(lay[5].component, 'y');
    EXPECT_EQ(lay[1].component, 0);

    // 8 Hz for 8 periods then 16 s at 2400 Hz, 1 Hz for 256 periods then 16 s at 150 Hz.
    constexpr int64_t kStart = 1700000000;
    CsamtPrmMeas m = o.acq->GetParamMeas();
    m.freq_table.freq_num = 2;
    m.freq_table.items[0] = {2400, 8.0f, 8, 16.0f};
    m.freq_table.items[1] = {150, 1.0f, 256, 16.0f};
    m.start_time = int32_t(kStart);
    o.acq->SetParamMeas(&m);
    const uint32_t board = o.acq->GetSampleRates().front();
    const struct {
        int64_t at;
        uint32_t rate;
    } rows[] = {{-1, board}, {0, 2400}, {16, 2400}, {17, 150}, {17 + 271, 150}, {17 + 272, board}};
    for (const auto &r : rows) {
        core_test::WallClock clock(kStart + 28800 + r.at);
        EXPECT_EQ(o.acq->GetRawRate(), r.rate) << r.at;
    }
}
