/*
 * Vets a request to upload a file to a station, reads the file with its MD5 digest, and passes it
 * to the station chunk by chunk through a job's queue. The check turns both version texts into
 * lists of numbers and stops at the first rule broken. The load fills a ServerUpdateFile, which
 * the send then slices by offset. The three share no state, so the caller runs them in that order
 * and carries the results across. The send blocks its thread until the last chunk is answered or
 * one fails.
 */
#include "core/file/server_update.h"

#include <algorithm>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/file/cmd_trans.h"
#include "core/job.h"
#include "foundation/clog.h"
#include "platform/plat_file.h"

namespace {

// The pattern the new-version field accepts: "." is any character, so the length is checked too.
const char kVersionPattern[] = "^\\d{1}.\\d{1}.\\d{1}$";
// Counted after the dots are gone: "2.9.1" leaves "291", 3 characters, while "2x9.1" also matches
// the pattern but leaves "2x91", 4 characters, and is refused.
constexpr int kVersionDigits = 3;

QString without_dots(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('.'));
    return t;
}

}  // namespace

bool server_update_version_fields(const QString &text, std::vector<uint32_t> *fields)
{
    fields->clear();
    if (text.isEmpty())
        return false;
    // An empty part comes from a doubled, leading or trailing dot. Fields pushed before a bad part
    // stay in the list ("2.9.x" leaves 2 and 9), so *fields means something only when the result
    // is true.
    for (const QString &part : text.split(QLatin1Char('.'))) {
        // toUInt would take a sign or spaces; a field is digits only.
        if (part.isEmpty() || std::any_of(part.begin(), part.end(), [](QChar c) {
                return c < QLatin1Char('0') || c > QLatin1Char('9');
            }))
            return false;
        bool ok = false;
        // The part is all digits by now, so the conversion can fail only on overflow, as with
        // 4294967296.
        const uint v = part.toUInt(&ok, 10);
        if (!ok)
            return false;
        fields->push_back(uint32_t(v));
    }
    return true;
}

int server_update_version_compare(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = i < a.size() ? a[i] : 0;
        const uint32_t y = i < b.size() ? b[i] : 0;
        // The first field that differs decides: {2, 10, 1} against {2, 9, 1} gives 1 at index 1,
        // and the last fields are not looked at.
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

ServerUpdateCheck server_update_check(bool online, const QString &current, const QString &wanted,
                                      const QString &path)
{
    if (!online)
        return SERVER_UPDATE_CHECK_OFFLINE;
    // Versions compare field by field: with the dots removed, 2.10.1 would read as 2101 and stand
    // above every version the new-version field can take.
    std::vector<uint32_t> cur;
    const std::vector<uint32_t> min(std::begin(SERVER_UPDATE_MIN_VERSION), std::end(SERVER_UPDATE_MIN_VERSION));
    // A station that has not reported a version yet has an empty text and ends here too.
    if (!server_update_version_fields(current, &cur)) {
        CLOG_INFO("station version \"%s\" is no version number", current.toUtf8().constData());
        return SERVER_UPDATE_CHECK_UNSUPPORTED;
    }
    if (server_update_version_compare(cur, min) < 0)
        return SERVER_UPDATE_CHECK_UNSUPPORTED;
    static const QRegularExpression re(QString::fromLatin1(kVersionPattern));
    std::vector<uint32_t> want;
    // The field parse stands last because it fills want for the comparison below; the two tests
    // before it have already forced digit, dot, digit, dot, digit.
    if (!re.match(wanted).hasMatch() || without_dots(wanted).size() != kVersionDigits ||
        !server_update_version_fields(wanted, &want))
        return SERVER_UPDATE_CHECK_BAD_VERSION;
    // An equal version is refused as well. With 2.10.1 on the station, 2.9.9 stops here (10
    // against 9) and 3.0.0 passes.
    if (server_update_version_compare(cur, want) >= 0)
        return SERVER_UPDATE_CHECK_NOT_HIGHER;
    if (path.isEmpty())
        return SERVER_UPDATE_CHECK_NO_FILE;
    return SERVER_UPDATE_CHECK_OK;
}

ServerUpdateLoad server_update_load(const QString &path, ServerUpdateFile *out)
{
    std::vector<uint8_t> data;
    const int rc = plat_file_read_regular(QFile::encodeName(path).constData(), SERVER_UPDATE_MAX_BYTES, &data);
    ServerUpdateLoad load = SERVER_UPDATE_LOAD_OK;
    if (rc == PLAT_FILE_NOT_REGULAR)
        load = SERVER_UPDATE_LOAD_NOT_REGULAR;
    else if (rc == PLAT_FILE_TOO_LARGE)
        load = SERVER_UPDATE_LOAD_TOO_LARGE;
    else if (rc != 0)
        load = SERVER_UPDATE_LOAD_UNREADABLE;
    else if (data.empty())
        load = SERVER_UPDATE_LOAD_EMPTY;
    if (load != SERVER_UPDATE_LOAD_OK) {
        CLOG_INFO("=====>file open failed !! (%d)", int(load));
        return load;
    }
    out->name = QFileInfo(path).fileName();
    // The digest must be taken before the move below, which takes the bytes out of data.
    md5(data.data(), data.size(), out->md5);
    out->data = std::move(data);
    return SERVER_UPDATE_LOAD_OK;
}

uint32_t server_update_send(CJob *job, const QString &station, dev_addr_dev *addr, const ServerUpdateFile &file,
                            const QString &version, const ServerUpdateProgress &progress, uint32_t chunk_timeout_ms)
{
    // The link's time-out first; a shorter time-out keeps its slack in proportion.
    const uint32_t wait_ms = chunk_timeout_ms + std::min<uint32_t>(JOB_RUN_WAIT_SLACK_MS, chunk_timeout_ms);
    const uint32_t total = uint32_t(file.data.size());
    uint32_t sent = 0;
    // With a null job the loop never runs and the result is 0.
    while (job != nullptr && sent < total) {
        // The last chunk takes what is left: 50000 bytes go as 20480, 20480 and 9040.
        const uint32_t len = std::min<uint32_t>(SERVER_UPDATE_CHUNK_MAX, total - sent);
        const auto first = file.data.begin() + std::ptrdiff_t(sent);
        auto cmd = std::make_shared<CCmdTxTransSendContent>(station, addr, sent, total,
                                                            std::vector<uint8_t>(first, first + len));
        // Name, version, digest and time-out are set before AddCmd, because the job's own thread
        // may take the command as soon as it is queued.
        cmd->SetFileInfo(file.name, version);
        cmd->SetMd5(file.md5);
        cmd->SetTimeoutMs(chunk_timeout_ms);
        job->AddCmd(cmd, true);
        const uint16_t err = job_wait_cmd(job, cmd, int(wait_ms));
        const uint32_t taken = cmd->GetRespValue();
        // sent moves only past a chunk taken whole, so after a failure the result is the end of
        // the last good chunk, below the file's size.
        if (err != 0 || taken != len) {
            CLOG_INFO("=====>chunk at %u not taken: error %u, count %u of %u", sent, unsigned(err), taken, len);
            break;
        }
        sent += len;
        // The default progress is an empty std::function, and calling one throws.
        if (progress)
            progress(sent);
    }
    return sent;
}
