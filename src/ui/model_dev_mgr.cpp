/*
 * Presents the stations of a device manager as a table whose columns are chosen by id and can
 * stand in any order. ReloadDevs is the entry for new data: it merges the manager's list into the
 * rows, so that kept stations stay where they are, then compares the cell texts with the last ones
 * and announces the table as changed. Sorting and moving change only the order held here until
 * StoreOrder hands it to the manager. Ticks are kept in the station records themselves and so
 * survive any change of rows or columns. Columns not known here are left to the Do... methods,
 * which a subclass can override.
 */
#include "ui/model_dev_mgr.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <string>
#include <utility>

#include "core/config/cfg_xml.h"
#include "core/station/dev_mgr.h"
#include "core/station/dev_text.h"

namespace {

// Indexed by column id, so the order must follow the ids in the Column constants. The macro only
// marks the texts for translation; GetColName translates them when asked.
const char *const kColNames[ModelDevMgr::COL_NUM] = {
    QT_TRANSLATE_NOOP("ModelDevMgr", "选择"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "编号"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "告警"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "测量模式"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "任务状态"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "错误码"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "电压(V)"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "温度"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "内存剩余"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "内存总量"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "磁盘剩余"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "磁盘总量"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "GPS锁定"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "GPS闰秒"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "GPS时间"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "卫星数"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "经度"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "纬度"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "网络"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "IP地址"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "控制软件版本"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "内核版本"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "DSP版本"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "CPLD版本"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "FPGA版本"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "发送机软件版本"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "控制软件构建日期"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "内核构建日期"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "ARM板PCB编号"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "采集板PCB编号"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "发送机PCB编号"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "GPS天线"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "默认方法"),
    QT_TRANSLATE_NOOP("ModelDevMgr", "开机采集"),
};

constexpr char kColSep = ',';
constexpr char kLocaleChinese[] = "CN";
constexpr double kTolPower = 1e-8;   // voltage and temperature
constexpr double kTolDegrees = 0.01; // longitude and latitude
// Bits of the GPS flags; data() marks the lock or leap cell as a problem while its bit is clear.
constexpr uint8_t kGpsLocked = 0x01;
constexpr uint8_t kGpsLeap = 0x02;

bool IsColId(int id)
{
    return id >= 0 && id < ModelDevMgr::COL_NUM;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

// The display text of a column id 1-33 other than the alarm (whose language the model decides),
// UTF-8; "" for any other id.
std::string DisplayText(const CDev &dev, int id)
{
    const CDevInfo &info = *dev.m_info;
    switch (id) {
    case ModelDevMgr::COL_NAME: return dev.m_name;
    case ModelDevMgr::COL_GEO_TYPE: return info.GetGeoTypeStr();
    case ModelDevMgr::COL_TASK_STATE: return info.GetTaskStateStr();
    case ModelDevMgr::COL_ERR_CODE: return info.GetErrCodeStr();
    case ModelDevMgr::COL_VOLTAGE: return info.GetVoltageStr();
    case ModelDevMgr::COL_TEMPERATURE: return info.GetTemperatureStr();
    case ModelDevMgr::COL_MEM_FREE: return info.GetMemFreeStr();
    case ModelDevMgr::COL_MEM_TOTAL: return info.GetMemTotalStr();
    case ModelDevMgr::COL_DISK_FREE: return info.GetDiskFreeStr();
    case ModelDevMgr::COL_DISK_TOTAL: return info.GetDiskTotalStr();
    case ModelDevMgr::COL_GPS_LOCK: return info.GetGpsLockStr();
    case ModelDevMgr::COL_GPS_LEAP: return info.GetGpsLeapStr();
    case ModelDevMgr::COL_GPS_TIME: return info.GetGpsTimeStr();
    case ModelDevMgr::COL_GPS_SAT: return info.GetGpsSatStr();
    case ModelDevMgr::COL_LONGITUDE: return info.GetLongitudeStr();
    case ModelDevMgr::COL_LATITUDE: return info.GetLatitudeStr();
    case ModelDevMgr::COL_NET_TYPE: return dev.GetNetTypeStr();
    case ModelDevMgr::COL_IP: return dev.GetIpStr();
    case ModelDevMgr::COL_GPS_ANTENNA: return info.GetGpsAntennaStr();
    case ModelDevMgr::COL_DEF_GEO_TYPE: return info.GetDefGeoTypeStr();
    case ModelDevMgr::COL_POWER_ON_ACQ: return info.GetPowerOnAcqStr();
    default: break;
    }
    // These three groups rely on consecutive ids: the distance from the group's first id is the
    // index passed on, so COL_VER_CTRL asks for version 0 and the next id for version 1.
    if (id >= ModelDevMgr::COL_VER_CTRL && id <= ModelDevMgr::COL_VER_TX)
        return info.GetVersionStr(id - ModelDevMgr::COL_VER_CTRL);
    if (id >= ModelDevMgr::COL_BUILD_CTRL && id <= ModelDevMgr::COL_BUILD_KERNEL)
        return info.GetBuildDateStr(id - ModelDevMgr::COL_BUILD_CTRL);
    if (id >= ModelDevMgr::COL_PCB_ARM && id <= ModelDevMgr::COL_PCB_TX)
        return info.GetPcbStr(id - ModelDevMgr::COL_PCB_ARM);
    return std::string();
}

// What one station sorts by in one column, read once.
struct SortKey {
    // The kind says which of the fields below holds the value; tol is used with REAL only.
    enum Kind { NONE, INT, REAL, TEXT } kind = NONE;
    int64_t i = 0;
    double d = 0;
    double tol = 0;
    std::string s;

    static SortKey Int(int64_t v) { return SortKey{INT, v, 0, 0, {}}; }
    static SortKey Real(double v, double tol) { return SortKey{REAL, 0, v, tol, {}}; }
    static SortKey Text(std::string v) { return SortKey{TEXT, 0, 0, 0, std::move(v)}; }
};

// The kind of key depends on the id alone, never on the station, so two keys of one column can be
// compared field by field. A column without a key here gets NONE and is left to DoCompare.
SortKey KeyOf(const CDev &dev, int id)
{
    const CDevInfo &info = *dev.m_info;
    switch (id) {
    case ModelDevMgr::COL_TASK_STATE: return SortKey::Int(info.GetStatus().JobState());
    case ModelDevMgr::COL_ERR_CODE: return SortKey::Int(info.GetStatus().ErrCode());
    case ModelDevMgr::COL_VOLTAGE: return SortKey::Real(info.GetSysInfo().Voltage(), kTolPower);
    case ModelDevMgr::COL_TEMPERATURE: return SortKey::Real(info.GetSysInfo().Temperature(), kTolPower);
    case ModelDevMgr::COL_LONGITUDE: return SortKey::Real(info.GetGpsInfo().Longitude(), kTolDegrees);
    case ModelDevMgr::COL_LATITUDE: return SortKey::Real(info.GetGpsInfo().Latitude(), kTolDegrees);
    // By their texts as bytes: the IP address too, so it sorts as text, not as a number.
    case ModelDevMgr::COL_NAME:
    case ModelDevMgr::COL_GPS_LOCK:
    case ModelDevMgr::COL_GPS_LEAP:
    case ModelDevMgr::COL_NET_TYPE:
    case ModelDevMgr::COL_IP:
        return SortKey::Text(DisplayText(dev, id));
    default:
        // One range for versions, build dates and board numbers: it relies on their ids lying side
        // by side.
        if (id >= ModelDevMgr::COL_VER_CTRL && id <= ModelDevMgr::COL_PCB_TX)
            return SortKey::Text(DisplayText(dev, id));
        return SortKey();
    }
}

// Both keys of one column; NONE never reaches here.
int CompareKeys(const SortKey &a, const SortKey &b)
{
    switch (a.kind) {
    case SortKey::INT:
        return static_cast<int>(a.i - b.i);
    case SortKey::REAL:
        // With a tolerance of 0.01, longitudes 116.395 and 116.400 count as equal. Equality does
        // not carry over: 10.000 equals 10.008 and 10.008 equals 10.016, yet 10.000 sorts before
        // 10.016.
        if (std::fabs(b.d - a.d) <= a.tol)
            return 0;
        return a.d > b.d ? 1 : -1;
    case SortKey::TEXT:
        // char_traits<char> compares as unsigned bytes; a prefix sorts first.
        return Sign(a.s.compare(b.s));
    case SortKey::NONE:
        break;
    }
    return 0;
}

} // namespace

const QColor &ModelDevMgr::ColorProblem()
{
    // Built on first use, so the colour does not depend on the order in which static objects are
    // set up.
    static const QColor c(176, 23, 31);
    return c;
}

const QColor &ModelDevMgr::ColorAlarmRow()
{
    static const QColor c(245, 222, 179);
    return c;
}

const QColor &ModelDevMgr::ColorOffline()
{
    static const QColor c(Qt::lightGray);
    return c;
}

QVector<int> DefaultDevMgrCols()
{
    return {ModelDevMgr::COL_CHECK,    ModelDevMgr::COL_NET_TYPE, ModelDevMgr::COL_GEO_TYPE,
            ModelDevMgr::COL_TASK_STATE, ModelDevMgr::COL_ALARM,  ModelDevMgr::COL_GPS_LOCK,
            ModelDevMgr::COL_GPS_SAT};
}

// The system locale is read once here, so the language of the alarm names stays the same for the
// life of the model. Rows come only with ReloadDevs.
ModelDevMgr::ModelDevMgr(CDevMgr *mgr, QObject *parent)
    : QAbstractTableModel(parent), m_mgr(mgr), m_locale_name(QLocale::system().name())
{
}

ModelDevMgr::~ModelDevMgr() = default;

// A cell has no children: a count under a valid parent would make every cell a parent of the
// table again for views and testers that walk the tree.
int ModelDevMgr::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int ModelDevMgr::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols.size();
}

// Comparing the model turns away indexes of a proxy or another table, whose row numbers mean
// something else here. The upper bounds turn away an index kept from before rows or columns went.
bool ModelDevMgr::IsValidCell(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() < m_rows.size() &&
           index.column() < m_cols.size();
}

QString ModelDevMgr::GetColName(int id)
{
    return IsColId(id) ? tr(kColNames[id]) : QString();
}

QString ModelDevMgr::CellText(const CDev &dev, int id, uint32_t alarm_word) const
{
    if (id == COL_ALARM) {
        const int alarm = FirstAlarm(alarm_word);
        // A locale name such as "zh_CN" contains "CN" and gets the Chinese name; "zh_TW" or
        // "en_US" gets the English one. Of several alarms in the word, only the one picked by
        // FirstAlarm is named.
        return QString::fromUtf8(m_locale_name.contains(QLatin1String(kLocaleChinese)) ? AlarmNameCn(alarm)
                                                                                        : AlarmNameEn(alarm));
    }
    return QString::fromStdString(DisplayText(dev, id));
}

QVariant ModelDevMgr::data(const QModelIndex &index, int role) const
{
    if (!IsValidCell(index))
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    const CDevPtr &dev = m_rows[index.row()].dev;
    if (dev == nullptr)
        return QVariant();
    const int id = m_cols[index.column()];
    if (id == COL_CHECK && role == Qt::CheckStateRole)
        return dev->m_checked.load() != 0 ? Qt::Checked : Qt::Unchecked;

    // The status block is read only for the roles that use its alarm word: a painted cell asks for
    // about eight roles, and each read takes the record's lock.
    switch (role) {
    case Qt::DisplayRole:
        if (id == COL_CHECK)
            return QVariant();
        // An id outside the known range belongs to a subclass, which supplies its text through
        // DoData.
        if (!IsColId(id))
            return DoData(index, Qt::DisplayRole);
        return CellText(*dev, id, id == COL_ALARM ? dev->m_info->GetStatus().AlarmWord() : 0);
    case Qt::BackgroundRole:
        // Independent of the column, so an alarm tints the whole row, even when the alarm column
        // is not shown.
        return HasAlarm(dev->m_info->GetStatus().AlarmWord()) ? QVariant(ColorAlarmRow()) : QVariant();
    case Qt::ForegroundRole:
        // Comes before the problem colours: an offline station is grey in every column, whatever
        // its last known errors were.
        if (!dev->IsOnline())
            return ColorOffline();
        switch (id) {
        case COL_ALARM:
            return HasAlarm(dev->m_info->GetStatus().AlarmWord()) ? QVariant(ColorProblem()) : QVariant();
        case COL_TASK_STATE:
        case COL_ERR_CODE:
            return dev->m_info->GetStatus().ErrCode() != 0 ? QVariant(ColorProblem()) : QVariant();
        case COL_GPS_LOCK:
            return (dev->m_info->GetGpsInfo().Flags() & kGpsLocked) == 0 ? QVariant(ColorProblem()) : QVariant();
        case COL_GPS_LEAP:
            return (dev->m_info->GetGpsInfo().Flags() & kGpsLeap) == 0 ? QVariant(ColorProblem()) : QVariant();
        default:
            return DoData(index, Qt::ForegroundRole);
        }
    default:
        return QVariant();
    }
}

QVariant ModelDevMgr::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    // The row header names the station, so it can still be told apart when the name column is not
    // shown.
    if (orientation == Qt::Vertical) {
        if (section >= m_rows.size() || m_rows[section].dev == nullptr)
            return QVariant();
        return QString::fromStdString(m_rows[section].dev->m_name);
    }
    if (section >= m_cols.size())
        return QVariant();
    return GetColName(m_cols[section]);
}

Qt::ItemFlags ModelDevMgr::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || index.column() >= m_cols.size())
        return f;
    const int id = m_cols[index.column()];
    if (id == COL_CHECK)
        f |= Qt::ItemIsUserCheckable;
    // IsColId guards the array access: a subclass's id outside the range is never looked up in
    // m_editable.
    if (IsColId(id) && m_editable[size_t(id)])
        f |= Qt::ItemIsEditable;
    return f;
}

bool ModelDevMgr::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!IsValidCell(index))
        return false;
    const CDevPtr &dev = m_rows[index.row()].dev;
    if (dev != nullptr && m_cols[index.column()] == COL_CHECK && role == Qt::CheckStateRole) {
        // The tick goes into the station record, not into the row, so it moves with the station
        // when rows are sorted and is seen by other holders of the record.
        dev->m_checked.store(value.toInt() == Qt::Checked ? 1 : 0);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        emit signalCheckChanged();
        return true;
    }
    // Any other cell or role is the subclass's matter; the base version refuses, which tells the
    // view that nothing was written.
    return DoSetData(index, value, role);
}

// Zero means equal, and equal rows are not swapped, so sorting by a column that nobody compares
// leaves the order alone.
int ModelDevMgr::DoCompare(const CDevPtr &, const CDevPtr &, int) const
{
    return 0;
}

QVariant ModelDevMgr::DoData(const QModelIndex &, int) const
{
    return QVariant();
}

bool ModelDevMgr::DoSetData(const QModelIndex &, const QVariant &, int)
{
    return false;
}

// ---- rows ----

void ModelDevMgr::ReloadDevs()
{
    if (m_mgr == nullptr)
        return;
    std::vector<CDevPtr> devs;
    m_mgr->GetDevs(devs);
    const uint64_t gen = m_mgr->GetGeneration();
    // The manager's order is taken over only at the first load or when its generation has moved.
    // Otherwise each reload would undo a sort or move made in this table.
    const bool take_order = !m_gen_known || gen != m_gen;
    m_gen = gen;
    m_gen_known = true;
    MergeRows(devs, take_order);
    // Follows the merge because the changed cells are recorded by row number, which must be the
    // final one.
    UpdateTexts();
    if (!m_rows.isEmpty() && !m_cols.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, m_cols.size() - 1));
}

// Brings the rows to the given set with removals, insertions and at most one reordering, not a
// reset, so views keep selection and scroll position. Rows A B C with the list C A D first lose B,
// then gain D at the end, giving A C D; with take_order they become C A D.
void ModelDevMgr::MergeRows(const std::vector<CDevPtr> &devs, bool take_order)
{
    QHash<const CDev *, int> wanted;
    QVector<CDevPtr> order;
    for (const CDevPtr &dev : devs) {
        // Nulls and repeats are left out before a position is given, so positions run from 0
        // without gaps and no row ends up with a null station.
        if (dev != nullptr && !wanted.contains(dev.get())) {
            wanted.insert(dev.get(), order.size());
            order.push_back(dev);
        }
    }

    // Gone stations, one run of neighbouring rows at a time from the bottom.
    for (int r = m_rows.size() - 1; r >= 0; --r) {
        // Working from the bottom keeps the row numbers still to be visited valid. If rows 1 and 2
        // of four are gone, r stops at 1 with last at 2, and both leave in one removal.
        if (wanted.contains(m_rows[r].dev.get()))
            continue;
        const int last = r;
        while (r > 0 && !wanted.contains(m_rows[r - 1].dev.get()))
            --r;
        beginRemoveRows(QModelIndex(), r, last);
        m_rows.remove(r, last - r + 1);
        endRemoveRows();
    }

    QSet<const CDev *> shown;
    for (const Row &row : m_rows)
        shown.insert(row.dev.get());
    QVector<Row> fresh;
    for (const CDevPtr &dev : order) {
        if (!shown.contains(dev.get()))
            fresh.push_back(Row{dev, {}});
    }
    // Skipped when nothing is new, because an insertion of zero rows would give Qt a last row
    // before the first.
    if (!fresh.isEmpty()) {
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + fresh.size() - 1);
        m_rows += fresh;
        endInsertRows();
    }

    if (!take_order)
        return;
    // Rows and wanted now hold the same stations, so each target position is in range and is
    // filled exactly once.
    QVector<Row> ordered(m_rows.size());
    bool moved = false;
    for (int r = 0; r < m_rows.size(); ++r) {
        const int to = wanted.value(m_rows[r].dev.get());
        moved = moved || to != r;
        ordered[to] = m_rows[r];
    }
    // Without a move the layout signals are spared and the rows are put back as they were.
    if (moved)
        ApplyOrder(ordered);
    else
        m_rows = std::move(ordered);
}

// Replaces the rows by the same rows in another order. Persistent indexes, which views use for
// selection and current cell, are moved along so that they stay on their station: if the station
// of row 2 goes to row 0, index (2, 1) becomes (0, 1).
void ModelDevMgr::ApplyOrder(const QVector<Row> &ordered)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QHash<const CDev *, int> row_of;
    for (int r = 0; r < ordered.size(); ++r)
        row_of.insert(ordered[r].dev.get(), r);
    // Taken after the first signal, since views and proxies may create persistent indexes in
    // answer to it.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &idx : from) {
        const int r = idx.row() < m_rows.size() ? row_of.value(m_rows[idx.row()].dev.get(), -1) : -1;
        to.push_back(r < 0 ? QModelIndex() : index(r, idx.column()));
    }
    // The old rows are needed up to here, to find which station each old index meant.
    m_rows = ordered;
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rebuilds the text of each cell and collects in m_changed those that differ from the last run.
// The list covers one run only, as it is emptied at the start.
void ModelDevMgr::UpdateTexts()
{
    m_changed.clear();
    const bool alarm_shown = m_cols.contains(COL_ALARM);
    for (int r = 0; r < m_rows.size(); ++r) {
        Row &row = m_rows[r];
        // A new row, or one whose texts ResetCols cleared, has no texts to compare with, so all
        // its cells count as changed, even empty ones.
        const bool all = row.texts.size() != m_cols.size();
        if (all)
            row.texts = QVector<QString>(m_cols.size());
        if (row.dev == nullptr)
            continue;
        // Read once per row and only when the alarm column is shown, which saves taking the
        // record's lock for nothing.
        const uint32_t alarm_word = alarm_shown ? row.dev->m_info->GetStatus().AlarmWord() : 0;
        for (int c = 0; c < m_cols.size(); ++c) {
            const int id = m_cols[c];
            // The check column and ids of a subclass have no text here; they keep an empty string
            // so that positions still match m_cols.
            QString text = id > COL_CHECK && IsColId(id) ? CellText(*row.dev, id, alarm_word) : QString();
            if (all || text != row.texts[c]) {
                // Stored before the move below, which leaves text without its content.
                row.texts[c] = text;
                m_changed.push_back(Cell{r, c, std::move(text)});
            }
        }
    }
}

void ModelDevMgr::ClearDevs()
{
    // An empty table has no last row to name in beginRemoveRows.
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    m_rows.clear();
    endRemoveRows();
}

void ModelDevMgr::SetDevMgr(CDevMgr *mgr)
{
    m_mgr = mgr;
    // Another manager counts its own generations, and its number could happen to equal the old
    // one. Forgetting it makes the next reload take over the new manager's order.
    m_gen_known = false;
    ReloadDevs();
}

// ---- columns ----

void ModelDevMgr::ResetCols(const QVector<int> &ids)
{
    beginResetModel();
    m_cols = ids;
    // Texts are kept by column position. A new set with as many columns as the old would otherwise
    // be compared with the texts of other columns.
    for (Row &row : m_rows)
        row.texts.clear();
    endResetModel();
}

void ModelDevMgr::SetShowCols(const QVector<int> &ids)
{
    ResetCols(ids);
}

// A newly shown column goes to the right end. If the column already is as asked, the method
// returns without a reset, which would cost the views their selection.
void ModelDevMgr::SetColShown(int id, bool shown)
{
    QVector<int> ids = m_cols;
    const int at = ids.indexOf(id);
    if (shown && at < 0)
        ids.push_back(id);
    else if (!shown && at >= 0)
        ids.remove(at);
    else
        return;
    ResetCols(ids);
}

void ModelDevMgr::ClearShowCols()
{
    ResetCols({});
}

// Reads ids from a comma-separated text and replaces the shown columns. The result counts valid
// entries, repeats included: "3,0,3,x" shows columns 3 and 0 and returns 3. A text without a valid
// id, the empty one too, leaves no columns and returns 0.
int ModelDevMgr::LoadShowCols(const QString &text)
{
    QVector<int> ids;
    int accepted = 0;
    for (const QString &part : text.split(QLatin1Char(kColSep), Qt::KeepEmptyParts)) {
        bool ok = false;
        const int id = part.toInt(&ok, 10);
        if (!ok || !IsColId(id))
            continue;
        ++accepted;
        if (!ids.contains(id))
            ids.push_back(id);
    }
    ResetCols(ids);
    return accepted;
}

void ModelDevMgr::SaveShowCols(CCfgXml *cfg, const QString &key) const
{
    QStringList parts;
    for (int id : m_cols)
        parts << QString::number(id);
    // Written in display order and in the form LoadShowCols reads: columns 0 and 18 give "0,18".
    cfg->SaveString(key, parts.join(QLatin1Char(kColSep)));
}

void ModelDevMgr::SetColEditable(int id, bool on)
{
    if (IsColId(id))
        m_editable[size_t(id)] = on;
}

// ---- sorting and moving ----

int ModelDevMgr::Compare(const CDevPtr &a, const CDevPtr &b, int id) const
{
    // The kind of the first key settles it for both, as it follows from the column id alone.
    const SortKey ka = KeyOf(*a, id);
    if (ka.kind == SortKey::NONE)
        return DoCompare(a, b, id);
    return CompareKeys(ka, KeyOf(*b, id));
}

// Each call on a column sorts the opposite way to the last call on that same column; every column
// remembers its own direction.
void ModelDevMgr::SortByCol(int id)
{
    if (!IsColId(id))
        return;
    const bool desc = m_sort_desc[size_t(id)];
    m_sort_desc[size_t(id)] = !desc;
    // The check column is not sorted: the call ticks or unticks all rows instead.
    if (id == COL_CHECK) {
        ToggleCheckAll();
        return;
    }
    const int n = m_rows.size();
    // Each station's value is read once, so a reply arriving meanwhile cannot upset the order.
    QVector<SortKey> keys(n);
    for (int r = 0; r < n; ++r)
        keys[r] = KeyOf(*m_rows[r].dev, id);
    // Only row numbers are swapped while sorting. Keys and rows stay in place, so keys[x] still
    // belongs to m_rows[x] throughout.
    QVector<int> perm(n);
    for (int r = 0; r < n; ++r)
        perm[r] = r;
    auto cmp = [&](int x, int y) {
        return keys[x].kind == SortKey::NONE ? Compare(m_rows[x].dev, m_rows[y].dev, id)
                                             : CompareKeys(keys[x], keys[y]);
    };
    // A bubble sort: rows that compare equal keep their order, also under the tolerances, which
    // make "equal" intransitive.
    bool moved = false;
    // Each pass carries one row to the end of the open part, and a pass without a swap ends the
    // sort early. Ascending, 3 1 2 becomes 1 2 3 in the first pass and the second finds nothing to
    // do. The number of passes is bounded by the row count, so the loop ends even when the
    // comparison is not transitive.
    for (int p = 0; n - p >= 2; ++p) {
        bool swapped = false;
        for (int i = 1; i <= n - p - 1; ++i) {
            const int c = cmp(perm[i - 1], perm[i]);
            // Strict in both directions: a result of 0 never swaps, so descending order does not
            // reverse equal rows.
            if (desc ? c < 0 : c > 0) {
                std::swap(perm[i - 1], perm[i]);
                swapped = true;
            }
        }
        moved = moved || swapped;
        if (!swapped)
            break;
    }
    // An unchanged order needs no layout signals, so views do no work for it.
    if (!moved)
        return;
    QVector<Row> ordered;
    ordered.reserve(n);
    for (int r : perm)
        ordered.push_back(m_rows[r]);
    ApplyOrder(ordered);
}

// Takes a position in the header, not an id: the section is looked up in m_cols, and one outside
// it is ignored.
void ModelDevMgr::SortBySection(int section)
{
    if (section >= 0 && section < m_cols.size())
        SortByCol(m_cols[section]);
}

void ModelDevMgr::MoveRowUp(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this)
        return;
    const int r = index.row();
    if (r < 1 || r >= m_rows.size())
        return;
    // Qt wants the row before which the moved one is placed, which going up is simply the new row.
    beginMoveRows(QModelIndex(), r, r, QModelIndex(), r - 1);
    m_rows.move(r, r - 1);
    endMoveRows();
}

void ModelDevMgr::MoveRowDown(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this)
        return;
    const int r = index.row();
    if (r + 1 >= m_rows.size())
        return;
    // Going down, the target is counted before the row is taken out. Row 1 is placed before row 3
    // and ends up as row 2; r + 1 would mean its present place, and Qt refuses such a move.
    beginMoveRows(QModelIndex(), r, r, QModelIndex(), r + 2);
    m_rows.move(r, r + 1);
    endMoveRows();
}

void ModelDevMgr::MoveRowToTop(const QModelIndex &index)
{
    if (!index.isValid() || index.model() != this)
        return;
    const int r = index.row();
    if (r < 1 || r >= m_rows.size())
        return;
    beginMoveRows(QModelIndex(), r, r, QModelIndex(), 0);
    m_rows.move(r, 0);
    endMoveRows();
}

// Makes the order shown here the manager's own. Until then a sort or move lives only in this
// model, and a reload that finds a new generation replaces it.
void ModelDevMgr::StoreOrder()
{
    if (m_mgr == nullptr)
        return;
    std::vector<CDevPtr> devs;
    devs.reserve(size_t(m_rows.size()));
    for (const Row &row : m_rows)
        devs.push_back(row.dev);
    m_mgr->SetDevList(devs);
}

// ---- check boxes ----

void ModelDevMgr::EmitChecksChanged()
{
    if (m_rows.isEmpty())
        return;
    // The check column can stand at any position or be hidden, so it is searched for; when hidden,
    // nothing is announced though the ticks have changed.
    for (int c = 0; c < m_cols.size(); ++c) {
        if (m_cols[c] == COL_CHECK)
            emit dataChanged(index(0, c), index(m_rows.size() - 1, c), {Qt::CheckStateRole});
    }
}

void ModelDevMgr::ToggleCheckAll()
{
    // Goes by a flag of its own and not by the present ticks, so rows ticked by hand do not
    // influence whether this call ticks or clears.
    m_check_all = !m_check_all;
    for (const Row &row : m_rows)
        row.dev->m_checked.store(m_check_all ? 1 : 0);
    EmitChecksChanged();
}

void ModelDevMgr::InvertChecks()
{
    for (const Row &row : m_rows)
        row.dev->m_checked.store(row.dev->m_checked.load() != 0 ? 0 : 1);
    EmitChecksChanged();
}

// Returned in row order. The list shares ownership of the stations, so it stays usable when rows
// are later removed or sorted.
QVector<CDevPtr> ModelDevMgr::GetCheckedDevs() const
{
    QVector<CDevPtr> out;
    for (const Row &row : m_rows) {
        if (row.dev->m_checked.load() != 0)
            out.push_back(row.dev);
    }
    return out;
}

int ModelDevMgr::GetCheckedCount() const
{
    return GetCheckedDevs().size();
}

CDevPtr ModelDevMgr::GetDevAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return nullptr;
    return m_rows[index.row()].dev;
}

int ModelDevMgr::RemoveCheckedDevs()
{
    if (m_mgr != nullptr) {
        // Walks over a separate list, so removing stations from the manager cannot disturb the
        // loop. The rows here are not touched by this method; the next ReloadDevs drops them.
        for (const CDevPtr &dev : GetCheckedDevs())
            m_mgr->RemoveDev(dev);
    }
    return m_rows.size();
}

// Ticks each row whose value in the column equals that of the given row, which is itself among
// them. Equality is that of sorting, so longitudes less than 0.01 apart are the same. Each row is
// compared with the reference and not with its neighbour, so the tolerance does not add up. The
// row must be in range, which the callers check.
void ModelDevMgr::CheckSame(int row, int id, bool uncheck_others)
{
    const CDevPtr ref = m_rows[row].dev;
    for (const Row &r : m_rows) {
        if (Compare(ref, r.dev, id) == 0)
            r.dev->m_checked.store(1);
        else if (uncheck_others)
            r.dev->m_checked.store(0);
    }
    EmitChecksChanged();
}

void ModelDevMgr::CheckSameOnly(const QModelIndex &index)
{
    if (IsValidCell(index))
        CheckSame(index.row(), m_cols[index.column()], true);
}

// Adds to the ticks already set: rows that differ keep theirs, so several values can be gathered
// one after another.
void ModelDevMgr::CheckSameToo(const QModelIndex &index)
{
    if (IsValidCell(index))
        CheckSame(index.row(), m_cols[index.column()], false);
}

// Takes the column by id, so the rows can be compared by a column that is not shown; a row out of
// range is ignored.
void ModelDevMgr::CheckSameAs(int row, int id)
{
    if (row >= 0 && row < m_rows.size())
        CheckSame(row, id, true);
}
