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
constexpr int kVersionDigits = 3;

QString without_dots(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char('.'));
    return t;
}

}  // namespace

int server_update_version_number(const QString &text)
{
    bool ok = false;
    const int v = without_dots(text).toInt(&ok, 10);
    return ok ? v : 0;
}

ServerUpdateCheck server_update_check(bool online, const QString &current, const QString &wanted,
                                      const QString &path)
{
    if (!online)
        return SERVER_UPDATE_CHECK_OFFLINE;
    const int cur = server_update_version_number(current);
    if (cur < int(SERVER_UPDATE_MIN_VERSION))
        return SERVER_UPDATE_CHECK_UNSUPPORTED;
    static const QRegularExpression re(QString::fromLatin1(kVersionPattern));
    if (!re.match(wanted).hasMatch() || without_dots(wanted).size() != kVersionDigits)
        return SERVER_UPDATE_CHECK_BAD_VERSION;
    if (cur >= server_update_version_number(wanted))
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
    md5(data.data(), data.size(), out->md5);
    out->data = std::move(data);
    return SERVER_UPDATE_LOAD_OK;
}

uint32_t server_update_send(CJob *job, const QString &station, dev_addr_dev *addr, const ServerUpdateFile &file,
                            const QString &version, const ServerUpdateProgress &progress)
{
    const uint32_t total = uint32_t(file.data.size());
    uint32_t sent = 0;
    while (job != nullptr && sent < total) {
        const uint32_t len = std::min<uint32_t>(SERVER_UPDATE_CHUNK_MAX, total - sent);
        const auto first = file.data.begin() + std::ptrdiff_t(sent);
        auto cmd = std::make_shared<CCmdTxTransSendContent>(station, addr, sent, total,
                                                            std::vector<uint8_t>(first, first + len));
        cmd->SetFileInfo(file.name, version);
        cmd->SetMd5(file.md5);
        const uint16_t err = job_run_cmd(job, cmd);
        const uint32_t taken = cmd->GetRespValue();
        if (err != 0 || taken != len) {
            CLOG_INFO("=====>chunk at %u not taken: error %u, count %u of %u", sent, unsigned(err), taken, len);
            break;
        }
        sent += len;
        if (progress)
            progress(sent);
    }
    return sent;
}
