/*
 * Shows a list of stations owned elsewhere as a table, without copying it. Every read goes through
 * Row, which looks into the bound list at that moment, so the model holds no station data of its
 * own. A tick made by the user is written straight into the station record by setData, where the
 * owner can read it. Because the row count is live too, the list may only change between
 * BeginChange and EndChange, or the views keep stale rows.
 */
#include "tools/model_station_in_cloud.h"

#include <QColor>

#include "foundation/ex_time.h"

CModelStationInCloud::CModelStationInCloud(QObject *parent) : QAbstractTableModel(parent) {}

void CModelStationInCloud::SetStList(std::vector<StationInCloud *> *list)
{
    // The pointer changes between the two reset calls, so views drop the indexes and counts they
    // took from the old list.
    beginResetModel();
    m_vt_data = list;
    endResetModel();
}

StationInCloud *CModelStationInCloud::Row(int row) const
{
    // A row outside the list reads empty rather than ending the program: a view may ask for a row
    // its cached count still holds.
    if (m_vt_data == nullptr || row < 0 || size_t(row) >= m_vt_data->size())
        return nullptr;
    return (*m_vt_data)[size_t(row)];
}

int CModelStationInCloud::rowCount(const QModelIndex &parent) const
{
    // Only the root has rows; a cell is never the parent of a table of its own.
    if (parent.isValid() || m_vt_data == nullptr)
        return 0;
    return int(m_vt_data->size());
}

int CModelStationInCloud::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(COL_NUM);
}

QVariant CModelStationInCloud::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() < 0 || index.column() >= int(COL_NUM))
        return QVariant();
    const StationInCloud *st = Row(index.row());
    if (st == nullptr)
        return QVariant();
    switch (role) {
    case Qt::CheckStateRole:
        if (index.column() == COL_CHECK)
            return st->ticked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::ForegroundRole:
        // Asked for each cell, whatever its column, so a station that is off is grey across its
        // whole row.
        if (!st->powered)
            return QColor(Qt::lightGray);
        return QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        case COL_POWER:
            return st->powered ? tr("已开机") : tr("已关机");
        case COL_ONLINE_TIME: {
            char buf[EX_DATETIME_TEXT_SIZE];
            // The formatted text lies in the local buffer; fromLatin1 copies it before the buffer
            // ends with this block.
            return tr("%1").arg(QString::fromLatin1(ex_time_format(time_t(st->online_time), buf)));
        }
        case COL_CLOUD_STATE:
            return st->connected ? tr("已连接") : tr("未连接");
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

bool CModelStationInCloud::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    StationInCloud *st = Row(index.row());
    if (st != nullptr && index.column() == COL_CHECK) {
        // Only Qt::Checked counts as ticked: a value of 2 stores 1, while 0 and the partial state
        // 1 both store 0.
        st->ticked = value.toInt() == Qt::Checked ? 1 : 0;
        emit dataChanged(index, index, {Qt::CheckStateRole});
    }
    return true;
}

QVariant CModelStationInCloud::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Each branch of the horizontal switch returns, so the lines below it serve the vertical
    // header alone, which shows the station's name.
    if (orientation == Qt::Horizontal) {
        switch (section) {
        case COL_CHECK:
            return tr("选择");
        case COL_POWER:
            return tr("开/关机状态");
        case COL_ONLINE_TIME:
            return tr("上线时间");
        case COL_CLOUD_STATE:
            return tr("云连接状态");
        default:
            return QVariant();
        }
    }
    const StationInCloud *st = Row(section);
    return st != nullptr ? QVariant(tr("%1").arg(st->name)) : QVariant();
}

Qt::ItemFlags CModelStationInCloud::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Without this flag the view would draw the box from data() but not let the user change it.
    if (index.isValid() && index.column() == COL_CHECK)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
