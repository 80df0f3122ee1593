// Replies of the file requests on arbitrary bodies: the first byte picks the reader (file count 28,
// file record 29, file content 30, file send 109); for the content reply the next eight bytes are
// the offset and size asked for (big-endian); the rest is the reply's TLV body. Every reader takes
// what it may and refuses the rest: a count never above its maximum, a name never longer than 255
// characters (a record's raw name never over its maximum), content only of exactly the size asked for, and nothing allocated for bytes merely
// announced.
// Run: ./fuzz_file_replies [corpus dir]
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/file/cmd_trans.h"
#include "core/file/trans_file_info.h"
#include "foundation/clog.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

enum : uint8_t { kCount = 0, kInfo = 1, kContent = 2, kSend = 3, kReaders = 4 };
constexpr size_t kRequestHead = 8;
constexpr size_t kBodyMax = 0x10000;

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    if (size < 1 || size > kBodyMax)
        return 0;
    const uint8_t reader = data[0] % kReaders;
    ++data;
    --size;
    uint32_t want_offset = 0, want_size = 0;
    if (reader == kContent) {
        if (size < kRequestHead)
            return 0;
        want_offset = be32(data);
        // A request never asks for more than a frame carries.
        want_size = be32(data + 4) % (CMD_BODY_MAX + 1);
        data += kRequestHead;
        size -= kRequestHead;
    }
    cmd_t *resp = cmd_new(nullptr, 0, 1, 0);
    resp->head.code |= CMD_RESP_FLAG;
    resp->tlvp = tlvp_new();
    tlvp_parse(resp->tlvp, data, uint32_t(size));

    switch (reader) {
    case kCount: {
        CCmdTxTransFilecnt c(QStringLiteral("st"), nullptr, QStringLiteral("/d"));
        const uint16_t e = c.DoGetDataFromResp(resp);
        if (c.GetCount() > TRANS_FILE_CNT_MAX || (e != 0 && c.GetCount() != 0))
            __builtin_trap();
        break;
    }
    case kInfo: {
        CCmdTxTransFileinfo c(QStringLiteral("st"), nullptr, 0, 1);
        c.SetDir(QStringLiteral("/d"));
        if (c.DoGetDataFromResp(resp) != 0)
            __builtin_trap();
        const CTransFileList files = c.GetFiles();
        // Each of the at most 255 bytes of the text gives at most one character (a byte that is no
        // valid UTF-8 becomes a replacement character); the name the requests carry is whole, up to
        // its maximum, or there is no record.
        if (files.size() > 1)
            __builtin_trap();
        if (!files.empty() && (uint32_t(files.front()->GetName().size()) > TRANS_TEXT_MAX ||
                               uint32_t(files.front()->GetNameRaw().size()) > TRANS_NAME_RAW_MAX))
            __builtin_trap();
        break;
    }
    case kContent: {
        auto file = std::make_shared<CTransFileInfo>(nullptr, QStringLiteral("f"));
        CCmdTxTransDownloadContent c(file, want_offset, want_size);
        const uint16_t e = c.DoGetDataFromResp(resp);
        const auto got = c.GetData();
        if (e == 0 && (c.GetRecvSize() != want_size || !got || got->size() != want_size))
            __builtin_trap();
        if (e != 0 && (got || c.GetRecvSize() != 0))
            __builtin_trap();
        break;
    }
    default: {
        CCmdTxTransSendContent c(QStringLiteral("st"), nullptr, 0, 0, {});
        if (c.DoGetDataFromResp(resp) != 0)
            __builtin_trap();
        (void)c.GetRespValue();
        break;
    }
    }
    cmd_free(resp);
    return 0;
}
