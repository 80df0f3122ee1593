/*
 * Turns a measurement's result into the cells of a read-only table. The list of display items maps
 * each view column to an item id, and that id selects the header, the cell text and the limit
 * check. data asks the result again at each call and stores nothing, so a repaint shows the latest
 * values. Cells stay empty until a measurement, a frequency index and a harmonic index have all
 * been set.
 */
#include "views/model_res.h"

#include <algorithm>

#include "core/meas/geo_meas.h"
#include "foundation/ex_assert.h"
#include "processing/result.h"

const QColor ModelRes::OVER_LIMIT_COLOR(176, 23, 31);
const QColor ModelRes::BAD_ITEM_COLOR(245, 222, 179);

namespace {

// Indexed by item id, so the order must follow ResItemId. The leading spaces in some titles belong
// to the translation key; trimming them here alone would lose the translation.
const char *const kHeaders[RES_ID_NUM] = {
    QT_TRANSLATE_NOOP("ModelRes", "仪器_通道"),
    QT_TRANSLATE_NOOP("ModelRes", "通道ID"),
    QT_TRANSLATE_NOOP("ModelRes", "M位置(m)"),
    QT_TRANSLATE_NOOP("ModelRes", "采集进度"),
    QT_TRANSLATE_NOOP("ModelRes", "电场振幅(mV)"),
    QT_TRANSLATE_NOOP("ModelRes", "电场振幅均方差(mV)"),
    QT_TRANSLATE_NOOP("ModelRes", "电场相位(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "电场相位均方差(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "视电阻率(Ω·m)"),
    QT_TRANSLATE_NOOP("ModelRes", "视电阻率误差(%)"),
    QT_TRANSLATE_NOOP("ModelRes", "阻抗相位(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "阻抗相位均方差(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "磁场振幅(mV)"),
    QT_TRANSLATE_NOOP("ModelRes", "磁场振幅均方差(mV)"),
    QT_TRANSLATE_NOOP("ModelRes", "磁场相位(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "磁场相位均方差(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "电流振幅(A)"),
    QT_TRANSLATE_NOOP("ModelRes", "电流振幅均方差(A)"),
    QT_TRANSLATE_NOOP("ModelRes", "电流相位(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "电流相位均方差(°)"),
    QT_TRANSLATE_NOOP("ModelRes", "     CP(mrad)"),
    QT_TRANSLATE_NOOP("ModelRes", "CP_STD(mrad)"),
    QT_TRANSLATE_NOOP("ModelRes", "     FS(%)"),
    QT_TRANSLATE_NOOP("ModelRes", "FS_STD(%)"),
};

} // namespace

ModelRes::ModelRes(QObject *parent) : QAbstractTableModel(parent) {}

std::vector<int> ModelRes::SipDisplayItems()
{
    // The order of the ids is the order of the columns on screen.
    return {RES_ID_NAME, RES_ID_M_POS, RES_ID_PROGRESS, RES_ID_E_AMP, RES_ID_E_AMP_ERR, RES_ID_APP,
            RES_ID_APP_ERR, RES_ID_CP, RES_ID_CP_ERR, RES_ID_FS, RES_ID_FS_ERR};
}

std::vector<int> ModelRes::CsamtDisplayItems()
{
    return {RES_ID_NAME, RES_ID_CH_ID, RES_ID_M_POS, RES_ID_PROGRESS, RES_ID_E_AMP, RES_ID_H_AMP,
            RES_ID_APP, RES_ID_APP_ERR, RES_ID_APP_PH, RES_ID_APP_PH_ERR};
}

std::vector<int> ModelRes::DefaultDisplayItems()
{
    return {RES_ID_NAME, RES_ID_M_POS, RES_ID_PROGRESS, RES_ID_APP, RES_ID_APP_ERR, RES_ID_APP_PH, RES_ID_APP_PH_ERR};
}

void ModelRes::ShowItem(int id, bool show)
{
    // A shown item goes to the end, so hiding and showing a column moves it: A, B, C becomes A, C,
    // B after B is hidden and shown. Showing one already present changes nothing, which avoids a
    // double column.
    const auto it = std::find(m_display_items.begin(), m_display_items.end(), id);
    if (show && it == m_display_items.end())
        m_display_items.push_back(id);
    else if (!show && it != m_display_items.end())
        m_display_items.erase(it);
}

QString ModelRes::HeaderText(int id)
{
    if (id < 0 || id >= RES_ID_NUM)
        return QString();
    return tr(kHeaders[id]);
}

int ModelRes::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_meas == nullptr)
        return 0;
    // Read live from the result, so the count can change without a signal from the model. It does
    // not depend on the chosen indexes: rows exist, with empty cells, before these are set.
    return m_meas->GetResult()->GetChNum();
}

int ModelRes::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_display_items.size());
}

QVariant ModelRes::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The tooltip carries the whole title of a column narrowed below it.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole) || section < 0 ||
        section >= static_cast<int>(m_display_items.size()))
        return QVariant();
    // The section is a position in the list, not an id, and has to be mapped first.
    return HeaderText(m_display_items[section]);
}

QVariant ModelRes::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int column = index.column();
    // A column beyond the list is an error, not an empty cell. After shortening the list the owner
    // must announce it before the view asks with an old index.
    EX_ASSERT(column >= 0 && column < static_cast<int>(m_display_items.size()));
    const int id = m_display_items[column];
    // Tested before the result is touched, as both indexes start at -1 and the measurement may be
    // unbound.
    if (m_idx_freq < 0 || m_idx_harm < 0 || m_meas == nullptr)
        return QVariant();
    CResult *res = m_meas->GetResult();
    // The measurement may lay its result out anew before the owner refreshes the view.
    if (index.row() >= res->GetChNum())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const ResChInfo ch = res->GetChInfo(index.row());
        const ResItem item = res->GetResItem(index.row(), m_idx_freq, m_idx_harm);
        // The measurement is asked for its progress text only for the column that shows it.
        const std::string progress =
            id == RES_ID_PROGRESS ? m_meas->GetProgressText(index.row()).toStdString() : std::string();
        // Station names and progress texts are UTF-8; the numbers are plain ASCII.
        return QString::fromStdString(ResCellText(id, ch, item, progress));
    }
    case Qt::TextAlignmentRole:
        // Views read the alignment from the variant as an integer, hence the cast.
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole: {
        const ResItem item = res->GetResItem(index.row(), m_idx_freq, m_idx_harm);
        // An invalid variant leaves the view's own text colour in place.
        return ResCellOverLimit(id, item, m_limit) ? QVariant(OVER_LIMIT_COLOR) : QVariant();
    }
    case Qt::BackgroundRole: {
        const ResItem item = res->GetResItem(index.row(), m_idx_freq, m_idx_harm);
        // The column id plays no part, which is why the colour covers the whole row.
        return item.bad != 0 ? QVariant(BAD_ITEM_COLOR) : QVariant();
    }
    default:
        return QVariant();
    }
}
