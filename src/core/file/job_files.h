// File jobs: jobs that run the file requests (core/file/cmd_trans.h) over whole lists of instrument
// files. `CJobFilesGetDir` lists one directory, `CJobFilesDownload` downloads the selected files
// chunk by chunk into a local folder, `CJobFilesDeal` applies one file operation to the selected
// files (the program deletes with CMD_CODE_FILE_DELETE), and `CJobFilesSend` sends a local file to
// an instrument (the program never starts it). The file dialogs make them, give them a sink, start
// them and show their texts and progress counters.
//
// Every step runs with the job's lock held: OnStart on the thread that calls Start, before the send
// thread exists; the step after a command on "Cmd_Recv", "Cmd_OT_Proc" or the send thread. Steps
// queue with AddCmdNoLock and count with GetCmdCnt. A destructor first stops the send thread and
// leaves the in-flight registry (StopSendThread), so no step runs any more, and only then frees
// what the steps use.
//
// Names that reach the local disk come from instruments (or the relay's aliases): a file or station
// name becomes part of a local path only when it is a plain name (not empty, no separator, not "."
// or "..", no drive prefix, no control character), and only when the folder it lands in resolves
// to the chosen folder (or the station's sub-folder right inside it); such a name is never sent in a
// file operation (a delete) either. A file is written under a temporary name beside its place and
// renamed onto its name once every byte has arrived, so no file that carries its real name is ever
// partial. The texts for the sink are translated (context "CJobFiles").
#ifndef VEXA_CORE_FILE_JOB_FILES_H
#define VEXA_CORE_FILE_JOB_FILES_H

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include <QString>
#include <QStringList>

#include "core/file/trans_file_info.h"
#include "core/job.h"
#include "foundation/md5.h"
#include "platform/plat_file.h"

// The jobs' names. The deletion job is named by its creator; the program uses this name.
inline constexpr char JOB_FILES_NAME_GET_DIR[] = "update dir";
inline constexpr char JOB_FILES_NAME_DOWNLOAD[] = "download file";
inline constexpr char JOB_FILES_NAME_DELETE[] = "删除文件";
inline constexpr char JOB_FILES_NAME_SEND[] = "send file";
// Version text of every chunk the send job sends.
inline constexpr char JOB_FILES_SEND_VERSION[] = "2.9.1";

enum : uint32_t {
    JOB_FILES_GET_DIR_LIMIT = 1,   // one information request at a time
    JOB_FILES_DOWNLOAD_LIMIT = 5,  // chunks queued or in flight
    JOB_FILES_DEAL_LIMIT = 1,
    JOB_FILES_SEND_LIMIT = 5,
    // Largest chunk asked for or sent; smaller over a link whose block is smaller.
    JOB_FILES_CHUNK_MAX = 20480,
    // Largest file downloaded or sent: the progress counters are ints.
    JOB_FILES_SIZE_MAX = 0x7FFFFFFF,
};

// The chunk for a link whose largest block is max_data_len: JOB_FILES_CHUNK_MAX or less, never 0
// (a station without a connected address gets the full chunk; its request then fails at the send).
uint32_t job_files_chunk_len(int max_data_len);

class CJobFiles : public CJob {
public:
    // Copies the list and counts its selected records (the file total).
    CJobFiles(const CTransFileList &files, const QString &name, CItfCmdInfo *sink, uint32_t limit);
    ~CJobFiles() override;

    static int CountSelected(const CTransFileList &files);
    // Copies under the job's lock.
    CTransFileList GetFilesGot();
    int GetFileTotal();
    int GetFilesGotCnt();

protected:
    // Under the job's lock.
    int m_file_total;
    CTransFileList m_files_got;
    const CTransFileList m_files;
};

// Lists one directory of one station: the file count (28), then one information request (29) per
// file, one at a time. Progress counts files. Stops at the first failed request; the records got
// so far stay.
class CJobFilesGetDir : public CJobFiles {
public:
    // No sink (the dialog gives one); queues the count request.
    CJobFilesGetDir(dev_addr_dev *addr, const QString &station, const QString &dir);
    ~CJobFilesGetDir() override;

protected:
    void DoProcessAfterCmdFinished(CCmd *cmd, bool ok) override;

private:
    dev_addr_dev *const m_addr;
    const QString m_station;
    const QString m_dir;
    uint32_t m_next_start = 0;
    uint8_t m_count_phase = 1;
};

// Downloads the selected files one after the other, at most JOB_FILES_DOWNLOAD_LIMIT chunks queued
// or in flight, into the local folder (or a sub-folder per station). Files that exist locally are
// skipped unless overwrite is set; a file whose chunk fails is given up and the job goes on with
// the next one, and ends failed with that chunk's error. Progress counts the bytes of the current
// file. Each chunk is written at its own offset, and only when its command belongs to the file
// being downloaded: replies of a file given up never reach another file.
class CJobFilesDownload : public CJobFiles {
public:
    // An empty folder downloads nothing ("未选择下载目录！").
    CJobFilesDownload(const QString &folder, const CTransFileList &files, CItfCmdInfo *sink);
    ~CJobFilesDownload() override;

    // Before Start.
    void SetSubDirPerDev(bool on);
    void SetOverwrite(bool on);
    // How many selected records already exist locally under that folder; a record whose names are
    // refused counts as absent. Creates nothing.
    static int CountLocalExisting(const CTransFileList &files, const QString &folder, bool sub_dir);

protected:
    void DoProcessAfterCmdFinished(CCmd *cmd, bool ok) override;
    // On the final states: the summary, and a partial file is removed.
    void DoProcessStateChanged(JobState state) override;
    void OnStart() override;

private:
    // All below with the job's lock held.
    // Moves to the next selected record that is to be downloaded (skipping and reporting the others)
    // and tells which it is; none left: no current file.
    void BeginNextFile();
    void QueueChunks();
    // Makes the temporary file of the current file; false (reported) when it cannot.
    bool OpenLocal();
    // Gives up the current file: its temporary file goes, its chunks still out are disowned.
    void DropLocal();
    // The current file is whole: renames it onto its name; false (reported) when that fails.
    // 0 when the file got its name, PLAT_FILE_EXISTS when something else took the name meanwhile
    // (overwrite off), -1 when it failed; the temporary file is gone in every case.
    int FinishLocal();
    void OnChunk(CCmd *cmd, bool ok);
    void GiveUpFile();

    uint8_t m_sub_dir = 0;
    uint8_t m_overwrite = 0;
    const QString m_folder;  // UTF-8
    CTransFileList::const_iterator m_next;  // next record to consider
    CTransFileInfoPtr m_current;            // null between files
    std::string m_local_path;               // where the current file goes (system code page)
    std::string m_tmp_path;                 // its temporary name while it is written
    plat_file_t m_fd = PLAT_FILE_INVALID;
    uint32_t m_bytes_recv = 0;
    uint32_t m_offset_next = 0;
    uint32_t m_block = JOB_FILES_CHUNK_MAX;
    bool m_requested_all = false;
    std::set<const CCmd *> m_chunks;  // chunk commands of the current file still out
    // Local files this job made: a later record whose name reads the same (overwrite or not) is
    // another file of the instrument and never replaces it.
    std::set<std::string> m_local_made;
};

// One file operation (the creator's code) on every selected record, in list order, one request at
// a time. Progress counts files. A record whose name a download would refuse (not a plain name) is
// never sent: it is named when the job starts and in every progress text. With nothing to send it
// ends (finished) when started: no reply would ever end it.
class CJobFilesDeal : public CJobFiles {
public:
    // No sink (the dialog gives one); queues every request at once.
    CJobFilesDeal(uint8_t code, const CTransFileList &files, const QString &name);
    ~CJobFilesDeal() override;
    // The refused names, control characters shown as '?'.
    QStringList GetRefused();

protected:
    void DoProcessAfterCmdFinished(CCmd *cmd, bool ok) override;
    void OnStart() override;

private:
    // Under the job's lock.
    QString ProgressText() const;

    const uint8_t m_code;
    QStringList m_refused;
};

// Sends a local file to an instrument in chunks (109), at most JOB_FILES_SEND_LIMIT queued or in
// flight, each with the file's total size and the MD5 digest of the whole file; stops at the first
// failed chunk. The program never starts it.
class CJobFilesSend : public CJobFiles {
public:
    CJobFilesSend(dev_addr_dev *addr, const QString &station, const QString &path, CItfCmdInfo *sink);
    ~CJobFilesSend() override;

protected:
    void DoProcessAfterCmdFinished(CCmd *cmd, bool ok) override;
    void OnStart() override;

private:
    // With the job's lock held.
    void QueueChunks();
    void StopSending();

    dev_addr_dev *const m_addr;
    const QString m_station;
    const QString m_path;  // UTF-8
    uint8_t m_go_on = 1;
    FILE *m_file = nullptr;
    uint32_t m_total = 0;
    uint32_t m_offset_next = 0;
    uint32_t m_block = JOB_FILES_CHUNK_MAX;
    bool m_requested_all = false;
    int m_queued = 0;
    int m_acked = 0;
    uint8_t m_md5[MD5_DIGEST_SIZE] = {};
};

#endif
