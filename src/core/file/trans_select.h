// The file transfer dialog's rules that need no widget: which instrument directories each mode
// offers, the group titles, choosing files by date, the batch list's edits and taking the files a
// job has finished out of a list. The dialog (tools/dlg_download_file.h) holds the lists and calls
// these on the GUI thread; nothing here locks, and only the selected flags may change meanwhile on
// another thread (a running job reads them).
#ifndef VEXA_CORE_FILE_TRANS_SELECT_H
#define VEXA_CORE_FILE_TRANS_SELECT_H

#include <cstdint>
#include <vector>

#include <QString>

#include "core/file/model_trans_file.h"
#include "core/file/trans_file_info.h"

// The date form of the dialog's two date fields.
inline constexpr char TRANS_DATE_FORMAT[] = "yyyy/MM/dd";

// One entry of the directory combo: its text and the instrument directory it lists.
struct TransDirEntry {
    QString text;
    QString dir;
};

// The directory entries a mode offers, in order: -1 the stand-alone dialog (every method), 0 AMT,
// 1 MT, 2 SIP, 3 CSAMT; any other mode "log" only.
std::vector<TransDirEntry> TransDirEntries(int mode);

struct TransFilesSum {
    int count = 0;
    int selected = 0;
    uint64_t selected_bytes = 0;  // sizes are the instrument's u32 words: no sum overflows
};
TransFilesSum TransSum(const CTransFileVector &files);
// "<head>(共<n>个文件，已选<m>，总共<size of the selected>)", in the dialog's language.
QString TransFilesTitle(const QString &head, const CTransFileVector &files);

// Selects exactly the files whose date (the instrument's time as TimeToText shows it, date part)
// lies from start to end, both included; texts in TRANS_DATE_FORMAT, blanks around them ignored.
// An invalid date or a start after the end changes nothing and returns false.
bool TransSelectByDate(const CTransFileVector &files, const QString &start, const QString &end);

// Every record's selected flag := the opposite of the first record's; nothing for an empty list.
void TransToggleAll(const CTransFileVector &files);

// Appends a copy of every selected record of from that names no file already in batch (or appended
// before it); returns how many it appended.
int TransBatchAdd(CTransFileVector *batch, const CTransFileVector &from);
// Removes every selected record; returns how many.
int TransBatchRemoveSelected(CTransFileVector *batch);
// Removes every record that names the same file as one of done; returns how many.
int TransRemoveSame(CTransFileVector *files, const CTransFileList &done);

// The list form the file jobs take.
CTransFileList TransToList(const CTransFileVector &files);

#endif
