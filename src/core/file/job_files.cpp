/*
 * Runs the file transfers with an instrument as jobs: listing a directory, downloading, operating
 * on files and sending one. Listing, download and sending keep the number of queued commands
 * within the job's limit; when a command ends, DoProcessAfterCmdFinished takes its result and
 * queues what comes next. A file operation instead queues its whole batch in the constructor. The
 * hooks share their offsets, counters and file handles under the job's lock, hence the NoLock
 * calls in them. Downloads are written under a temporary name and get their own name only when
 * whole. Destructors must stop the send thread before anything it uses goes away.
 */
#include "core/file/job_files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>

#include "core/file/cmd_trans.h"
#include "foundation/clog.h"
#include "foundation/codepage.h"
#include "foundation/ex_file.h"
#include "link/dev_addr.h"

namespace {

// The operator reads these in the file transfer dialog, in the language of the interface.
const char kTrContext[] = "CJobFiles";
// QT_TRANSLATE_NOOP only marks the literal for the translation tools. tr_text looks it up when the
// text is shown, using kTrContext, which must stay equal to the context given here or the source
// text appears untranslated.
const char kTextDirProgress[] = QT_TRANSLATE_NOOP("CJobFiles", "仪器%1目录%2下共有%3个文件，已刷新%4个。");
const char kTextDownloading[] = QT_TRANSLATE_NOOP("CJobFiles", "共%1个文件，已下载%2个。 正在下载仪器%3的文件%4...");
const char kTextExists[] = QT_TRANSLATE_NOOP("CJobFiles", "文件%1已存在，取消下载！");
const char kTextCreateFailed[] = QT_TRANSLATE_NOOP("CJobFiles", "创建文件%1失败！");
const char kTextFileFailed[] = QT_TRANSLATE_NOOP("CJobFiles", "文件%1下载失败！");
const char kTextAllDone[] = QT_TRANSLATE_NOOP("CJobFiles", "文件下载完成！共%1个文件，下载成功%2个。");
const char kTextSomeFailed[] = QT_TRANSLATE_NOOP("CJobFiles", "文件下载完成！共%1个文件，下载成功%2个，下载失败%3个。");
const char kTextInterrupted[] = QT_TRANSLATE_NOOP("CJobFiles", "文件下载已中断！共%1个文件，完整下载%2个。");
const char kTextNoFolder[] = QT_TRANSLATE_NOOP("CJobFiles", "未选择下载目录！");
const char kTextBadName[] = QT_TRANSLATE_NOOP("CJobFiles", "文件名%1不合法，取消下载！");
const char kTextTooLarge[] = QT_TRANSLATE_NOOP("CJobFiles", "文件%1过大，取消下载！");
const char kTextDealProgress[] = QT_TRANSLATE_NOOP("CJobFiles", "%1:共%2个文件，已成功处理%3个。");
const char kTextDealBadName[] = QT_TRANSLATE_NOOP("CJobFiles", "文件名%1不合法，未发送！");
const char kTextDealRefused[] = QT_TRANSLATE_NOOP("CJobFiles", "%1 文件名不合法、未发送：%2");
const char kTextSendDone[] = QT_TRANSLATE_NOOP("CJobFiles", "发送完成");
// The deletion job's name as the program gives it (JOB_FILES_NAME_DELETE), for the translation.
[[maybe_unused]] const char kNameDelete[] = QT_TRANSLATE_NOOP("CJobFiles", "删除文件");
// The same length for every file: a name that grew with the file's own would pass the longest name
// a folder takes for legal names near that limit.
const char kTmpPrefix[] = ".vexa-download.";

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

QString tr_text(const char *text)
{
    return QCoreApplication::translate(kTrContext, text);
}

// A name from an instrument that may become one element of a local path.
bool is_plain_name(const QString &name)
{
    // Joined to a folder, these names would stand for the folder itself or its parent instead of a
    // file in it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // "C:x" would name a drive's folder where drives exist.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].unicode() < 0x80 && name[0].isLetter())
        return false;
    for (const QChar ch : name) {
        // Both separators are refused whatever the platform, so "../x" and "..\x" are turned down
        // alike.
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// What a refused name looks like in a message: its control characters made visible.
QString shown_name(const QString &name)
{
    QString out = name;
    for (QChar &ch : out) {
        if (ch.category() == QChar::Other_Control)
            ch = QLatin1Char('?');
    }
    return out;
}

// Where a record goes locally (system code page): the folder, the station's sub-folder when asked,
// the file name. Nothing is touched. Empty, with the refused name in *refused, when a name may not
// become part of a path.
struct LocalPath {
    std::string folder;  // the chosen folder
    std::string dir;     // the folder the file lands in
    std::string file;
};

// With folder /data, station S1 and file a.dat, the result is /data/S1/a.dat with sub-folders and
// /data/a.dat without. The station's name is checked only when it becomes part of the path. The
// folder is not checked at all, since it comes from the caller and not from the instrument.
bool local_path_of(const CTransFileInfo &f, const QString &folder, bool sub_dir, LocalPath *out, QString *refused)
{
    if (sub_dir && !is_plain_name(f.GetStation())) {
        *refused = f.GetStation();
        return false;
    }
    if (!is_plain_name(f.GetName())) {
        *refused = f.GetName();
        return false;
    }
    out->folder = utf8_to_ansi(utf8(folder).constData());
    out->dir = out->folder;
    if (sub_dir)
        out->dir += "/" + utf8_to_ansi(utf8(f.GetStation()).constData());
    out->file = out->dir + "/" + utf8_to_ansi(utf8(f.GetName()).constData());
    return true;
}

// Creates the folders of the path and checks that the one the file lands in is the chosen folder
// itself or the station's sub-folder right inside it, links resolved.
bool make_local_dir(const LocalPath &p, bool sub_dir, const QString &station)
{
    ex_mkdir_p(p.dir.c_str());
    std::string base, dir;
    // Resolving both paths reveals a link in the way: if /data/S1 links to /etc, dir becomes /etc,
    // which is not /data/S1, and the folder is refused.
    if (!plat_path_resolve(p.folder.c_str(), &base) || !plat_path_resolve(p.dir.c_str(), &dir))
        return false;
    if (!sub_dir)
        return dir == base;
    const std::string sub = utf8_to_ansi(utf8(station).constData());
    // A root folder already ends in a slash. Adding another would give "//S1", which never equals
    // the resolved "/S1".
    return dir == (base == "/" ? base + sub : base + "/" + sub);
}

std::string shown_path(const std::string &path)
{
    return ansi_to_utf8(path.c_str());
}

}  // namespace

uint32_t job_files_chunk_len(int max_data_len)
{
    // A length of 0 must not be returned: the chunk loops add it to their offset and would never
    // reach the end of the file.
    if (max_data_len <= 0 || uint32_t(max_data_len) >= JOB_FILES_CHUNK_MAX)
        return JOB_FILES_CHUNK_MAX;
    return uint32_t(max_data_len);
}

// --- CJobFiles -------------------------------------------------------------------------------

CJobFiles::CJobFiles(const CTransFileList &files, const QString &name, CItfCmdInfo *sink, uint32_t limit)
    : CJob(name, sink, limit), m_file_total(CountSelected(files)), m_files(files)
{
}

CJobFiles::~CJobFiles()
{
    // The derived destructors make this call too, and must: by the time this one runs, the derived
    // members and overrides that the thread may still use are gone.
    StopSendThread();
}

int CJobFiles::CountSelected(const CTransFileList &files)
{
    return int(std::count_if(files.begin(), files.end(),
                             [](const CTransFileInfoPtr &f) { return f && f->IsSelected(); }));
}

CTransFileList CJobFiles::GetFilesGot()
{
    Lock();
    CTransFileList got = m_files_got;
    Unlock();
    return got;
}

int CJobFiles::GetFileTotal()
{
    Lock();
    const int n = m_file_total;
    Unlock();
    return n;
}

int CJobFiles::GetFilesGotCnt()
{
    Lock();
    const int n = int(m_files_got.size());
    Unlock();
    return n;
}

// --- CJobFilesGetDir -------------------------------------------------------------------------

CJobFilesGetDir::CJobFilesGetDir(dev_addr_dev *addr, const QString &station, const QString &dir)
    : CJobFiles(CTransFileList(), QString::fromUtf8(JOB_FILES_NAME_GET_DIR), nullptr, JOB_FILES_GET_DIR_LIMIT),
      m_addr(addr),
      m_station(station),
      m_dir(dir)
{
    m_file_total = 0;
    // This is the only request the job starts with; the count it brings back decides how many
    // record requests follow.
    AddCmd(std::make_shared<CCmdTxTransFilecnt>(station, addr, dir), true);
}

CJobFilesGetDir::~CJobFilesGetDir()
{
    StopSendThread();
}

void CJobFilesGetDir::DoProcessAfterCmdFinished(CCmd *cmd, bool ok)
{
    if (!ok)
        return;
    // The flag tells which class the static_cast may name. That holds because the count request is
    // alone in the job until it ends, and everything queued after it is a CCmdTxTransFileinfo.
    if (m_count_phase) {
        m_count_phase = 0;
        m_file_total = int(static_cast<CCmdTxTransFilecnt *>(cmd)->GetCount());
        SetProgressNoLock(m_file_total, 0);
    } else {
        const CTransFileList got = static_cast<CCmdTxTransFileinfo *>(cmd)->GetFiles();
        m_files_got.insert(m_files_got.end(), got.begin(), got.end());
        SetProgressNoLock(m_file_total, int(m_files_got.size()));
    }
    // m_next_start moves on as each index is queued, so no index is asked for twice: 3 files give
    // the starts 0, 1 and 2. For an empty directory the loop does not run and only the text below
    // is printed.
    while (m_next_start < uint32_t(m_file_total) && uint32_t(GetCmdCnt()) < GetLimit()) {
        auto info = std::make_shared<CCmdTxTransFileinfo>(m_station, m_addr, m_next_start, 1);
        info->SetDir(m_dir);
        AddCmdNoLock(info, true);
        ++m_next_start;
    }
    // All four values go in with one arg call. Chained calls would take a "%3" inside a directory
    // name for a placeholder.
    PrintText(tr_text(kTextDirProgress)
                  .arg(m_station, m_dir, QString::number(m_file_total), QString::number(m_files_got.size())));
}

// --- CJobFilesDownload -----------------------------------------------------------------------

CJobFilesDownload::CJobFilesDownload(const QString &folder, const CTransFileList &files, CItfCmdInfo *sink)
    : CJobFiles(files, QString::fromUtf8(JOB_FILES_NAME_DOWNLOAD), sink, JOB_FILES_DOWNLOAD_LIMIT),
      m_folder(folder)
{
    // m_next is an iterator into the job's own list, so entries must not be added to or removed
    // from m_files afterwards.
    m_next = m_files.begin();
}

CJobFilesDownload::~CJobFilesDownload()
{
    StopSendThread();
    // Nothing else runs now: a file still being written is partial and goes.
    DropLocal();
    CLOG_INFO("file_null:%d", m_fd == PLAT_FILE_INVALID ? 1 : 0);
}

void CJobFilesDownload::SetSubDirPerDev(bool on)
{
    Lock();
    m_sub_dir = on ? 1 : 0;
    Unlock();
}

void CJobFilesDownload::SetOverwrite(bool on)
{
    Lock();
    m_overwrite = on ? 1 : 0;
    Unlock();
}

int CJobFilesDownload::CountLocalExisting(const CTransFileList &files, const QString &folder, bool sub_dir)
{
    if (folder.isEmpty())
        return 0;
    // Using the same local_path_of as the download makes the count match the files BeginNextFile
    // would find in the way. A record with a refused name is not counted, as it would not be
    // written.
    int n = 0;
    for (const CTransFileInfoPtr &f : files) {
        LocalPath p;
        QString refused;
        if (f && f->IsSelected() && local_path_of(*f, folder, sub_dir, &p, &refused) &&
            ex_file_exist(p.file.c_str()))
            ++n;
    }
    return n;
}

void CJobFilesDownload::OnStart()
{
    if (m_folder.isEmpty()) {
        // DoProcessStateChanged prints no summary when the folder is empty, so this stays the
        // job's last text.
        PrintText(tr_text(kTextNoFolder));
        SetState(JOB_STATE_FAILED);
        return;
    }
    BeginNextFile();
    if (m_current)
        QueueChunks();
    else
        SetState(JOB_STATE_FINISHED);  // nothing to fetch: the summary ends the job
}

// Chooses the next file to fetch and resets the per-file state. On return m_current is either that
// file, with no chunk queued yet, or null when the list is used up; QueueChunks accepts both.
void CJobFilesDownload::BeginNextFile()
{
    // Besides removing a partial file, this empties m_chunks, so replies still to come for the
    // previous file are no longer taken for chunks of the next one.
    DropLocal();
    m_current.reset();
    m_bytes_recv = 0;
    m_offset_next = 0;
    m_requested_all = false;
    while (m_next != m_files.end()) {
        CTransFileInfoPtr f = *m_next++;
        if (!f || !f->IsSelected())
            continue;
        LocalPath p;
        QString refused;
        // A file skipped here or by the tests below stays in m_file_total but never gets into
        // m_files_got, so the closing summary counts it as failed.
        if (!local_path_of(*f, m_folder, m_sub_dir != 0, &p, &refused)) {
            CLOG_WARN("file name refused: %s", utf8(refused).constData());
            PrintText(tr_text(kTextBadName).arg(shown_name(refused)));
            continue;
        }
        // The second test holds even with overwrite on: when two stations both have a 1.dat and no
        // sub-folders are used, the later one must not replace what this job has just fetched.
        if ((!m_overwrite && ex_file_exist(p.file.c_str())) || m_local_made.count(p.file) > 0) {
            PrintText(tr_text(kTextExists).arg(QString::fromStdString(shown_path(p.file))));
            continue;
        }
        if (f->GetSize() > JOB_FILES_SIZE_MAX) {
            CLOG_WARN("file %s of %u bytes over the maximum", utf8(f->GetName()).constData(), unsigned(f->GetSize()));
            PrintText(tr_text(kTextTooLarge).arg(f->GetName()));
            continue;
        }
        m_current = f;
        m_local_path = p.file;
        m_block = job_files_chunk_len(f->GetMaxDataLen());
        SetProgressNoLock(int(f->GetSize()), 0);
        PrintText(tr_text(kTextDownloading)
                      .arg(QString::number(m_file_total), QString::number(m_files_got.size()), f->GetStation(),
                           f->GetName()));
        return;
    }
}

void CJobFilesDownload::QueueChunks()
{
    if (!m_current)
        return;
    const uint32_t size = m_current->GetSize();
    while (!m_requested_all && uint32_t(GetCmdCnt()) < GetLimit()) {
        // The last chunk takes what is left: 2500 bytes in blocks of 1000 are asked for as 1000 at
        // 0, 1000 at 1000 and 500 at 2000.
        const uint32_t chunk = std::min(size - m_offset_next, m_block);
        auto cmd = std::make_shared<CCmdTxTransDownloadContent>(m_current, m_offset_next, chunk);
        // The pointer serves only as an identity: a command found in the set when it ends belongs
        // to the current file.
        m_chunks.insert(cmd.get());
        AddCmdNoLock(cmd, true);
        m_offset_next += chunk;
        // An empty file is asked for once, for 0 bytes.
        m_requested_all = m_offset_next >= size;
    }
}

// Runs when the first good chunk arrives, not when the file is chosen, so a file that gets no good
// chunk creates neither a folder nor a temporary file.
bool CJobFilesDownload::OpenLocal()
{
    LocalPath p;
    QString refused;
    const bool sub = m_sub_dir != 0;
    if (local_path_of(*m_current, m_folder, sub, &p, &refused) && make_local_dir(p, sub, m_current->GetStation())) {
        // The temporary file is made in the destination folder itself, because a rename cannot
        // move a file between file systems.
        m_fd = plat_file_create_unique(p.dir.c_str(), kTmpPrefix, &m_tmp_path);
    } else {
        CLOG_WARN("local folder of %s is not inside %s", shown_path(p.file).c_str(), utf8(m_folder).constData());
    }
    if (m_fd == PLAT_FILE_INVALID) {
        PrintText(tr_text(kTextCreateFailed).arg(QString::fromStdString(shown_path(m_local_path))));
        return false;
    }
    return true;
}

void CJobFilesDownload::DropLocal()
{
    // An open handle marks an unfinished file. FinishLocal resets it, so the DropLocal at the
    // start of the next file cannot remove one that was completed. The handle is closed before the
    // removal because some platforms do not delete an open file.
    if (m_fd != PLAT_FILE_INVALID) {
        plat_file_close(m_fd);
        m_fd = PLAT_FILE_INVALID;
        plat_file_remove(m_tmp_path.c_str());
    }
    m_tmp_path.clear();
    m_chunks.clear();
}

// Returns 0 once the file has its own name, PLAT_FILE_EXISTS when that name was taken meanwhile,
// and another value for any other failure, a wrong size included. In the failing cases the
// temporary file is removed.
int CJobFilesDownload::FinishLocal()
{
    const bool whole = plat_file_size(m_fd) == int64_t(m_current->GetSize());
    plat_file_close(m_fd);
    m_fd = PLAT_FILE_INVALID;
    // Without overwrite the check before the download is not enough: another job or program may
    // have made the file since.
    int r = -1;
    // Rename replaces a file that is already there, which is what overwrite asks for; publish
    // reports PLAT_FILE_EXISTS instead. A file of the wrong size gets neither and keeps r at -1.
    if (whole)
        r = m_overwrite ? plat_file_rename(m_tmp_path.c_str(), m_local_path.c_str())
                        : plat_file_publish(m_tmp_path.c_str(), m_local_path.c_str());
    if (r != 0) {
        if (r != PLAT_FILE_EXISTS)
            CLOG_ERR("file %s not completed", shown_path(m_local_path).c_str());
        plat_file_remove(m_tmp_path.c_str());
    }
    m_tmp_path.clear();
    return r;
}

void CJobFilesDownload::GiveUpFile()
{
    // The name and size are read before BeginNextFile, which replaces m_current.
    PrintText(tr_text(kTextFileFailed).arg(m_current->GetName()));
    SetProgressNoLock(int(m_current->GetSize()), int(m_current->GetSize()));
    BeginNextFile();
}

void CJobFilesDownload::OnChunk(CCmd *cmd, bool ok)
{
    // One failed chunk gives up the whole file. Its other chunks may still be answered, but they
    // are disowned and not written.
    if (!ok) {
        GiveUpFile();
        return;
    }
    auto *chunk = static_cast<CCmdTxTransDownloadContent *>(cmd);
    if (m_fd == PLAT_FILE_INVALID && !OpenLocal()) {
        // OpenLocal has already told the operator what went wrong, so GiveUpFile and its second
        // message are skipped.
        BeginNextFile();
        return;
    }
    const uint32_t n = chunk->GetRecvSize();
    std::shared_ptr<const std::vector<uint8_t>> data = chunk->GetData();
    // Each chunk is written at its own offset, so the replies may end in any order. For an empty
    // file n is 0, nothing is written and the temporary file stays empty.
    if (n > 0 && (!data || plat_file_write_at(m_fd, data->data(), n, chunk->GetOffset()) != 0)) {
        CLOG_ERR("write of %u bytes at %u to %s failed", unsigned(n), unsigned(chunk->GetOffset()),
                 shown_path(m_tmp_path).c_str());
        GiveUpFile();
        return;
    }
    m_bytes_recv += n;
    SetProgressNoLock(int(m_current->GetSize()), int(m_bytes_recv));
    // An empty m_chunks is not enough. The command was taken out of the set before this call and
    // QueueChunks runs only after it, so the set can be empty while part of the file has not been
    // asked for yet.
    if (!m_requested_all || !m_chunks.empty())
        return;
    // Every chunk asked for has arrived, and they tile the file.
    const int finished = FinishLocal();
    if (finished == PLAT_FILE_EXISTS) {
        PrintText(tr_text(kTextExists).arg(QString::fromStdString(shown_path(m_local_path))));
        SetProgressNoLock(int(m_current->GetSize()), int(m_current->GetSize()));
        BeginNextFile();
        return;
    }
    if (finished != 0) {
        GiveUpFile();
        return;
    }
    // Both entries must be made before BeginNextFile, which looks the next path up in m_local_made
    // and prints the number of files got.
    m_local_made.insert(m_local_path);
    m_files_got.push_back(m_current);
    BeginNextFile();
}

void CJobFilesDownload::DoProcessAfterCmdFinished(CCmd *cmd, bool ok)
{
    // A chunk of a file given up (or of a job cleared) is disowned: its bytes go nowhere.
    if (m_current && m_chunks.erase(cmd) > 0)
        OnChunk(cmd, ok);
    // Runs after a disowned command too, so that the current file's next chunks are queued as soon
    // as the limit allows.
    QueueChunks();
}

void CJobFilesDownload::DoProcessStateChanged(JobState state)
{
    if (state != JOB_STATE_FAILED && state != JOB_STATE_ABORTED && state != JOB_STATE_FINISHED)
        return;
    // Whatever is still being written stays partial: it goes.
    DropLocal();
    // With m_current null and m_next at the end, a command that ends after this neither writes
    // anything nor starts another file.
    m_current.reset();
    m_next = m_files.end();
    if (m_folder.isEmpty())
        return;
    const QString all = QString::number(m_file_total);
    // Failed files are what remains of the total: with 5 selected, 3 fetched, 1 already present
    // and 1 given up, the summary says 2 failed.
    const int got = int(m_files_got.size());
    // Interrupted (by the operator, or a station gone): what reached its name is whole, nothing else.
    if (state == JOB_STATE_ABORTED)
        PrintText(tr_text(kTextInterrupted).arg(all, QString::number(got)));
    else if (got == m_file_total)
        PrintText(tr_text(kTextAllDone).arg(all, all));
    else
        PrintText(tr_text(kTextSomeFailed).arg(all, QString::number(got), QString::number(m_file_total - got)));
}

// --- CJobFilesDeal ---------------------------------------------------------------------------

CJobFilesDeal::CJobFilesDeal(uint8_t code, const CTransFileList &files, const QString &name)
    : CJobFiles(files, name, nullptr, JOB_FILES_DEAL_LIMIT), m_code(code)
{
    int n = 0;
    // AddCmdNoLock and SetProgressNoLock need the job's lock held by the caller. The whole batch
    // is queued under it, and the completion hook afterwards only counts the results.
    Lock();
    for (const CTransFileInfoPtr &f : m_files) {
        if (!f || !f->IsSelected())
            continue;
        // An instrument that joins its directory and the name would act on a parent directory or on
        // a file outside it: what a download refuses is never sent either.
        if (!is_plain_name(f->GetName())) {
            CLOG_WARN("file name refused for code %u: %s", unsigned(code), utf8(f->GetName()).constData());
            m_refused.append(shown_name(f->GetName()));
            continue;
        }
        AddCmdNoLock(std::make_shared<CCmdTxTransFileDeal>(m_code, f), true);
        ++n;
    }
    SetProgressNoLock(n, 0);
    Unlock();
}

CJobFilesDeal::~CJobFilesDeal()
{
    StopSendThread();
}

QStringList CJobFilesDeal::GetRefused()
{
    Lock();
    const QStringList refused = m_refused;
    Unlock();
    return refused;
}

QString CJobFilesDeal::ProgressText() const
{
    // The job's name is itself a source text for the translation; a name that has none is shown as
    // it is.
    const QString text = tr_text(kTextDealProgress)
                             .arg(tr_text(utf8(GetName()).constData()), QString::number(m_file_total),
                                  QString::number(m_files_got.size()));
    if (m_refused.isEmpty())
        return text;
    // The total includes the refused names, so with one of three refused the text ends at 2 of 3
    // at best, and the list added here accounts for the difference.
    return tr_text(kTextDealRefused).arg(text, m_refused.join(QStringLiteral(", ")));
}

void CJobFilesDeal::OnStart()
{
    for (const QString &name : m_refused)
        PrintText(tr_text(kTextDealBadName).arg(name));
    // With nothing queued no command will ever end, so the completion hook cannot print the
    // progress or let the job finish; both are done here.
    if (GetCmdCnt() == 0) {
        if (!m_refused.isEmpty())
            PrintText(ProgressText());
        SetState(JOB_STATE_FINISHED);
    }
}

void CJobFilesDeal::DoProcessAfterCmdFinished(CCmd *cmd, bool ok)
{
    if (!ok)
        return;
    m_files_got.push_back(static_cast<CCmdTxTransFileDeal *>(cmd)->GetFile());
    SetProgressNoLock(m_file_total, int(m_files_got.size()));
    PrintText(ProgressText());
}

// --- CJobFilesSend ---------------------------------------------------------------------------

CJobFilesSend::CJobFilesSend(dev_addr_dev *addr, const QString &station, const QString &path, CItfCmdInfo *sink)
    : CJobFiles(CTransFileList(), QString::fromUtf8(JOB_FILES_NAME_SEND), sink, JOB_FILES_SEND_LIMIT),
      m_addr(addr),
      m_station(station),
      m_path(path)
{
}

CJobFilesSend::~CJobFilesSend()
{
    // The thread goes first, because QueueChunks may still be reading from m_file.
    StopSendThread();
    if (m_file)
        std::fclose(m_file);
}

void CJobFilesSend::OnStart()
{
    if (!m_go_on)
        return;
    const std::string path = utf8_to_ansi(utf8(m_path).constData());
    m_file = ex_fopen_read(path.c_str());
    const long size = m_file ? ex_fsize(m_file) : -1;
    // The tests run from left to right: a missing file, an unknown size and an excessive one are
    // settled before md5_file reads the whole content. The sign is tested before the cast, which
    // would turn -1 into a huge size.
    if (!m_file || size < 0 || uint64_t(size) > JOB_FILES_SIZE_MAX || md5_file(path.c_str(), m_md5) != 0) {
        CLOG_INFO("=====>file open failed !!");
        StopSending();
        SetState(JOB_STATE_FAILED);
        return;
    }
    m_total = uint32_t(size);
    m_block = job_files_chunk_len(dev_addr_max_data_len(m_addr));
    QueueChunks();
}

void CJobFilesSend::QueueChunks()
{
    while (m_go_on && !m_requested_all && uint32_t(GetCmdCnt()) < GetLimit()) {
        // An empty file still makes one pass: len is 0, one chunk without bytes is queued, and 0
        // >= 0 then ends the loop.
        const uint32_t len = std::min(m_total - m_offset_next, m_block);
        std::vector<uint8_t> chunk(len);
        // The file is read straight on without seeking, so its position and m_offset_next must
        // advance together. A short read, for instance because the file shrank after its size was
        // taken, stops the sending.
        if (len > 0 && std::fread(chunk.data(), 1, len, m_file) != len) {
            CLOG_INFO("=====>Send File failed !");
            StopSending();
            // With no command left in the job, no later completion could bring it to an end, so
            // the state is set at once.
            if (GetCmdCnt() == 0)
                SetState(JOB_STATE_FAILED);
            return;
        }
        auto cmd = std::make_shared<CCmdTxTransSendContent>(m_station, m_addr, m_offset_next, m_total, std::move(chunk));
        // The tag names the file, not this computer's folders.
        cmd->SetFileInfo(QFileInfo(m_path).fileName(), QString::fromLatin1(JOB_FILES_SEND_VERSION));
        // Without this DoCheckReq would refuse the chunk with ERR_PARAM_ERROR.
        cmd->SetMd5(m_md5);
        AddCmdNoLock(cmd, true);
        ++m_queued;
        m_offset_next += len;
        m_requested_all = m_offset_next >= m_total;
    }
    // Every byte has been read by now, so the file is closed while the last chunks are still
    // waiting for their replies.
    if (m_requested_all && m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CJobFilesSend::StopSending()
{
    // Clearing the flag stops QueueChunks from adding chunks; those already queued are not
    // withdrawn here. Setting m_file to null keeps the destructor from closing it twice.
    m_go_on = 0;
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void CJobFilesSend::DoProcessAfterCmdFinished(CCmd *cmd, bool ok)
{
    if (!ok) {
        // StopSending clears the flag, so only the first failure is logged and not those of the
        // other chunks still out.
        if (m_go_on)
            CLOG_INFO("=====>Send File failed !");
        StopSending();
        return;
    }
    // The reply counts the bytes the instrument took: a chunk taken in part leaves a hole in its
    // copy of the file, which no later chunk fills.
    const auto *chunk = static_cast<CCmdTxTransSendContent *>(cmd);
    const uint32_t taken = chunk->GetRespValue();
    // If a chunk of 1000 bytes is answered with 600, the sending stops there. A reply without the
    // count reads as 0 and ends the same way, unless the chunk was empty.
    if (taken != chunk->GetChunkSize()) {
        if (m_go_on)
            CLOG_INFO("=====>Send File failed ! chunk at %u: count %u of %u", chunk->GetOffset(), taken,
                      chunk->GetChunkSize());
        StopSending();
        // The command itself ended well, so the job would not otherwise learn that the transfer
        // failed.
        NoteFailureNoLock(ERR_CMD_LENGTH_ERROR);
        return;
    }
    ++m_acked;
    QueueChunks();
    // The text needs the whole file queued and each chunk acknowledged in full: with 3 queued and
    // 2 acknowledged it waits for the third. m_go_on is tested again because QueueChunks may just
    // have stopped on a read error.
    if (m_go_on && m_requested_all && m_acked == m_queued)
        PrintText(tr_text(kTextSendDone));
}
