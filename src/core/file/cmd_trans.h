// Requests that carry the file operations on an instrument: the number of files of a directory (28),
// one file's record (29), a chunk of a file's content (30), the backup request (31, never built by
// the program), a file operation whose code the creator chooses (the program deletes with 35) and
// a chunk of a file sent to the instrument (109). The file jobs (core/file/job_files.h) drive them.
//
// Requests are built on a job's send thread and replies read on "Cmd_Recv", both under the
// command's lock; what a reply stored is read back through the locked getters.
#ifndef VEXA_CORE_FILE_CMD_TRANS_H
#define VEXA_CORE_FILE_CMD_TRANS_H

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "core/cmd_tx.h"
#include "core/file/trans_file_info.h"
#include "foundation/md5.h"

// Parameter tags of the file requests and replies.
enum : uint8_t {
    FILE_TAG_DIR = 0,            // 28, 29 request: directory text
    FILE_TAG_CNT = 0,            // 28 reply: u32 number of files
    FILE_TAG_START = 1,          // 29 request: u32 index of the first file
    FILE_TAG_NAME = 1,           // 29 reply: file name text
    FILE_TAG_SIZE = 2,           // 29 reply: u32 size in bytes
    FILE_TAG_TIME = 4,           // 29 reply: int seconds
    FILE_TAG_CONTENT_PATH = 125, // 30 request: the file's path text (a request carries no result)
    FILE_TAG_CONTENT_OFFSET = 1, // 30 request: u32 offset
    FILE_TAG_CONTENT_SIZE = 2,   // 30 request: u32 bytes asked for
    FILE_TAG_RESP_OFFSET = 0,    // 30 reply: u32 offset answered
    FILE_TAG_RESP_SIZE = 1,      // 30 reply: u32 bytes sent
    FILE_TAG_RESP_DATA = 2,      // 30 reply: the bytes
    FILE_TAG_DEAL_DIR = 124,     // file operation request: directory text
    FILE_TAG_DEAL_NAME = 123,    // file operation request: file name text
    FILE_TAG_SEND_OFFSET = 0,    // 109 request: u32 offset of the chunk
    FILE_TAG_SEND_TOTAL = 1,     // 109 request: u32 size of the whole file
    FILE_TAG_SEND_CHUNK = 2,     // 109 request: the chunk
    FILE_TAG_SEND_VERSION = 3,   // 109 request: version text
    FILE_TAG_SEND_NAME = 4,      // 109 request: file name text
    FILE_TAG_SEND_MD5 = 5,       // 109 request: MD5 of the whole file (16 bytes)
    FILE_TAG_SEND_RESP = 0,      // 109 reply: u32
};

enum : uint32_t {
    // Directory and file-name texts are held in 256-byte buffers on the instrument: longer ones are
    // cut to 255 bytes (at a character boundary).
    TRANS_TEXT_MAX = 255,
    // Longest file name a listing reply may carry; a record of a longer one is not made.
    TRANS_NAME_RAW_MAX = 4096,
    // Most files one directory listing accepts: the count sizes the listing's requests and the
    // records it keeps, so a larger one is refused.
    TRANS_FILE_CNT_MAX = 100000,
    // A download chunk's reply time-out is never below this.
    TRANS_CONTENT_TIMEOUT_MIN_MS = 60000,
};

// Bytes of the text, cut to TRANS_TEXT_MAX without splitting a UTF-8 sequence.
QByteArray trans_cut_text(const QByteArray &utf8);

// 28: how many files a directory holds.
class CCmdTxTransFilecnt : public CCmdTx {
public:
    CCmdTxTransFilecnt(const QString &target, dev_addr_dev *addr, const QString &dir);
    void DoSetDataToReq(cmd_t *req) override;
    // Refuses a count above TRANS_FILE_CNT_MAX (ERR_PARAM_ERROR, logged).
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    // Under the lock; 0 until a reply was taken.
    uint32_t GetCount() const;

private:
    const QByteArray m_dir;  // cut
    uint32_t m_count = 0;
};

// 29: the record of the file at one index of a directory; one record per reply.
class CCmdTxTransFileinfo : public CCmdTx {
public:
    // count is kept, not sent: the instrument answers one file per request.
    CCmdTxTransFileinfo(const QString &target, dev_addr_dev *addr, uint32_t start, uint32_t count);
    // Before the command is queued.
    void SetDir(const QString &dir) { m_dir = dir; }
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    // Copy of the records received, under the lock.
    CTransFileList GetFiles() const;
    uint32_t GetStart() const { return m_start; }
    uint32_t GetCount() const { return m_count; }

private:
    const uint32_t m_start;
    const uint32_t m_count;
    QString m_dir;
    CTransFileList m_files;
};

// 30: size bytes of a file from offset on. The reply must answer exactly the offset and size asked
// for; anything else fails with ERR_FILE_GET_CONTENT_FAILE after two log lines, and bytes announced
// beyond the request are never allocated.
class CCmdTxTransDownloadContent : public CCmdTx {
public:
    CCmdTxTransDownloadContent(const CTransFileInfoPtr &file, uint32_t offset, uint32_t size);
    // Grows with the chunk over a slow link: max(60000, size x 1.5 / L x 1000) ms with L the
    // largest block of the file's station (the second term 0 when L is not positive).
    uint32_t GetTimeoutMs() const override;
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;

    // Fixed at construction.
    const CTransFileInfoPtr &GetFile() const { return m_file; }
    uint32_t GetOffset() const { return m_offset; }
    uint32_t GetSize() const { return m_size; }
    // Under the lock: what the last accepted reply carried (0 and null before one).
    uint32_t GetRecvSize() const;
    std::shared_ptr<const std::vector<uint8_t>> GetData() const;

private:
    const CTransFileInfoPtr m_file;
    const uint32_t m_offset;
    const uint32_t m_size;
    uint32_t m_recv_size = 0;
    std::shared_ptr<const std::vector<uint8_t>> m_data;
};

// 31: no parameters of its own; the reply changes nothing. The program never builds it.
class CCmdTxTransBackup : public CCmdTx {
public:
    CCmdTxTransBackup(const QString &target, dev_addr_dev *addr, const QString &log_name);
    virtual QString GetDescription() const;
};

// A file operation with the creator's code on one file (the program deletes with
// CMD_CODE_FILE_DELETE); the reply carries only its result.
class CCmdTxTransFileDeal : public CCmdTx {
public:
    CCmdTxTransFileDeal(uint8_t code, const CTransFileInfoPtr &file);
    void DoSetDataToReq(cmd_t *req) override;
    const CTransFileInfoPtr &GetFile() const { return m_file; }

private:
    const CTransFileInfoPtr m_file;
};

// 109: one chunk of a file sent to the instrument, with the file's total size, name, a version text
// and the MD5 digest of the whole file. The digest checks that the file arrived intact; it proves
// nothing about who sent it. A request whose chunk no frame can carry fails with
// ERR_CMD_LENGTH_ERROR, one without a digest with ERR_PARAM_ERROR, before anything is sent.
class CCmdTxTransSendContent : public CCmdTx {
public:
    CCmdTxTransSendContent(const QString &target, dev_addr_dev *addr, uint32_t offset, uint32_t total,
                           std::vector<uint8_t> chunk);
    // Before the command is queued.
    void SetFileInfo(const QString &file_name, const QString &version);
    // Copied: the caller's buffer may go at once.
    void SetMd5(const uint8_t digest[MD5_DIGEST_SIZE]);
    // The reply's time-out (CMD_TX_TIMEOUT_MS unless set); before the command is queued.
    void SetTimeoutMs(uint32_t ms) { m_timeout_ms = ms; }
    uint32_t GetTimeoutMs() const override { return m_timeout_ms; }

    uint16_t DoCheckReq() override;
    void DoSetDataToReq(cmd_t *req) override;
    uint16_t DoGetDataFromResp(const cmd_t *resp) override;
    // Under the lock: tag 0 of the last reply.
    uint32_t GetRespValue() const;
    uint32_t GetOffset() const { return m_offset; }
    uint32_t GetChunkSize() const { return uint32_t(m_chunk.size()); }

private:
    const uint32_t m_offset;
    const uint32_t m_total;
    const std::vector<uint8_t> m_chunk;
    QString m_file_name;
    QString m_version;
    uint8_t m_md5[MD5_DIGEST_SIZE] = {};
    bool m_md5_set = false;
    uint32_t m_resp = 0;
    uint32_t m_timeout_ms = CMD_TX_TIMEOUT_MS;
};

#endif
