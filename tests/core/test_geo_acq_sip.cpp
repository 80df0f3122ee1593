// The SIP station object: the spectrum array shaped by a block, the channel records from the station
// record, the station-record helpers, both records through a real TLV body and back, the replies it
// refuses whole, and a station answering 90 while the GUI thread copies the records.
#include "core/acq/geo_acq_sip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"
#include "processing/pub_define.h"
#include "sip_station.h"

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new core_test::GlobalJobsEnv);

SipPrmMeas Block(int harm_num)
{
    SipPrmMeas m;
    SipPubInitPrmMeas(&m);
    m.harm_num = harm_num;
    return m;
}

SipPrmCh Record(std::vector<int> types)
{
    SipPrmCh r;
    SipPubInitPrmCh(&r);
    for (int i = 0; i < MAX_CH_NUM; ++i)
        r.ch_type[i] = types[size_t(i)];
    return r;
}

// A reply whose body is the bytes of items, parsed as the frame reader parses a received body.
struct Reply {
    explicit Reply(const std::vector<uint8_t> &body) : cmd(cmd_new(nullptr, CMD_CODE_SIP_GET_PARAM, 1, 0))
    {
        cmd->tlvp = tlvp_new();
        EXPECT_EQ(tlvp_parse(cmd->tlvp, body.data(), uint32_t(body.size())), 0);
    }
    explicit Reply(const sim::SipParams &p) : Reply(sim::tlv_encode(p.tlvs())) {}
    ~Reply() { cmd_free(cmd); }
    cmd_t *cmd;
};

// A whole stack block of values for the channels of mask, stored as a reply stores it.
void StoreBlock(CSpectArray &spect, int idx_cal, double base)
{
    const int n = spect.DoGetItemNumEachBlock();
    std::vector<complex_t> cpx(static_cast<size_t>(n));
    std::vector<u8> judge(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        cpx[size_t(i)] = {base + i, -1.0};
    spect.DoLock();
    spect.DoSetBlockSpect(cpx.data(), judge.data(), u32(n), 0, idx_cal);
    spect.DoUnlock();
}

TEST(GeoAcqSip, BlockShapesTheArrayOverTheChannelsInUse)
{
    CGeoAcqSip acq(nullptr);
    acq.SetParamDev(Record({0, 0, 1, 1, 0, 0}));
    const SipPrmMeas three = Block(3);
    acq.SetParamMeas(&three);
    StoreBlock(acq.GetSpectArray(), 0, 1.0);
    ASSERT_GT(acq.GetSpectArray().DoGetItemNumOfValid(true), 0);

    const SipPrmMeas sixteen = Block(16);
    acq.SetParamMeas(&sixteen);
    CSpectArray &spect = acq.GetSpectArray();
    EXPECT_TRUE(spect.DoIsSameSize(6, 1, 16));
    EXPECT_EQ(spect.DoGetBuffCalNum(), SIP_STACK_BLOCKS);
    EXPECT_EQ(spect.DoGetGeoType(), 2);
    EXPECT_EQ(spect.DoGetItemNumOfValid(true), 0) << "every stored spectrum dropped";
    // Mask 0x0C: a block carries channels 2 and 3, in that order, and nothing else.
    ASSERT_EQ(spect.DoGetChValidNum(), 2);
    StoreBlock(spect, 1, 100.0);
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_EQ(spect.DoIsValidOf(ch, 0, 15, 1), ch == 2 || ch == 3) << ch;
    EXPECT_DOUBLE_EQ(spect.DoGetItemOf(3, 0, 0, 1).cpx.re, 100.0 + 16);

    // The codes do not depend on the block.
    EXPECT_EQ(acq.GetCmdCodeGetParam(), 90);
    EXPECT_EQ(acq.GetCmdCodeSetParam(), 91);
    EXPECT_EQ(acq.GetCmdCodeStart(), 92);
    const std::vector<AcqBoard> boards = {{BOARD_TYPE_AD1282, 2}, {BOARD_TYPE_AK5576, 1}};
    EXPECT_EQ(acq.GetAcqBoards(), boards);

    // Copying a block keeps the array's shape and contents.
    SipPrmMeas other = Block(5);
    other.mn = 7.0f;
    acq.CopyParamMeas(other);
    EXPECT_TRUE(spect.DoIsSameSize(6, 1, 16));
    EXPECT_TRUE(spect.DoIsValidOf(2, 0, 0, 1));
    EXPECT_EQ(acq.GetParamMeas().harm_num, 5);
    EXPECT_FLOAT_EQ(acq.GetChInfo(2).n_pos - acq.GetChInfo(2).m_pos, 7.0f) << "channel records rebuilt";
}

TEST(GeoAcqSip, ChannelRecordsFromTheStationRecord)
{
    auto dev = std::make_shared<CDev>(nullptr, "sipdev");
    CGeoAcqSip acq(dev.get());
    EXPECT_STREQ(acq.GetParamDev().name, "sipdev");
    EXPECT_EQ(acq.GetParamDev().ch_num, 6);
    SipPrmMeas m = Block(3);
    m.first_pole = 10.0f;
    m.mn = 20.0f;
    acq.SetParamMeas(&m);
    SipPrmCh r = Record({1, 0, 3, 1, 1, 2});
    r.site_no[0] = 3;
    r.site_no[3] = 7;
    acq.SetParamDev(r);
    const AcqChInfo c0 = acq.GetChInfo(0);
    EXPECT_FLOAT_EQ(c0.m_pos, 70.0f);
    EXPECT_FLOAT_EQ(c0.n_pos, 90.0f);
    EXPECT_EQ(c0.site_no, 3);
    EXPECT_EQ(c0.ch_type, 1);
    EXPECT_EQ(c0.name, "sipdev");
    EXPECT_EQ(acq.GetChInfo(2).ch_type, 3);
    EXPECT_EQ(acq.GetChInfo(5).ch_idx, 5);
    // The layout a monitor names the channels by, and the stream's rate: the block's once it has one.
    std::vector<AcqChInfo> lay;
    ASSERT_TRUE(acq.GetChLayout(&lay));
    ASSERT_EQ(lay.size(), 6u);
    const int types[6] = {ACQ_CH_ELECTRIC, ACQ_CH_NONE, ACQ_CH_CURRENT, ACQ_CH_ELECTRIC, ACQ_CH_ELECTRIC, ACQ_CH_MAGNETIC};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lay[size_t(i)].ch_type, types[i]) << i;
    EXPECT_EQ(lay[3].site_no, 7);
    m.samplerate = 0;
    acq.SetParamMeas(&m);
    EXPECT_EQ(acq.GetRawRate(), 0u) << "no block rate and no board";
    m.samplerate = 2400;
    acq.SetParamMeas(&m);
    EXPECT_EQ(acq.GetRawRate(), 2400u);

    // A record with coordinates keeps them; UpdatePosByPole leaves it alone.
    r.use_coord = 1;
    r.mx[3] = -5.5f;
    r.nx[3] = 4.5f;
    acq.SetParamDev(r);
    acq.UpdatePosByPole();
    EXPECT_FLOAT_EQ(acq.GetChInfo(3).m_pos, -5.5f);
    EXPECT_FLOAT_EQ(acq.GetChInfo(3).n_pos, 4.5f);
    EXPECT_FLOAT_EQ(acq.GetParamDev().mx[3], -5.5f);
    // Without them it gets them from its sites.
    r.use_coord = 0;
    acq.SetParamDev(r);
    acq.UpdatePosByPole();
    const SipPrmCh got = acq.GetParamDev();
    EXPECT_EQ(got.use_coord, 1);
    EXPECT_FLOAT_EQ(got.mx[3], 150.0f);
    EXPECT_FLOAT_EQ(got.nx[3], 170.0f);
    EXPECT_FLOAT_EQ(got.my[3], 0.0f);

    // The layout lists are the page's, copied in and out.
    SipPolePoint p{};
    std::snprintf(p.name, sizeof p.name, "M1");
    p.x = 3.0f;
    acq.SetPolePoints({p});
    SipChPoleCfg cfg{};
    std::snprintf(cfg.dev_name, sizeof cfg.dev_name, "sipdev");
    acq.SetChPoleCfgs({cfg, cfg});
    ASSERT_EQ(acq.GetPolePoints().size(), 1u);
    EXPECT_STREQ(acq.GetPolePoints()[0].name, "M1");
    EXPECT_EQ(acq.GetChPoleCfgs().size(), 2u);
}

TEST(GeoAcqSip, StationRecordHelpers)
{
    const struct {
        std::vector<int> types;
        std::vector<int16_t> sites;
        int first, last;
        bool descending;
    } rows[] = {
        {{0, 0, 0, 0, 0, 0}, {5, 4, 3, 2, 1, 0}, -1, -1, false},
        {{0, 1, 0, 3, 1, 0}, {0, 2, 9, 9, 1, 0}, 1, 4, true},
        {{0, 1, 0, 3, 1, 0}, {0, 2, 9, 9, 2, 0}, 1, 4, false},
        {{2, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0}, 0, 0, false},
        {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, 5, 5, false},
    };
    for (const auto &row : rows) {
        SipPrmCh r = Record(row.types);
        for (int i = 0; i < MAX_CH_NUM; ++i)
            r.site_no[i] = row.sites[size_t(i)];
        EXPECT_EQ(SipPrmChUsedChIdx(&r, false), row.first);
        EXPECT_EQ(SipPrmChUsedChIdx(&r, true), row.last);
        EXPECT_EQ(SipPrmChIsSiteDescending(&r), row.descending) << row.first << " " << row.last;
    }

    for (const bool ch3_off : {false, true}) {
        SipPrmCh r = Record({1, 1, 1, 1, 1, 1});
        r.vd2ab = 12.0f;
        SipPrmChInitSingle(ch3_off, 100.0f, 10.0f, &r);
        const std::vector<int> types = ch3_off ? std::vector<int>{0, 0, 1, 0, 0, 0} : std::vector<int>{0, 0, 1, 1, 0, 0};
        for (int i = 0; i < MAX_CH_NUM; ++i) {
            EXPECT_FLOAT_EQ(r.mx[i], 80.0f + 10.0f * float(i)) << i;
            EXPECT_FLOAT_EQ(r.nx[i], 90.0f + 10.0f * float(i)) << i;
            EXPECT_FLOAT_EQ(r.my[i], 12.0f);
            EXPECT_FLOAT_EQ(r.ny[i], 12.0f);
            EXPECT_EQ(r.site_no[i], i);
            EXPECT_EQ(r.ch_type[i], types[size_t(i)]) << ch3_off << " " << i;
        }
        EXPECT_EQ(r.use_coord, 1);
    }
}

// A block and a record with every field off its default.
void NonDefault(SipPrmMeas *m, SipPrmCh *r)
{
    SipPubInitPrmMeas(m);
    std::snprintf(m->project_name, sizeof m->project_name, "工程A");
    m->line_no = 7;
    m->ax = -150.5f;
    m->ay = 2.5f;
    m->bx = 850.25f;
    m->by = -3.0f;
    m->layout_type = SIP_POLE4_SOUNDING;
    m->waveform = SIP_WAVE_SQUARE;
    m->base_freq = 0.0625f;
    m->harm_num = 16;
    m->start_time = 1234567;
    std::snprintf(m->file_name, sizeof m->file_name, "GQ7F16");
    m->samplerate = 150;
    m->cycle_num = 3;
    m->mn = 12.5f;
    m->first_pole = -40.0f;
    m->curr_by_station = 1;
    std::snprintf(m->curr_station, sizeof m->curr_station, "curr01");
    m->volt_to_curr = 0.125f;
    m->curr_value = 2.5f;
    SipPubInitPrmCh(r);
    r->ch_num = 5;
    r->vd2ab = 33.0f;
    const int types[] = {0, 1, 2, 3, 1, 1};
    for (int i = 0; i < MAX_CH_NUM; ++i) {
        r->ch_type[i] = types[i];
        r->site_no[i] = int16_t(300 - i);
    }
}

TEST(GeoAcqSip, BothRecordsThroughARealBodyAndBack)
{
    auto dev = std::make_shared<CDev>(nullptr, "encst");
    CGeoAcqSip from(dev.get());
    SipPrmMeas m;
    SipPrmCh r;
    NonDefault(&m, &r);
    from.SetParamDev(r);
    from.SetParamMeas(&m);

    cmd_t *req = cmd_new(nullptr, CMD_CODE_SIP_START, 1, 0);
    from.EncodeParam(req);
    std::vector<uint8_t> body(tlvp_size(req->tlvp));
    tlv_to_data(req->tlvp, body.data());
    cmd_free(req);
    std::vector<sim::Tlv> items;
    ASSERT_TRUE(sim::tlv_decode(body.data(), body.size(), &items));
    std::vector<int> tags;
    for (const sim::Tlv &t : items)
        tags.push_back(t.tag);
    const std::vector<int> order = {40, 41, 42, 43, 44, 45, 56, 46, 47, 48, 49, 50, 57, 58, 51, 52, 53, 54, 59, 55,
                                    80, 83, 81, 82};
    EXPECT_EQ(tags, order) << "the block, then the record";

    CGeoAcqSip to(nullptr);
    Reply reply(body);
    EXPECT_EQ(to.DecodeParamChecked(reply.cmd), 0);
    EXPECT_TRUE(to.IsParamKnown());
    const SipPrmMeas got = to.GetParamMeas();
    EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0) << "every field of the block";
    const SipPrmCh rec = to.GetParamDev();
    EXPECT_EQ(rec.ch_num, 5);
    EXPECT_FLOAT_EQ(rec.vd2ab, 33.0f);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rec.ch_type[i], r.ch_type[i]) << i;
        EXPECT_EQ(rec.site_no[i], r.site_no[i]) << i;
    }
    // Not carried: the receiving station's own name; coordinates from the sites.
    EXPECT_STREQ(rec.name, "");
    EXPECT_EQ(rec.use_coord, 1);
    EXPECT_FLOAT_EQ(rec.mx[1], PubGetPolePos(-40.0f, 12.5f, 299));
    EXPECT_FLOAT_EQ(to.GetChInfo(1).m_pos, rec.mx[1]);
    EXPECT_TRUE(to.GetSpectArray().DoIsSameSize(6, 1, 16)) << "reshaped for the reply's block";
    EXPECT_EQ(to.GetSpectArray().DoGetChValidNum(), 5);
}

TEST(GeoAcqSip, RefusedRepliesChangeNothing)
{
    struct Row {
        const char *what;
        void (*spoil)(sim::SipParams *);
    } rows[] = {
        {"channel count 0", [](sim::SipParams *p) { p->ch_num = 0; }},
        {"channel count 7",
         [](sim::SipParams *p) {
             p->ch_num = 7;
             p->ch_type.push_back(1);
             p->site_no.push_back(6);
         }},
        {"sites short of the count", [](sim::SipParams *p) { p->site_no.pop_back(); }},
        {"harm_num 0", [](sim::SipParams *p) { p->harm_num = 0; }},
        {"harm_num 65", [](sim::SipParams *p) { p->harm_num = 65; }},
        {"harm_num 100000", [](sim::SipParams *p) { p->harm_num = 100000; }},
        {"waveform 4", [](sim::SipParams *p) { p->waveform = 4; }},
        {"waveform -1", [](sim::SipParams *p) { p->waveform = -1; }},
        // Each fits, yet the spacing puts an electrode of a measuring channel past a float.
        {"a site past a float at the spacing",
         [](sim::SipParams *p) {
             p->mn = 1e37f;
             p->site_no = {0, 1, 2, 3, 4, 100};
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CGeoAcqSip acq(nullptr);
        SipPrmMeas m;
        SipPrmCh r;
        NonDefault(&m, &r);
        m.harm_num = 4;
        acq.SetParamDev(r);
        acq.SetParamMeas(&m);
        SipPolePoint p{};
        acq.SetPolePoints({p});
        StoreBlock(acq.GetSpectArray(), 0, 5.0);
        const int stored = acq.GetSpectArray().DoGetItemNumOfValid(true);

        sim::SipParams bad;  // valid but for the one fault
        bad.harm_num = 64;
        bad.line_no = 999;
        bad.vd2ab = 1.0f;
        row.spoil(&bad);
        Reply reply(bad);
        EXPECT_EQ(acq.DecodeParamChecked(reply.cmd), ERR_PARAM_ERROR);
        EXPECT_FALSE(acq.IsParamKnown());
        const SipPrmMeas got = acq.GetParamMeas();
        EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
        const SipPrmCh rec = acq.GetParamDev();
        EXPECT_EQ(std::memcmp(&rec, &r, sizeof r), 0);
        EXPECT_EQ(acq.GetPolePoints().size(), 1u);
        EXPECT_TRUE(acq.GetSpectArray().DoIsSameSize(6, 1, 4));
        EXPECT_EQ(acq.GetSpectArray().DoGetItemNumOfValid(true), stored) << "spectra kept";
        // Kept for the pages to tell, until a reply is taken.
        std::string key, value;
        EXPECT_TRUE(acq.GetReplyRefused(&key, &value));
        EXPECT_FALSE(key.empty());
        sim::SipParams fine;
        fine.harm_num = 64;
        fine.vd2ab = 1.0f;
        Reply taken(fine);
        EXPECT_EQ(acq.DecodeParam(taken.cmd), 0);
        EXPECT_FALSE(acq.GetReplyRefused(&key, &value));
    }
    // The same body but for the faults is taken: the rows test one fault each.
    CGeoAcqSip acq(nullptr);
    sim::SipParams good;
    good.harm_num = 64;
    Reply reply(good);
    EXPECT_EQ(acq.DecodeParam(reply.cmd), 0);
    EXPECT_EQ(acq.GetParamMeas().harm_num, 64);
    std::string key, value;
    EXPECT_FALSE(acq.GetReplyRefused(&key, &value)) << "a station whose replies were taken";

    // A channel that measures no potential keeps its site, however far: it has no electrodes, and
    // the record the page and its files take from the station holds no position past a float.
    sim::SipParams far = good;
    far.mn = 1e37f;
    far.ch_type = {1, 1, 1, 1, 3, 0};
    far.site_no = {0, 1, 2, 3, 100, 200};
    Reply far_reply(far);
    EXPECT_EQ(acq.DecodeParam(far_reply.cmd), 0);
    const SipPrmCh rec = acq.GetParamDev();
    EXPECT_EQ(rec.site_no[5], 200);
    for (int c = 0; c < MAX_CH_NUM; ++c)
        EXPECT_TRUE(std::isfinite(rec.mx[c]) && std::isfinite(rec.nx[c]))
            << "channel " << c << " at M " << rec.mx[c] << ", N " << rec.nx[c];
    EXPECT_FLOAT_EQ(rec.mx[3], 3e37f);
}

// ---- A discovered station ----

sim::SipParams OwnRecord(int variant)
{
    sim::SipParams p;
    p.project = variant == 0 ? "first" : "second-project";
    p.harm_num = variant == 0 ? 3 : 16;
    p.waveform = int8_t(variant == 0 ? 0 : 2);
    p.mn = variant == 0 ? 10.0f : 25.0f;
    p.ch_num = int8_t(variant == 0 ? 6 : 4);
    p.vd2ab = variant == 0 ? 5.0f : -50.0f;
    p.ch_type = variant == 0 ? std::vector<uint8_t>{1, 1, 1, 3, 0, 0} : std::vector<uint8_t>{0, 1, 2, 1};
    p.site_no = variant == 0 ? std::vector<int16_t>{0, 1, 2, 3, 4, 5} : std::vector<int16_t>{40, 41, 42, 43};
    return p;
}

// The records a reply leaves are whole: every field of one reply, never fields of two. The GUI
// thread copies them while the station's replies, alternating between two records, are taken on
// "Cmd_Recv".
TEST(GeoAcqSipLive, RepliesNeverLeaveATornRecord)
{
    sip_test::SipStation st("siptorn", OwnRecord(0));
    ASSERT_TRUE(st.found());
    ASSERT_EQ(st.acq->GetParam(true), 0);
    constexpr int kReplies = 40;
    auto replies = std::async(std::launch::async, [&] {
        uint16_t first = 0;
        for (int i = 1; i <= kReplies; ++i) {
            st.acq_sim.set_params(OwnRecord(i % 2).tlvs());
            const uint16_t r = st.acq->GetParam(true);
            if (r != 0 && first == 0)
                first = r;
        }
        return first;
    });
    int copies = 0;
    do {
        // Each copy is one reply's, whichever; the two copies may be of two replies.
        const SipPrmCh rec = st.acq->GetParamDev();
        const sim::SipParams rec_of = OwnRecord(rec.ch_num == 6 ? 0 : 1);
        EXPECT_FLOAT_EQ(rec.vd2ab, rec_of.vd2ab);
        EXPECT_EQ(rec.site_no[1], rec_of.site_no[1]);
        const SipPrmMeas meas = st.acq->GetParamMeas();
        const sim::SipParams meas_of = OwnRecord(meas.harm_num == 3 ? 0 : 1);
        EXPECT_FLOAT_EQ(meas.mn, meas_of.mn);
        EXPECT_STREQ(meas.project_name, meas_of.project.c_str());
        ++copies;
    } while (replies.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready);
    EXPECT_EQ(replies.get(), 0);
    EXPECT_GT(copies, 0);
    EXPECT_EQ(st.count(CMD_CODE_SIP_GET_PARAM), size_t(kReplies + 1));
}

} // namespace
