/*
 * Puts the parameters of the file requests into their records and takes the answers out again. A
 * job creates a command and completes it with its setters before queueing it; DoSetDataToReq then
 * writes the class's own tags and ends with the base call. DoGetDataFromResp checks a reply before
 * storing anything from it, and a nonzero return fails the command. The getters for stored results
 * copy them under the command's lock, so a job can read them while the receiving side works.
 * Download and file-operation commands take their station and address from the file record, which
 * must not be null.
 */
#include "core/file/cmd_trans.h"

#include <algorithm>
#include <cstring>

#include "core/cmd_catalog.h"
#include "foundation/clog.h"
#include "foundation/err.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

constexpr double kContentTimeoutFactor = 1.5;
constexpr double kMsPerSecond = 1000.0;
// In UTF-8 a byte whose top two bits are 10 continues a character: 0xBD & 0xC0 gives 0x80, while a
// lead byte such as 0xE4 gives 0xC0.
constexpr uint8_t kUtf8ContinuationMask = 0xC0;
constexpr uint8_t kUtf8Continuation = 0x80;

// Texts go out with their NUL, copied into the record: the record may outlive the command in the
// command layer's pending list.
void set_text(cmd_t *req, uint8_t tag, const QString &text)
{
    // The converted text is a temporary that dies with this statement, so a setter that kept the
    // pointer would leave the record with freed memory.
    cmd_set_str(req, tag, text.toUtf8().constData());
}

QString log_name(const char *name)
{
    return QString::fromLatin1(name);
}

}  // namespace

QByteArray trans_cut_text(const QByteArray &utf8)
{
    if (uint32_t(utf8.size()) <= TRANS_TEXT_MAX)
        return utf8;
    // The byte at cut is the first one dropped, so it decides whether a character is split. With
    // one ASCII byte followed by three-byte characters, byte 255 is the last byte of the character
    // starting at 253, and 253 bytes are kept.
    int cut = int(TRANS_TEXT_MAX);
    // Back to the first byte of the character the cut would split.
    while (cut > 0 && (uint8_t(utf8[cut]) & kUtf8ContinuationMask) == kUtf8Continuation)
        --cut;
    return utf8.left(cut);
}

// --- 28 --------------------------------------------------------------------------------------

CCmdTxTransFilecnt::CCmdTxTransFilecnt(const QString &target, dev_addr_dev *addr, const QString &dir)
    : CCmdTx(target, addr, CMD_CODE_FILE_CNT, log_name(CMD_LOG_GET_FILE_CNT)), m_dir(trans_cut_text(dir.toUtf8()))
{
}

void CCmdTxTransFilecnt::DoSetDataToReq(cmd_t *req)
{
    cmd_set_str(req, FILE_TAG_DIR, m_dir.constData());
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxTransFilecnt::DoGetDataFromResp(const cmd_t *resp)
{
    const uint32_t n = cmd_get_u32(resp, FILE_TAG_CNT, 0);
    // The test comes before the store, so a refused count leaves m_count as it was. Exactly
    // TRANS_FILE_CNT_MAX files still pass.
    if (n > TRANS_FILE_CNT_MAX) {
        CLOG_ERR("file count %u of %s over the maximum %u", unsigned(n), m_dir.constData(),
                 unsigned(TRANS_FILE_CNT_MAX));
        return ERR_PARAM_ERROR;
    }
    m_count = n;
    return 0;
}

uint32_t CCmdTxTransFilecnt::GetCount() const
{
    Lock();
    const uint32_t n = m_count;
    Unlock();
    return n;
}

// --- 29 --------------------------------------------------------------------------------------

CCmdTxTransFileinfo::CCmdTxTransFileinfo(const QString &target, dev_addr_dev *addr, uint32_t start, uint32_t count)
    : CCmdTx(target, addr, CMD_CODE_FILE_INFO, log_name(CMD_LOG_GET_FILE_INFO)), m_start(start), m_count(count)
{
}

void CCmdTxTransFileinfo::DoSetDataToReq(cmd_t *req)
{
    set_text(req, FILE_TAG_DIR, m_dir);
    cmd_set_u32(req, FILE_TAG_START, m_start);
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxTransFileinfo::DoGetDataFromResp(const cmd_t *resp)
{
    const char *text = cmd_get_str(resp, FILE_TAG_NAME, "");
    // Looking one byte past the maximum tells a name that just fits (4096) from a longer one
    // without walking all of it. The log therefore shows 4097 however long the name is.
    const size_t len = strnlen(text, TRANS_NAME_RAW_MAX + 1);
    if (len > TRANS_NAME_RAW_MAX) {
        CLOG_ERR("file name of %u bytes in %s over the maximum %u: no record", unsigned(len),
                 m_dir.toUtf8().constData(), unsigned(TRANS_NAME_RAW_MAX));
        // This ends as a success without a record: after a failed command CJobFilesGetDir returns
        // before it queues the next index, so one overlong name would hold up the listing.
        return 0;
    }
    // The requests about the file name it by these bytes: two names may differ only in bytes the
    // text below cannot show (another code page, the part past the cut).
    const QByteArray raw(text, int(len));
    auto file = std::make_shared<CTransFileInfo>(GetDevAddr(), QString::fromUtf8(trans_cut_text(raw)));
    file->SetNameRaw(raw);
    file->SetStation(GetTargetName());
    file->SetDir(m_dir);
    file->SetSize(cmd_get_u32(resp, FILE_TAG_SIZE, 0));
    file->SetTime(cmd_get_int(resp, FILE_TAG_TIME, 0));
    m_files.push_back(file);
    return 0;
}

CTransFileList CCmdTxTransFileinfo::GetFiles() const
{
    Lock();
    // Only the list is copied; its entries still point to the same CTransFileInfo objects.
    CTransFileList files = m_files;
    Unlock();
    return files;
}

// --- 30 --------------------------------------------------------------------------------------

CCmdTxTransDownloadContent::CCmdTxTransDownloadContent(const CTransFileInfoPtr &file, uint32_t offset, uint32_t size)
    : CCmdTx(file->GetStation(), file->GetDevAddr(), CMD_CODE_FILE_DOWNLOAD, log_name(CMD_LOG_DOWNLOAD_FILES)),
      m_file(file),
      m_offset(offset),
      m_size(size)
{
}

uint32_t CCmdTxTransDownloadContent::GetTimeoutMs() const
{
    const int block = m_file->GetMaxDataLen();
    // The floor holds until the chunk exceeds 40 blocks, as 40 x 1.5 x 1000 is 60000. A chunk of
    // 100000 bytes with blocks of 1000 gets 150000 ms.
    const double grown = block > 0 ? double(m_size) * kContentTimeoutFactor / block * kMsPerSecond : 0.0;
    return std::max<uint32_t>(TRANS_CONTENT_TIMEOUT_MIN_MS, uint32_t(grown));
}

void CCmdTxTransDownloadContent::DoSetDataToReq(cmd_t *req)
{
    cmd_set_str(req, FILE_TAG_CONTENT_PATH, m_file->GetPathRaw().constData());
    cmd_set_u32(req, FILE_TAG_CONTENT_SIZE, m_size);
    cmd_set_u32(req, FILE_TAG_CONTENT_OFFSET, m_offset);
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxTransDownloadContent::DoGetDataFromResp(const cmd_t *resp)
{
    const uint32_t offset = cmd_get_u32(resp, FILE_TAG_RESP_OFFSET, 0);
    const uint32_t n = cmd_get_u32(resp, FILE_TAG_RESP_SIZE, 0);
    const uint8_t *data = nullptr;
    const uint32_t present = cmd_get_bytes_ref(resp, FILE_TAG_RESP_DATA, &data);
    // A reply that announces its size but carries fewer bytes is as short as what it carries.
    const uint32_t got = std::min(n, present);
    // Offset, announced size and carried size must all match. If 1000 bytes were asked for and the
    // reply announces 1000 but carries 600, got is 600, the log shows 1000 against 600 and the
    // chunk is refused.
    if (offset != m_offset || n != m_size || got != n) {
        CLOG_ERR("offset:%d, resp:%d", int(m_offset), int(offset));
        CLOG_ERR("size:%d, resp:%d", int(m_size), int(n != m_size ? n : got));
        return ERR_FILE_GET_CONTENT_FAILE;
    }
    m_recv_size = n;
    // The bytes are copied into a vector of their own, so they outlive the reply. The copy is
    // bounded, since n equals m_size here; for an empty file n is 0 and the vector is empty but
    // not null.
    m_data = std::make_shared<const std::vector<uint8_t>>(data, data + n);
    return 0;
}

uint32_t CCmdTxTransDownloadContent::GetRecvSize() const
{
    Lock();
    const uint32_t n = m_recv_size;
    Unlock();
    return n;
}

std::shared_ptr<const std::vector<uint8_t>> CCmdTxTransDownloadContent::GetData() const
{
    Lock();
    // Copying the pointer shares the bytes instead of duplicating them. They are const, so the
    // caller may go on reading after the lock is released, even if a later reply replaces m_data.
    auto data = m_data;
    Unlock();
    return data;
}

// --- 31 --------------------------------------------------------------------------------------

CCmdTxTransBackup::CCmdTxTransBackup(const QString &target, dev_addr_dev *addr, const QString &log_name)
    : CCmdTx(target, addr, CMD_CODE_FILE_BACKUP, log_name)
{
}

QString CCmdTxTransBackup::GetDescription() const
{
    return QStringLiteral("Undefined");
}

// --- file operation --------------------------------------------------------------------------

CCmdTxTransFileDeal::CCmdTxTransFileDeal(uint8_t code, const CTransFileInfoPtr &file)
    : CCmdTx(file->GetStation(), file->GetDevAddr(), code, log_name(CMD_LOG_FILE_DEAL)), m_file(file)
{
}

void CCmdTxTransFileDeal::DoSetDataToReq(cmd_t *req)
{
    set_text(req, FILE_TAG_DEAL_DIR, m_file->GetDir());
    cmd_set_str(req, FILE_TAG_DEAL_NAME, m_file->GetNameRaw().constData());
    CCmdTx::DoSetDataToReq(req);
}

// --- 109 -------------------------------------------------------------------------------------

CCmdTxTransSendContent::CCmdTxTransSendContent(const QString &target, dev_addr_dev *addr, uint32_t offset,
                                               uint32_t total, std::vector<uint8_t> chunk)
    : CCmdTx(target, addr, CMD_CODE_FILE_SEND_CONTENT, log_name(CMD_LOG_SEND_FILE)),
      m_offset(offset),
      m_total(total),
      m_chunk(std::move(chunk))
{
}

void CCmdTxTransSendContent::SetFileInfo(const QString &file_name, const QString &version)
{
    m_file_name = file_name;
    m_version = version;
}

void CCmdTxTransSendContent::SetMd5(const uint8_t digest[MD5_DIGEST_SIZE])
{
    // The member's size is used because an array parameter is really a pointer, whose sizeof would
    // not be the digest's length.
    std::memcpy(m_md5, digest, sizeof m_md5);
    m_md5_set = true;
}

// An empty chunk passes, because an empty file is sent as one request without content.
uint16_t CCmdTxTransSendContent::DoCheckReq()
{
    // The byte-string setter stops the program on a value beyond the 16-bit length field; a frame
    // could not carry it anyway.
    if (m_chunk.size() > CMD_BODY_MAX)
        return ERR_CMD_LENGTH_ERROR;
    if (!m_md5_set)
        return ERR_PARAM_ERROR;
    return 0;
}

void CCmdTxTransSendContent::DoSetDataToReq(cmd_t *req)
{
    // Every chunk repeats the total, digest, version and name, so no request depends on an earlier
    // one to say which file it belongs to.
    cmd_set_u32(req, FILE_TAG_SEND_OFFSET, m_offset);
    cmd_set_u32(req, FILE_TAG_SEND_TOTAL, m_total);
    cmd_set_bytes(req, FILE_TAG_SEND_CHUNK, m_chunk.data(), uint32_t(m_chunk.size()));
    cmd_set_bytes(req, FILE_TAG_SEND_MD5, m_md5, MD5_DIGEST_SIZE);
    set_text(req, FILE_TAG_SEND_VERSION, m_version);
    set_text(req, FILE_TAG_SEND_NAME, m_file_name);
    CCmdTx::DoSetDataToReq(req);
}

uint16_t CCmdTxTransSendContent::DoGetDataFromResp(const cmd_t *resp)
{
    // The value is only stored here. CJobFilesSend compares it with the chunk's size and stops
    // sending when they differ.
    m_resp = cmd_get_u32(resp, FILE_TAG_SEND_RESP, 0);
    return 0;
}

uint32_t CCmdTxTransSendContent::GetRespValue() const
{
    Lock();
    const uint32_t v = m_resp;
    Unlock();
    return v;
}
