/*
 * Keeps an editable copy of each station's configuration block beside the live stations, so edits
 * can be seen before they are sent. SetDevs fills two parallel vectors, and a row number of the
 * view indexes both. data takes cell texts from the copy and compares the copy with the station's
 * current block for the highlight. setData writes edits into the copy alone, whereas the checked
 * flag lives in the station itself, so a change there is seen by whoever else holds that station.
 */
#include "views/model_dev_config.h"

#include <QColor>
#include <QStringList>

#include "core/station/dev_text.h"

namespace {

// Indexed by section, so the order must follow the Column enum. The macro only marks the texts;
// headerData translates them at each call.
const char *const kHeaders[CModelDevConfig::COL_NUM] = {
    QT_TRANSLATE_NOOP("CModelDevConfig", "选择"),
    QT_TRANSLATE_NOOP("CModelDevConfig", "GPS天线"),
    QT_TRANSLATE_NOOP("CModelDevConfig", "开机默认方法"),
    QT_TRANSLATE_NOOP("CModelDevConfig", "开机是否采集"),
};

QString Text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

}  // namespace

CModelDevConfig::CModelDevConfig(QObject *parent) : QAbstractTableModel(parent) {}

void CModelDevConfig::SetDevs(const std::vector<CDevPtr> &devs)
{
    // m_devs and m_rows must stay the same length: data and setData test the row against m_devs
    // and then index both.
    m_devs = devs;
    m_rows.clear();
    m_rows.reserve(m_devs.size());
    for (const CDevPtr &dev : m_devs) {
        // A snapshot: a later report from the station does not alter the row, it only shows up as
        // a difference in Pending.
        m_rows.push_back(dev->m_info->GetCfgInfo());
        dev->m_checked = 0;
    }
}

int CModelDevConfig::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devs.size());
}

int CModelDevConfig::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_NUM;
}

QVariant CModelDevConfig::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section < COL_NUM ? tr(kHeaders[section]) : QVariant();
    // Vertical titles are station names. A negative section has been turned away above, so the
    // cast cannot wrap.
    if (size_t(section) >= m_devs.size())
        return QVariant();
    return tr("%1").arg(Text(m_devs[size_t(section)]->m_name));
}

Qt::ItemFlags CModelDevConfig::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    return f | (index.column() == COL_CHECK ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

QString CModelDevConfig::CellText(const CDev &dev, const DevCfgInfo &row, int column) const
{
    // Until a block has arrived the copied fields say nothing about the station, so the cells stay
    // empty instead of showing them as settings.
    if (!dev.m_info->m_cfg_valid.load())
        return QString();
    switch (column) {
    case COL_GPS_ANTENNA:
        return Text(InExtName(row.GpsAntenna() != 0));
    case COL_DEFAULT_METHOD:
        // Read as a signed 32-bit number: 0xFFFFFFFF reaches GeoTypeName as -1, not as a huge
        // positive value.
        return Text(GeoTypeName(int(int32_t(row.DefaultMethod()))));
    case COL_POWER_ON_ACQ:
        return Text(YesNoName(row.PowerOnAcq() != 0));
    default:
        return QString();
    }
}

// Compares stored values, not texts. A row holding antenna value 1 against a reported 2 is
// pending, although both show the same text.
bool CModelDevConfig::Pending(const DevCfgInfo &row, const DevCfgInfo &now, int column)
{
    switch (column) {
    case COL_GPS_ANTENNA:
        return row.GpsAntenna() != now.GpsAntenna();
    case COL_DEFAULT_METHOD:
        return row.DefaultMethod() != now.DefaultMethod();
    case COL_POWER_ON_ACQ:
        return row.PowerOnAcq() != now.PowerOnAcq();
    default:
        return false;
    }
}

QVariant CModelDevConfig::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_devs.size()) || index.column() >= COL_NUM)
        return QVariant();
    const CDev &dev = *m_devs[size_t(index.row())];
    const DevCfgInfo &row = m_rows[size_t(index.row())];
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return col == COL_CHECK ? QVariant() : QVariant(CellText(dev, row, col));
    case Qt::BackgroundRole:
        // The station's block is fetched anew at each call, so a repaint drops the yellow once the
        // station reports the row's values, without a reload.
        if (col != COL_CHECK && Pending(row, dev.m_info->GetCfgInfo(), col))
            return QColor(Qt::yellow);
        return QVariant();
    case Qt::ForegroundRole:
        return dev.IsOnline() ? QVariant() : QVariant(QColor(Qt::lightGray));
    case Qt::CheckStateRole:
        if (col != COL_CHECK)
            return QVariant();
        return dev.m_checked.load() != 0 ? Qt::Checked : Qt::Unchecked;
    case Qt::UserRole: {
        QStringList choices;
        if (col == COL_CHECK)
            return choices;
        // The current text leads the list and usually appears again among the choices, so the
        // antenna column gives three entries. It is empty while no block has arrived.
        choices << CellText(dev, row, col);
        if (col == COL_GPS_ANTENNA) {
            choices << Text(InExtName(false)) << Text(InExtName(true));
        } else if (col == COL_DEFAULT_METHOD) {
            for (int m = 0; m < GEO_METHOD_NUM; ++m) {
                // Only methods in the station's mask are offered; a current method outside the
                // mask is still present as the first entry.
                if (MaskBit(row.MethodMask(), m))
                    choices << Text(GeoTypeName(m));
            }
        } else {
            choices << Text(YesNoName(false)) << Text(YesNoName(true));
        }
        return choices;
    }
    default:
        return QVariant();
    }
}

bool CModelDevConfig::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= int(m_devs.size()) || index.column() >= COL_NUM)
        return false;
    CDev &dev = *m_devs[size_t(index.row())];
    DevCfgInfo &row = m_rows[size_t(index.row())];
    if (role == Qt::EditRole) {
        const std::string text = value.toString().toStdString();
        switch (index.column()) {
        case COL_GPS_ANTENNA:
            row.SetGpsAntenna(IsInName(text) ? 1 : 0);
            break;
        case COL_DEFAULT_METHOD: {
            // A text that names no method (the name of an unknown method the station reported)
            // would put -1 into the block the station is sent.
            const int method = GeoTypeFromName(text);
            if (method >= 0)
                row.SetDefaultMethod(uint32_t(method));
            break;
        }
        case COL_POWER_ON_ACQ:
            row.SetPowerOnAcq(IsYesName(text) ? 1 : 0);
            break;
        default:
            break;
        }
        // An edited station is one to send to.
        dev.m_checked = 1;
    } else if (role == Qt::CheckStateRole) {
        if (index.column() != COL_CHECK)
            return true;
        // Qt::PartiallyChecked (1) counts as unchecked; only Qt::Checked (2) sets the flag.
        dev.m_checked = value.toInt() == Qt::Checked ? 1 : 0;
    } else {
        return false;
    }
    // The whole row: the check box and the edited cell's colour both follow.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), COL_NUM - 1));
    return true;
}
