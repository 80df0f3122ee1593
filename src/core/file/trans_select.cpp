/*
 * Works out the directory choices of a mode, sums and titles lists of file records, and edits
 * their selections. The lists hold shared pointers, so a flag changed through one list shows in
 * another that holds the same record; TransBatchAdd breaks that link by appending copies. Adding
 * to and removing from lists compare files by one key string kept in a hash set, so each record
 * needs one lookup and not a walk through the other list. Null entries are never followed.
 */
#include "core/file/trans_select.h"

#include <algorithm>
#include <unordered_set>

#include <QCoreApplication>
#include <QDate>

#include "core/text_forms.h"

namespace {

// The title is the dialog's text: it is translated in the dialog's context.
const char kTitleContext[] = "DlgDownloadFile";
const char kTitle[] = QT_TRANSLATE_NOOP("DlgDownloadFile", "%1(共%2个文件，已选%3，总共%4)");

const char kLog[] = "log";
// The calibration files of both methods lie in one directory the combo names after both.
const char kAmtCsamtClb[] = "AMT&CSAMT/CLB";
const char kAmtClbDir[] = "AMT/CLB";

// Text and directory are the same string except for the combined calibration entry, which shows
// "AMT&CSAMT/CLB" but lists "AMT/CLB".
TransDirEntry Entry(const char *text)
{
    const QString t = QString::fromUtf8(text);
    return TransDirEntry{t, t == QLatin1String(kAmtCsamtClb) ? QString::fromLatin1(kAmtClbDir) : t};
}

// What IsSame compares, as one key.
std::string SameKey(const CTransFileInfo &f)
{
    // The bytes of the pointer itself go into the key, not what it points to, matching the
    // identity test in IsSame. Such a key means nothing outside this process.
    const dev_addr_dev *addr = f.GetDevAddr();
    std::string key(reinterpret_cast<const char *>(&addr), sizeof addr);
    const QByteArray dir = f.GetDir().toUtf8();
    // The directory's length first: no directory and name pair reads as another.
    const uint32_t n = uint32_t(dir.size());
    // Directory "a" with name "bc" and directory "ab" with name "c" would both read "abc"; the
    // lengths 1 and 2 keep them apart.
    key.append(reinterpret_cast<const char *>(&n), sizeof n);
    key.append(dir.constData(), size_t(dir.size()));
    key.append(f.GetNameRaw().constData(), size_t(f.GetNameRaw().size()));
    return key;
}

}  // namespace

std::vector<TransDirEntry> TransDirEntries(int mode)
{
    std::vector<const char *> texts;
    switch (mode) {
    case -1:
        texts = {"MT/DATA", "MT/CLB", "AMT/DATA", "CSAMT/DATA", kAmtCsamtClb, "SIP/DATA", kLog};
        break;
    case 0:
        texts = {"AMT/DATA", kAmtCsamtClb, kLog};
        break;
    case 1:
        texts = {"MT/DATA", "MT/CLB", kLog};
        break;
    case 2:
        texts = {"SIP/DATA", kLog};
        break;
    case 3:
        texts = {"CSAMT/DATA", kAmtCsamtClb, kLog};
        break;
    default:
        texts = {kLog};
        break;
    }
    std::vector<TransDirEntry> out;
    for (const char *t : texts)
        out.push_back(Entry(t));
    return out;
}

TransFilesSum TransSum(const CTransFileVector &files)
{
    TransFilesSum sum;
    // Null entries count here but not in the selected figures.
    sum.count = int(files.size());
    for (const CTransFileInfoPtr &f : files) {
        if (f && f->IsSelected()) {
            ++sum.selected;
            sum.selected_bytes += f->GetSize();
        }
    }
    return sum;
}

QString TransFilesTitle(const QString &head, const CTransFileVector &files)
{
    const TransFilesSum sum = TransSum(files);
    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order
    // head, count, selected, size.
    return QCoreApplication::translate(kTitleContext, kTitle)
        .arg(head)
        .arg(sum.count)
        .arg(sum.selected)
        .arg(SizeToText(double(sum.selected_bytes)));
}

// A time word of 2147483648 or more sits in the record's int as a negative number; the cast to
// uint32_t in the loop restores it, so it is not read as a time before 1970.
bool TransSelectByDate(const CTransFileVector &files, const QString &start, const QString &end)
{
    const QString form = QString::fromLatin1(TRANS_DATE_FORMAT);
    const QDate from = QDate::fromString(start.trimmed(), form);
    const QDate to = QDate::fromString(end.trimmed(), form);
    if (!from.isValid() || !to.isValid() || from > to)
        return false;
    for (const CTransFileInfoPtr &f : files) {
        if (!f)
            continue;
        // The instrument's u32 word, as the tables show it.
        const QString text = TimeToText(time_t(uint32_t(f->GetTime())));
        // Only the text before the first blank is parsed, so the time of day plays no part and a
        // file from late on the end date is still inside.
        const QDate date = QDate::fromString(text.section(QLatin1Char(' '), 0, 0), form);
        // Files outside the range are unticked, not left as they were, and so is a file whose text
        // gives no valid date.
        f->SetSelected(date.isValid() && from <= date && date <= to);
    }
    return true;
}

void TransToggleAll(const CTransFileVector &files)
{
    if (files.empty() || !files.front())
        return;
    // Read once before the loop, because the loop's first step flips this very record. With the
    // first on and the second off, both end off.
    const bool on = !files.front()->IsSelected();
    for (const CTransFileInfoPtr &f : files) {
        if (f)
            f->SetSelected(on);
    }
}

int TransBatchAdd(CTransFileVector *batch, const CTransFileVector &from)
{
    std::unordered_set<std::string> have;
    for (const CTransFileInfoPtr &f : *batch) {
        if (f)
            have.insert(SameKey(*f));
    }
    int added = 0;
    for (const CTransFileInfoPtr &f : from) {
        // The insert must come last: an unselected record that entered the set would block a
        // selected record of the same file later in from. Its second is false when the key was
        // already there.
        if (!f || !f->IsSelected() || !have.insert(SameKey(*f)).second)
            continue;
        // The copy has its own flag, so unticking the file in the source list later leaves the
        // batch as it is.
        batch->push_back(std::make_shared<CTransFileInfo>(*f));
        ++added;
    }
    return added;
}

int TransBatchRemoveSelected(CTransFileVector *batch)
{
    const size_t before = batch->size();
    // Null entries are dropped along with the selected ones and count in the result.
    batch->erase(std::remove_if(batch->begin(), batch->end(),
                                [](const CTransFileInfoPtr &f) { return !f || f->IsSelected(); }),
                 batch->end());
    return int(before - batch->size());
}

int TransRemoveSame(CTransFileVector *files, const CTransFileList &done)
{
    if (done.empty())
        return 0;
    std::unordered_set<std::string> gone;
    for (const CTransFileInfoPtr &f : done) {
        if (f)
            gone.insert(SameKey(*f));
    }
    const size_t before = files->size();
    // Null entries stay here, unlike in TransBatchRemoveSelected. Two records of one finished file
    // both go and count as 2.
    files->erase(std::remove_if(files->begin(), files->end(),
                                [&gone](const CTransFileInfoPtr &f) { return f && gone.count(SameKey(*f)) > 0; }),
                 files->end());
    return int(before - files->size());
}

CTransFileList TransToList(const CTransFileVector &files)
{
    // The pointers are copied, not the records, so a flag changed through files is seen through
    // the list as well.
    return CTransFileList(files.begin(), files.end());
}
