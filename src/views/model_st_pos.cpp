/*
 * Shows a list of GPS position items as a table whose columns can be hidden, with a check box on
 * the name. The model holds only a pointer to the owner's vector and reads the items at each call,
 * so the vector must stay alive while it is bound. A view column is first mapped through m_cols to
 * a column id, which then picks the value. The check is the one thing that can be edited: it is
 * stored in the item and reported by checkChanged.
 */
#include "views/model_st_pos.h"

#include <QColor>

#include "core/items/item_gps_pos.h"
#include "processing/geodesy.h"

namespace {

// Indexed by column id; the empty first entry keeps the other titles in line with their ids.
const char *const kHeaders[ST_POS_COL_NUM] = {
    "",
    QT_TRANSLATE_NOOP("CModelStPos", "X坐标"),
    QT_TRANSLATE_NOOP("CModelStPos", "Y坐标"),
    QT_TRANSLATE_NOOP("CModelStPos", "经度°"),
    QT_TRANSLATE_NOOP("CModelStPos", "纬度°"),
    QT_TRANSLATE_NOOP("CModelStPos", "高程m"),
};

const QColor CELL_BACKGROUND(240, 240, 240);

} // namespace

CModelStPos::CModelStPos(QObject *parent) : QAbstractTableModel(parent)
{
    // checkChanged carries this type, and a queued connection can deliver it only once it is
    // registered.
    qRegisterMetaType<QVector<CItem *>>();
    for (int id = 0; id < ST_POS_COL_NUM; ++id)
        m_cols.append(id);
}

void CModelStPos::SetItems(std::vector<CItem *> *items)
{
    // Only the pointer is taken and nothing is signalled, so the caller has to tell the views.
    // Null leaves a table without rows.
    m_items = items;
}

// A column shown again is appended, so it comes back as the last one and not at its old place.
void CModelStPos::SetColShown(int id, bool shown)
{
    const bool present = m_cols.contains(id);
    if (shown && !present)
        m_cols.append(id);
    else if (!shown && present)
        m_cols.removeAll(id);
}

int CModelStPos::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || m_items == nullptr ? 0 : static_cast<int>(m_items->size());
}

int CModelStPos::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols.size();
}

int CModelStPos::ColId(const QModelIndex &index) const
{
    // A column beyond the list gives -1, which matches no id, so an index from before a column was
    // hidden gets an empty answer.
    return index.column() >= 0 && index.column() < m_cols.size() ? m_cols[index.column()] : -1;
}

QVariant CModelStPos::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    const int id = section >= 0 && section < m_cols.size() ? m_cols[section] : -1;
    if (id <= ST_POS_COL_NAME || id >= ST_POS_COL_NUM)
        return QString();
    return tr(kHeaders[id]);
}

QVariant CModelStPos::data(const QModelIndex &index, int role) const
{
    if (m_items == nullptr || !index.isValid() || index.row() >= static_cast<int>(m_items->size()))
        return QVariant();
    // The cast gives null for a null entry as well as for an item of another type; such a row
    // keeps its place but stays blank.
    const auto *item = qobject_cast<const CItemGpsPos *>((*m_items)[index.row()]);
    if (item == nullptr)
        return QVariant();
    const int id = ColId(index);
    switch (role) {
    case Qt::DisplayRole:
        switch (id) {
        case ST_POS_COL_NAME:
            return item->GetName();
        case ST_POS_COL_X:
            return item->m_x;
        case ST_POS_COL_Y:
            return item->m_y;
        case ST_POS_COL_LON:
            // Longitude and latitude are converted for display only, and the item keeps its stored
            // form. X, Y and height are shown as stored.
            return NmeaToDeg(item->m_lon);
        case ST_POS_COL_LAT:
            return NmeaToDeg(item->m_lat);
        case ST_POS_COL_HEIGHT:
            return item->m_height;
        default:
            return QVariant();
        }
    case Qt::BackgroundRole:
        return CELL_BACKGROUND;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::CheckStateRole:
        // Answered for the name alone, because Qt draws a check box in any cell that returns a
        // valid check state.
        if (id == ST_POS_COL_NAME)
            return item->GetChecked() != 0 ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags CModelStPos::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Compared by id and not by position, since hiding and showing can move the name away from the
    // first column.
    if (ColId(index) == ST_POS_COL_NAME)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool CModelStPos::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_items == nullptr || !index.isValid() || index.row() >= static_cast<int>(m_items->size()) ||
        role != Qt::CheckStateRole || ColId(index) != ST_POS_COL_NAME)
        return false;
    // No cast to the GPS type as in data: the checked flag is set through CItem itself.
    CItem *item = (*m_items)[index.row()];
    if (item == nullptr)
        return false;
    item->SetChecked(value.toInt() == Qt::Checked ? 1 : 0);
    // Sent after the flag is stored, so a receiver that reads the item sees the new state.
    emit checkChanged(QVector<CItem *>{item});
    return true;
}
