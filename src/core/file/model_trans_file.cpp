/*
 * Presents a borrowed vector of file records as a five-column table. Views read cells through
 * data, and a click on a check box comes back through setData, which changes the record itself.
 * Both find the record by row number in RecordAt, so an index past the end of a shortened list
 * gives an empty value or a refusal. SortCol reorders that same vector, so a row number is also
 * the record's position in it.
 */
#include "core/file/model_trans_file.h"

#include <algorithm>
#include <ctime>

#include "core/text_forms.h"
#include "foundation/clog.h"
#include "foundation/ex_time.h"

namespace {

// Indexed by Column, so the order must follow that enum. QT_TRANSLATE_NOOP only marks the texts
// for translation; headerData looks them up on each call.
const char *const kHeaders[ModelTransFile::COL_NUM] = {
    QT_TRANSLATE_NOOP("ModelTransFile", "选择"), QT_TRANSLATE_NOOP("ModelTransFile", "站点/目录"),
    QT_TRANSLATE_NOOP("ModelTransFile", "文件"), QT_TRANSLATE_NOOP("ModelTransFile", "大小"),
    QT_TRANSLATE_NOOP("ModelTransFile", "修改时间(GPS)"),
};

// Sizes and times are the instrument's unsigned 32-bit words: a difference taken as a signed value
// would put a file of 2 GiB or more before a small one.
uint32_t TimeKey(const CTransFileInfo &f)
{
    return uint32_t(f.GetTime());
}

// true when a sorts before b in ascending order of the column; columns without a key never do.
bool Less(int column, const CTransFileInfo &a, const CTransFileInfo &b)
{
    switch (column) {
    case ModelTransFile::COL_NAME:
        // Compares UTF-8 bytes, so case counts and digits are not read as numbers: "B" comes
        // before "a", and "file10" before "file2".
        return a.GetName().toUtf8() < b.GetName().toUtf8();
    case ModelTransFile::COL_SIZE:
        return a.GetSize() < b.GetSize();
    case ModelTransFile::COL_TIME:
        return TimeKey(a) < TimeKey(b);
    default:
        return false;
    }
}

}  // namespace

ModelTransFile::ModelTransFile(CTransFileVector *files, QObject *parent)
    : QAbstractTableModel(parent), m_files(files)
{
}

CTransFileInfo *ModelTransFile::RecordAt(int row) const
{
    if (m_files == nullptr || row < 0 || size_t(row) >= m_files->size())
        return nullptr;
    return (*m_files)[size_t(row)].get();
}

int ModelTransFile::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_files == nullptr ? 0 : int(m_files->size());
}

int ModelTransFile::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_NUM;
}

QVariant ModelTransFile::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= COL_NUM)
        return QVariant();
    return tr(kHeaders[section]);
}

QVariant ModelTransFile::data(const QModelIndex &index, int role) const
{
    const CTransFileInfo *f = index.isValid() ? RecordAt(index.row()) : nullptr;
    if (f == nullptr)
        return QVariant();
    // Other columns must answer this role with an invalid variant, or views would draw a check box
    // in them too.
    if (role == Qt::CheckStateRole)
        return index.column() == COL_CHECK ? QVariant(f->IsSelected() ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case COL_DIR:
        return QStringLiteral("%1/%2").arg(f->GetStation(), f->GetDir());
    case COL_NAME:
        return f->GetName();
    case COL_SIZE:
        return SizeToText(double(f->GetSize()));
    case COL_TIME: {
        char text[EX_DATETIME_TEXT_SIZE];
        return QString::fromUtf8(ex_time_format(time_t(TimeKey(*f)), text));
    }
    default:
        return QVariant();
    }
}

bool ModelTransFile::setData(const QModelIndex &index, const QVariant &value, int role)
{
    CTransFileInfo *f = index.isValid() ? RecordAt(index.row()) : nullptr;
    if (f == nullptr || index.column() != COL_CHECK || role != Qt::CheckStateRole)
        return false;
    // Qt::Checked is 2, so a plain true, which converts to 1, clears the tick.
    f->SetSelected(value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // Comes after the flag is stored, so a slot that counts the ticked records sees the new state.
    emit signalCheckChanged();
    return true;
}

Qt::ItemFlags ModelTransFile::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == COL_CHECK)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

void ModelTransFile::SortCol(int column)
{
    const bool known = column >= 0 && column < COL_NUM;
    const int down = known ? m_sort_down[column] : 0;
    CLOG_INFO("sort down=%d", down);
    if (!known || column == COL_CHECK || column == COL_DIR || m_files == nullptr || m_files->size() < 2)
        return;
    // Stable: records with equal keys keep their order.
    std::stable_sort(m_files->begin(), m_files->end(), [column, down](const CTransFileInfoPtr &a, const CTransFileInfoPtr &b) {
        // Descending swaps the operands instead of negating the result: a negated Less would be
        // true for equal keys, which std::stable_sort does not allow. With times 300 and 100,
        // Less(100, 300) holds, so 300 goes first.
        return down ? Less(column, *b, *a) : Less(column, *a, *b);
    });
}
