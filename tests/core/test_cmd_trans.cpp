// Instrument file records and the file requests on the fake transport: the record's path and
// identity, the request bytes of every kind read back with the simulator's codec, the download's
// time-out, and the replies (built with the simulator's encoder and parsed as the reader does)
// that each request takes or refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cmd_catalog.h"
#include "core/fake_addr_dev.h"
#include "core/file/cmd_trans.h"
#include "core/file/trans_file_info.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"

using core_test::FakeDev;
using test_util::LogCapture;

namespace {

// Exercises file records and file commands without a network, by running them on a FakeDev that
// keeps the frames it is sent. For requests, a command is built, Send() is called and the captured
// bytes are compared with the simulator's own encoding. For replies, answer() sends first, then
// reply_of() builds a reply under the command's key and ProcResp() consumes it, after which state,
// error code and data are checked. The library has to be started before any of this, which the
// environment does once for the whole program. The captured log is shared between tests, so those
// that count its lines clear it first.
class Env : public ::testing::Environment {
public:
    void SetUp() override { core_test::start_library(); }
};
// Registration has to happen before the tests run, so it is done while globals are initialised;
// the variable exists only to make that call. GoogleTest takes ownership of the Env and deletes
// it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new Env);

// Byte i is seed + 7 * i modulo 256, so the default starts 1, 8, 15. As 7 is odd, the values
// repeat only after 256 bytes, and a copy shifted by less than that does not compare equal.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// Time and selection are left as the constructor sets them; tests that need other values set them
// afterwards.
CTransFileInfoPtr file_on(FakeDev &st, const QString &dir, const QString &name, uint32_t size = 0)
{
    auto f = std::make_shared<CTransFileInfo>(st.dev, name);
    f->SetStation(QString::fromStdString(st.name()));
    f->SetDir(dir);
    f->SetSize(size);
    return f;
}

// The reply the reader would hand over for these items.
cmd_t *reply_of(CCmdTx &c, const std::vector<sim::Tlv> &params)
{
    // The reply repeats the address, code and index of the command, so it belongs to this very
    // request.
    const CmdKey k = c.GetKeyLocked();
    cmd_t *r = cmd_new(k.addr, uint8_t(k.code), uint16_t(k.idx), 0);
    r->head.code |= CMD_RESP_FLAG;
    // The items pass through the simulator's encoder and then the link's parser, so ProcResp sees
    // them as parsed from wire bytes, not as hand-built structures.
    const std::vector<uint8_t> body = sim::tlv_encode(params);
    r->tlvp = tlvp_new();
    EXPECT_EQ(tlvp_parse(r->tlvp, body.data(), uint32_t(body.size())), 0);
    return r;
}

// Sends the request and hands it the reply; the outcome.
uint16_t answer(CCmdTx &c, const std::vector<sim::Tlv> &params)
{
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_EQ(c.Send(), 0);
    cmd_t *r = reply_of(c, params);
    const uint16_t e = c.ProcResp(r);
    // The reply stays owned by the caller. Tests read the command's data after this point, so the
    // command must not keep pointers into the reply.
    cmd_free(r);
    return e;
}

TEST(TransFileInfoTest, PathIdentityAndCopy)
{
    FakeDev st("rec"), other("rec");
    struct {
        const char *dir, *name, *path;
    } paths[] = {{"/data", "a.dat", "/data/a.dat"}, {"", "a.dat", "/a.dat"}, {"d/", "x", "d//x"}};
    // The path is the directory, one slash and the name, with no tidying: "d/" and "x" give
    // "d//x", and an empty directory gives "/a.dat".
    for (const auto &p : paths)
        EXPECT_EQ(file_on(st, QString::fromUtf8(p.dir), QString::fromUtf8(p.name))->GetPath(),
                  QString::fromUtf8(p.path));

    // Two listings of the same file through the same entry name the same file.
    CTransFileInfoPtr a = file_on(st, "/data", "a.dat", 10), b = file_on(st, "/data", "a.dat", 99);
    // The sizes 10 and 99 differ, so size plays no part in identity. The next three checks change
    // the device entry, the directory and the name in turn, and each change alone makes another
    // file.
    EXPECT_TRUE(a->IsSame(*b));
    EXPECT_FALSE(a->IsSame(*file_on(other, "/data", "a.dat")));
    EXPECT_FALSE(a->IsSame(*file_on(st, "/data2", "a.dat")));
    EXPECT_FALSE(a->IsSame(*file_on(st, "/data", "b.dat")));

    CTransFileInfo fresh(st.dev, "n");
    EXPECT_TRUE(fresh.GetStation().isEmpty());
    EXPECT_TRUE(fresh.GetDir().isEmpty());
    EXPECT_EQ(fresh.GetSize(), 0u);
    EXPECT_EQ(fresh.GetTime(), 0);
    EXPECT_TRUE(fresh.IsSelected());

    a->SetTime(1234);
    a->SetSelected(false);
    // Time and selection were moved off their defaults (0 and selected) just before, so a copy
    // that forgot either would be noticed.
    CTransFileInfo copy(*a);
    EXPECT_TRUE(copy.IsSame(*a));
    EXPECT_EQ(copy.GetStation(), a->GetStation());
    EXPECT_EQ(copy.GetSize(), 10u);
    EXPECT_EQ(copy.GetTime(), 1234);
    EXPECT_FALSE(copy.IsSelected());

    st.addr().set_max_len(102400);
    // The limit is set after the record was made and still shows, so it is read from the link at
    // the time of the call. A record without an entry answers 0.
    EXPECT_EQ(a->GetMaxDataLen(), 102400);
    EXPECT_EQ(CTransFileInfo(nullptr, "x").GetMaxDataLen(), 0);
}

TEST(CmdTransTest, RequestBytes)
{
    const std::string long_dir(300, 'd');
    // A two-byte character straddling byte 255 is left out whole.
    const std::string split_dir = std::string(254, 'e') + "\xC3\xA9" + "tail";
    uint8_t digest[MD5_DIGEST_SIZE];
    for (size_t i = 0; i < sizeof digest; ++i)
        digest[i] = uint8_t(0xA0 + i);
    const std::vector<uint8_t> chunk = pattern(300);

    // Each row builds its command on a device of its own. The order of the expected items matters
    // as much as their values, because the whole frame is compared byte for byte.
    struct Row {
        const char *what;
        uint8_t code;
        std::function<CCmdTxPtr(FakeDev &)> make;
        std::vector<sim::Tlv> expect;
    } rows[] = {
        {"file count", 28,
         [](FakeDev &st) {
             return std::make_shared<CCmdTxTransFilecnt>(QString::fromStdString(st.name()), st.dev, "/data");
         },
         {sim::Tlv::str(0, "/data")}},
        {"file count, directory cut to 255 bytes", 28,
         [&](FakeDev &st) {
             return std::make_shared<CCmdTxTransFilecnt>(QString::fromStdString(st.name()), st.dev,
                                                         QString::fromStdString(long_dir));
         },
         {sim::Tlv::str(0, std::string(255, 'd'))}},
        {"file count, cut before a split character", 28,
         [&](FakeDev &st) {
             return std::make_shared<CCmdTxTransFilecnt>(QString::fromStdString(st.name()), st.dev,
                                                         QString::fromUtf8(split_dir.c_str()));
         },
         {sim::Tlv::str(0, std::string(254, 'e'))}},
        {"file information", 29,
         [](FakeDev &st) {
             // Only the 7 travels, in tag 1; the last argument, 1, does not appear in the request.
             auto c = std::make_shared<CCmdTxTransFileinfo>(QString::fromStdString(st.name()), st.dev, 7, 1);
             c->SetDir("/data");
             return c;
         },
         {sim::Tlv::str(0, "/data"), sim::Tlv::u32(1, 7)}},
        {"content: the path in tag 125, then size, then offset", 30,
         [](FakeDev &st) {
             // The constructor takes the offset before the size, while the wire has the size
             // first: offset 20480 goes last in tag 1, and size 9040 goes ahead of it in tag 2.
             return std::make_shared<CCmdTxTransDownloadContent>(file_on(st, "/data", "a.dat", 50000), 20480, 9040);
         },
         {sim::Tlv::str(125, "/data/a.dat"), sim::Tlv::u32(2, 9040), sim::Tlv::u32(1, 20480)}},
        {"delete", 35,
         [](FakeDev &st) {
             // Deletion sends directory and name as separate items, 124 and 123, where a download
             // sends the joined path in tag 125.
             return std::make_shared<CCmdTxTransFileDeal>(CMD_CODE_FILE_DELETE, file_on(st, "/data", "a.dat"));
         },
         {sim::Tlv::str(124, "/data"), sim::Tlv::str(123, "a.dat")}},
        {"backup", 31,
         [](FakeDev &st) {
             return std::make_shared<CCmdTxTransBackup>(QString::fromStdString(st.name()), st.dev, "backup");
         },
         {}},
        {"file send, the digest copied", 109,
         [&](FakeDev &st) {
             // The digest in tag 5 goes out before the version and file texts in tags 3 and 4, so
             // the items are not in tag order.
             auto c = std::make_shared<CCmdTxTransSendContent>(QString::fromStdString(st.name()), st.dev, 40960,
                                                               50000, chunk);
             c->SetFileInfo("/opt/Norvad", "2.9.1");
             uint8_t lent[MD5_DIGEST_SIZE];
             std::memcpy(lent, digest, sizeof lent);
             c->SetMd5(lent);
             std::memset(lent, 0, sizeof lent);  // the caller's buffer changes before the send
             return c;
         },
         {sim::Tlv::u32(0, 40960), sim::Tlv::u32(1, 50000), sim::Tlv::raw(2, chunk),
          sim::Tlv::raw(5, std::vector<uint8_t>(digest, digest + MD5_DIGEST_SIZE)), sim::Tlv::str(3, "2.9.1"),
          sim::Tlv::str(4, "/opt/Norvad")}},
    };
    for (const Row &r : rows) {
        FakeDev st("req");
        CCmdTxPtr c = r.make(st);
        EXPECT_EQ(c->GetCode(), r.code) << r.what;
        ASSERT_EQ(c->Send(), 0) << r.what;
        const std::vector<sim::RxFrame> got = st.frames();
        ASSERT_EQ(got.size(), 1u) << r.what;
        sim::Frame want;
        // The index is the command's own, so it is read back from it; the rest of the expected
        // frame comes from the row.
        want.index = c->GetIdx();
        want.code = r.code;
        want.params = r.expect;
        EXPECT_EQ(got[0].raw, sim::frame_encode(want)) << r.what;
    }
}

TEST(CmdTransTest, LogNamesComeFromTheCatalogue)
{
    FakeDev st("names");
    const QString t = QString::fromStdString(st.name());
    CTransFileInfoPtr f = file_on(st, "/d", "n");
    EXPECT_EQ(CCmdTxTransFilecnt(t, st.dev, "/d").GetLogName(), QStringLiteral("get file cnt"));
    EXPECT_EQ(CCmdTxTransFileinfo(t, st.dev, 0, 1).GetLogName(), QStringLiteral("get file info"));
    EXPECT_EQ(CCmdTxTransDownloadContent(f, 0, 1).GetLogName(), QStringLiteral("download files"));
    EXPECT_EQ(CCmdTxTransFileDeal(CMD_CODE_FILE_DELETE, f).GetLogName(), QStringLiteral("file deal comm"));
    EXPECT_EQ(CCmdTxTransSendContent(t, st.dev, 0, 0, {}).GetLogName(), QStringLiteral("send file"));
    CCmdTxTransBackup backup(t, st.dev, "given");
    // The catalogue has an empty log name for the backup code, so this one shows the name given by
    // its creator.
    EXPECT_EQ(backup.GetLogName(), QStringLiteral("given"));
    EXPECT_EQ(backup.GetDescription(), QStringLiteral("Undefined"));
    // The requests go to the file's station.
    CCmdTxTransDownloadContent content(f, 0, 1);
    // The constructor was given neither a station nor a device; both come from the file record.
    EXPECT_EQ(content.GetTargetName(), t);
    EXPECT_EQ(content.GetDevAddr(), st.dev);
}

TEST(CmdTransTest, DownloadTimeoutGrowsWithTheChunkOverASlowLink)
{
    // The rows fit 1500 ms for each link block in the chunk, with a floor of 60000 ms. Over
    // 2048-byte blocks, 20480 bytes are 10 blocks or 15000 ms, raised to the floor, while 102400
    // bytes are 50 blocks or 75000 ms.
    struct Row {
        uint32_t chunk;
        int block;  // the link's largest block
        uint32_t ms;
    } rows[] = {
        {20480, 102400, 60000},   // Ethernet
        {20480, 2048, 60000},     // radio: 15000 computed
        {102400, 2048, 75000},
        {1024000, 2048, 750000},
        {20480, 0, 60000},        // no block known: the second term is 0
    };
    for (const Row &r : rows) {
        FakeDev st("ot");
        st.addr().set_max_len(r.block);
        CCmdTxTransDownloadContent c(file_on(st, "/d", "f", r.chunk), 0, r.chunk);
        EXPECT_EQ(c.GetTimeoutMs(), r.ms) << r.chunk << " over " << r.block;
    }
    // A station without a connected address.
    FakeDev gone("ot");
    // Without a connection the chunk of 102400 bytes gets only the floor of 60000 ms.
    gone.addr().set_connected(false);
    EXPECT_EQ(CCmdTxTransDownloadContent(file_on(gone, "/d", "f"), 0, 102400).GetTimeoutMs(), 60000u);
}

TEST(CmdTransTest, ContentReplyMustAnswerExactlyWhatWasAsked)
{
    // The offset is not zero, so a reply that lacks it, and therefore reads as 0, cannot pass for
    // the right one.
    const uint32_t kSize = 20480, kOffset = 40960;
    const std::vector<uint8_t> data = pattern(kSize);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(data.begin(), data.begin() + std::ptrdiff_t(n)); };
    // A reply passes only if offset, announced size and carried bytes all match the request. The
    // logged size is the announced one when that is wrong (20380) and the number of bytes carried
    // when only that is wrong (1000). In a reply, tag 125 holds the instrument's result, and its
    // 17 is passed on unchanged.
    struct Row {
        const char *what;
        std::vector<sim::Tlv> params;
        uint16_t err;
        const char *offset_line;  // logged when it fails
        const char *size_line;
    } rows[] = {
        {"exact", {sim::Tlv::u32(0, kOffset), sim::Tlv::u32(1, kSize), sim::Tlv::raw(2, data)}, 0, nullptr, nullptr},
        {"100 bytes short",
         {sim::Tlv::u32(0, kOffset), sim::Tlv::u32(1, kSize - 100), sim::Tlv::raw(2, cut(kSize - 100))},
         ERR_FILE_GET_CONTENT_FAILE, "offset:40960, resp:40960", "size:20480, resp:20380"},
        {"more announced than asked",
         {sim::Tlv::u32(0, kOffset), sim::Tlv::u32(1, 0x7FFFFFF0), sim::Tlv::raw(2, data)},
         ERR_FILE_GET_CONTENT_FAILE, "offset:40960, resp:40960", "size:20480, resp:2147483632"},
        {"the size announced, fewer bytes carried",
         {sim::Tlv::u32(0, kOffset), sim::Tlv::u32(1, kSize), sim::Tlv::raw(2, cut(1000))},
         ERR_FILE_GET_CONTENT_FAILE, "offset:40960, resp:40960", "size:20480, resp:1000"},
        {"another offset", {sim::Tlv::u32(0, 0), sim::Tlv::u32(1, kSize), sim::Tlv::raw(2, data)},
         ERR_FILE_GET_CONTENT_FAILE, "offset:40960, resp:0", "size:20480, resp:20480"},
        {"nothing at all", {}, ERR_FILE_GET_CONTENT_FAILE, "offset:40960, resp:0", "size:20480, resp:0"},
        {"an instrument's own result", {sim::Tlv::u16(125, 17)}, 17, nullptr, nullptr},
    };
    for (const Row &r : rows) {
        FakeDev st("content");
        CCmdTxTransDownloadContent c(file_on(st, "/d", "f", 100000), kOffset, kSize);
        // Clears what earlier rows logged, since several expect the same offset line exactly once.
        LogCapture::get().clear();
        EXPECT_EQ(answer(c, r.params), r.err) << r.what;
        EXPECT_EQ(c.GetErrCode(), r.err) << r.what;
        if (r.err == 0) {
            EXPECT_EQ(c.GetState(), CMD_TX_STATE_RESP_OK);
            EXPECT_EQ(c.GetRecvSize(), kSize);
            ASSERT_NE(c.GetData(), nullptr);
            EXPECT_EQ(*c.GetData(), data);
        } else {
            EXPECT_EQ(c.GetState(), CMD_TX_STATE_RESP_ERR) << r.what;
            EXPECT_EQ(c.GetRecvSize(), 0u) << r.what;
            // After a refusal there is no buffer at all, so bytes from a mismatched reply cannot
            // be taken for file content.
            EXPECT_EQ(c.GetData(), nullptr) << r.what;
        }
        if (r.offset_line) {
            EXPECT_EQ(LogCapture::get().count(r.offset_line), 1u) << r.what;
            EXPECT_EQ(LogCapture::get().count(r.size_line), 1u) << r.what;
        }
    }

    // An empty file is one request for 0 bytes, answered with none.
    FakeDev st("content");
    CCmdTxTransDownloadContent empty(file_on(st, "/d", "empty", 0), 0, 0);
    // The reply has no data item, which is accepted because 0 bytes were asked for. The result is
    // an empty buffer, not the null pointer that marks a failure.
    EXPECT_EQ(answer(empty, {sim::Tlv::u32(0, 0), sim::Tlv::u32(1, 0)}), 0);
    EXPECT_EQ(empty.GetRecvSize(), 0u);
    ASSERT_NE(empty.GetData(), nullptr);
    EXPECT_TRUE(empty.GetData()->empty());
}

TEST(CmdTransTest, FileInformationReplyMakesOneRecord)
{
    const std::string long_name(300, 'n');
    // Size and time are optional in the reply and read as 0 when missing. The time is signed, so
    // -5 is kept as it is.
    struct Row {
        const char *what;
        std::vector<sim::Tlv> params;
        std::string name;
        uint32_t size;
        int time;
    } rows[] = {
        {"every field", {sim::Tlv::str(1, "a.dat"), sim::Tlv::u32(2, 50000), sim::Tlv::s32(4, 1700000000)}, "a.dat",
         50000, 1700000000},
        {"no size, no time", {sim::Tlv::str(1, "b.dat")}, "b.dat", 0, 0},
        {"a name cut to 255 bytes", {sim::Tlv::str(1, long_name)}, std::string(255, 'n'), 0, 0},
        {"a negative time", {sim::Tlv::str(1, "c"), sim::Tlv::s32(4, -5)}, "c", 0, -5},
    };
    for (const Row &r : rows) {
        FakeDev st("info");
        CCmdTxTransFileinfo c(QString::fromStdString(st.name()), st.dev, 2, 1);
        c.SetDir("/data");
        ASSERT_EQ(answer(c, r.params), 0) << r.what;
        const CTransFileList files = c.GetFiles();
        ASSERT_EQ(files.size(), 1u) << r.what;
        const CTransFileInfo &f = *files.front();
        EXPECT_EQ(f.GetName().toStdString(), r.name) << r.what;
        EXPECT_EQ(f.GetSize(), r.size) << r.what;
        EXPECT_EQ(f.GetTime(), r.time) << r.what;
        // Directory, station and device are not in the reply; the record takes them from the
        // command that asked.
        EXPECT_EQ(f.GetDir(), QStringLiteral("/data")) << r.what;
        EXPECT_EQ(f.GetStation().toStdString(), st.name()) << r.what;
        EXPECT_EQ(f.GetDevAddr(), st.dev) << r.what;
        EXPECT_TRUE(f.IsSelected()) << r.what;
    }
}

TEST(CmdTransTest, FileCountIsBounded)
{
    // A count over the maximum is refused and reads 0 instead of being cut down to the limit,
    // whereas a missing count is a valid 0. The value 0xFFFFFFFF would be -1 in a signed
    // comparison and slip under the upper bound.
    struct Row {
        std::vector<sim::Tlv> params;
        uint16_t err;
        uint32_t count;
    } rows[] = {
        {{sim::Tlv::u32(0, 3)}, 0, 3},
        {{}, 0, 0},
        {{sim::Tlv::u32(0, TRANS_FILE_CNT_MAX)}, 0, TRANS_FILE_CNT_MAX},
        {{sim::Tlv::u32(0, TRANS_FILE_CNT_MAX + 1)}, ERR_PARAM_ERROR, 0},
        {{sim::Tlv::u32(0, 0xFFFFFFFF)}, ERR_PARAM_ERROR, 0},
    };
    for (const Row &r : rows) {
        FakeDev st("cnt");
        CCmdTxTransFilecnt c(QString::fromStdString(st.name()), st.dev, "/d");
        LogCapture::get().clear();
        EXPECT_EQ(answer(c, r.params), r.err);
        EXPECT_EQ(c.GetCount(), r.count);
        EXPECT_EQ(LogCapture::get().count("over the maximum"), r.err ? 1u : 0u);
    }
}

TEST(CmdTransTest, SendRefusesWhatNoFrameCarriesBeforeBuildingIt)
{
    uint8_t digest[MD5_DIGEST_SIZE] = {1, 2, 3};
    // The chunk of 65500 bytes fits an item of its own, but the other items push the body past its
    // limit, so both sizes have to be checked.
    struct Row {
        size_t chunk;
        bool digest;
        uint16_t err;
    } rows[] = {
        {20480, true, 0},
        {65536, true, ERR_CMD_LENGTH_ERROR},   // beyond what a byte string may hold
        {70000, true, ERR_CMD_LENGTH_ERROR},
        {65500, true, ERR_CMD_LENGTH_ERROR},   // the item fits, the whole body does not
        {100, false, ERR_PARAM_ERROR},          // never without the file's digest
    };
    for (const Row &r : rows) {
        FakeDev st("send");
        CCmdTxTransSendContent c(QString::fromStdString(st.name()), st.dev, 0, uint32_t(r.chunk), pattern(r.chunk));
        c.SetFileInfo("f", "2.9.1");
        if (r.digest)
            c.SetMd5(digest);
        EXPECT_EQ(c.Send(), r.err) << r.chunk;
        // No reply is delivered in this loop, so an accepted send stays in the waiting state. A
        // refusal ends the command at once, and the frame count shows that nothing reached the
        // device.
        EXPECT_EQ(c.GetState(), r.err ? CMD_TX_STATE_SEND_FAILED : CMD_TX_STATE_REQ_DOING) << r.chunk;
        EXPECT_EQ(c.GetErrCode(), r.err) << r.chunk;
        EXPECT_EQ(st.frames().size(), r.err ? 0u : 1u) << r.chunk;
    }

    FakeDev st("send");
    CCmdTxTransSendContent c(QString::fromStdString(st.name()), st.dev, 0, 10, pattern(10));
    c.SetMd5(digest);
    // The value in tag 0 of the reply is what GetRespValue() returns afterwards.
    EXPECT_EQ(answer(c, {sim::Tlv::u32(0, 10)}), 0);
    EXPECT_EQ(c.GetRespValue(), 10u);
}

}  // namespace
