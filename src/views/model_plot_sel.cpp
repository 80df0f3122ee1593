/*
 * Implements the tables that choose which curves a result plot shows and in what colours. The base
 * class answers the view's calls and reaches row storage through virtual functions, so the two
 * subclasses only fill and look up their own item vectors. IsRow screens the indexes given to data
 * and setData, because the lookups behind them take an existing row for granted. An accepted edit
 * through setData raises checkChanged or dataChanged, after which listeners read the rows again
 * through IsRowChecked and GetRowColor.
 */
#include "views/model_plot_sel.h"

#include <QCoreApplication>

#include <algorithm>

#include "foundation/clog.h"
#include "foundation/ex_assert.h"
#include "processing/csamt_show.h"
#include "processing/result.h"
#include "views/custom_plot.h"

namespace {

constexpr int kHueFirst = 0;   // red
// Hue runs round a circle of 360, so ending at 240 keeps the last row from coming back to red.
constexpr int kHueLast = 240;  // blue

} // namespace

// ---------------------------------------------------------------- ModelPlotSel

ModelPlotSel::ModelPlotSel(QObject *parent) : QAbstractTableModel(parent) {}

QColor ModelPlotSel::MakeRowColor(int i, int n)
{
    // Fewer than two rows would divide by zero or less. Multiplying before dividing makes the last
    // row exactly 240: five rows get 0, 60, 120, 180, 240, and eight rows start 0, 34, 68.
    return MakeHueColor(n < 2 ? kHueFirst : i * kHueLast / (n - 1));
}

int ModelPlotSel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : PLOT_SEL_COLS;
}

bool ModelPlotSel::IsRow(const QModelIndex &index) const
{
    // rowCount is the subclass's, so the test follows its current vector and turns away an index
    // left from before a refill that shrank the table.
    return index.isValid() && index.row() < rowCount() && index.column() < PLOT_SEL_COLS;
}

Qt::ItemFlags ModelPlotSel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid())
        return f;
    // The two text columns keep the base flags and so stay read-only.
    if (index.column() == PLOT_SEL_CHECK)
        f |= Qt::ItemIsUserCheckable;
    else if (index.column() == PLOT_SEL_COLOR)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ModelPlotSel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case PLOT_SEL_CHECK:
        return QString();
    case PLOT_SEL_TEXT1:
    case PLOT_SEL_TEXT2:
        return HeaderText(section);
    case PLOT_SEL_COLOR:
        // In the subclass's translation context, as its other texts.
        return QCoreApplication::translate(metaObject()->className(), "颜色");
    default:
        return QVariant();
    }
}

QVariant ModelPlotSel::data(const QModelIndex &index, int role) const
{
    if (!IsRow(index))
        return QVariant();
    const int col = index.column();
    const Row *row = RowAt(index.row());
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && (col == PLOT_SEL_TEXT1 || col == PLOT_SEL_TEXT2))
        return RowText(index.row(), col);
    if (role == Qt::CheckStateRole && col == PLOT_SEL_CHECK)
        return row->checked ? Qt::Checked : Qt::Unchecked;
    // The default delegate paints a colour given as decoration as a swatch. An editor has to read
    // the current colour from this role too, since the edit role yields nothing for this column.
    if (role == Qt::DecorationRole && col == PLOT_SEL_COLOR)
        return row->color;
    return QVariant();
}

bool ModelPlotSel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!IsRow(index))
        return false;
    Row *row = RowAt(index.row());
    if (role == Qt::CheckStateRole && index.column() == PLOT_SEL_CHECK) {
        row->checked = value.toInt() == Qt::Checked;
        // The signal carries no row, so a listener has to look at the rows again to find what
        // changed.
        emit checkChanged();
        return true;
    }
    if (role == Qt::EditRole && index.column() == PLOT_SEL_COLOR) {
        row->color = value.value<QColor>();
        emit dataChanged();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- ModelPlotSelPos

ModelPlotSelPos::ModelPlotSelPos(QObject *parent) : ModelPlotSel(parent) {}

void ModelPlotSelPos::SetResult(CResult *res)
{
    const int n = res != nullptr ? res->GetChNum() : 0;
    // Assigning fresh items drops the old checks and colours along with the old length; with n of
    // 0 the table ends up empty.
    m_vt_items.assign(n, PosItem());
    for (int i = 0; i < n; ++i) {
        const ResChInfo info = res->GetChInfo(i);
        PosItem &it = m_vt_items[i];
        it.label = QString::fromStdString(info.name);
        // The indexes are kept zero-based as the result gives them; only RowText adds one.
        it.idx_dev = info.idx_dev;
        it.idx_dev_ch = info.idx_dev_ch;
        it.site_no = info.site_no;
        it.checked = true;
        it.color = MakeRowColor(i, n);
    }
}

const ModelPlotSelPos::PosItem &ModelPlotSelPos::GetItem(int row) const
{
    // A row outside the vector is a caller's error, not a case to answer with a default.
    EX_ASSERT(row >= 0 && row < static_cast<int>(m_vt_items.size()));
    return m_vt_items[row];
}

int ModelPlotSelPos::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_vt_items.size());
}

bool ModelPlotSelPos::IsRowChecked(int row) const
{
    return GetItem(row).checked;
}

void ModelPlotSelPos::SetAllChecked(bool checked)
{
    // Colours are left as they are, so a curve that is hidden and shown again keeps the one the
    // user picked.
    for (PosItem &it : m_vt_items)
        it.checked = checked;
}

QColor ModelPlotSelPos::GetRowColor(int row) const
{
    return GetItem(row).color;
}

ModelPlotSel::Row *ModelPlotSelPos::RowAt(int row)
{
    // The pointer leads into the vector and holds only until the next SetResult.
    return &m_vt_items.at(row);
}

const ModelPlotSel::Row *ModelPlotSelPos::RowAt(int row) const
{
    return &GetItem(row);
}

QVariant ModelPlotSelPos::RowText(int row, int col) const
{
    const PosItem &it = GetItem(row);
    // Label \"S12\" with idx_dev_ch 2 reads \"S12_3\"; a site_no of 4 reads \"ex5\" in the other
    // column.
    if (col == PLOT_SEL_TEXT1)
        return tr("%1_%2").arg(it.label).arg(it.idx_dev_ch + 1);
    return tr("ex%1").arg(it.site_no + 1);
}

QString ModelPlotSelPos::HeaderText(int col) const
{
    return col == PLOT_SEL_TEXT1 ? tr("仪器_通道") : tr("通道ID");
}

// ---------------------------------------------------------------- ModelPlotSelFreq

ModelPlotSelFreq::ModelPlotSelFreq(QObject *parent) : ModelPlotSel(parent) {}

void ModelPlotSelFreq::SetFreqs(int freq_num, int harm_num, const std::vector<float> &vt_freq)
{
    // Cleared before the checks, so refused input leaves an empty table with zero counts and not
    // the rows of the previous result.
    m_vt_items.clear();
    m_freq_num = 0;
    m_harm_num = 0;
    // Widened before multiplying: 70000 x 70000 is 4900000000, which does not fit an int.
    const long long n = static_cast<long long>(freq_num) * harm_num;
    // The signs need their own test because two negative counts give a positive product: -2 x -3
    // would match a vector of six.
    if (freq_num < 0 || harm_num < 0 || static_cast<long long>(vt_freq.size()) != n) {
        CLOG_WARN("频点数%d×谐波数%d与频率个数%zu不符，不显示频点", freq_num, harm_num, vt_freq.size());
        return;
    }
    m_freq_num = freq_num;
    m_harm_num = harm_num;
    m_vt_items.resize(vt_freq.size());
    const int rows = static_cast<int>(vt_freq.size());
    for (int r = 0; r < rows; ++r) {
        FreqItem &it = m_vt_items[r];
        // With harm_num 3, row 7 is frequency 2 and harmonic 1, and IndexOf(2, 1, 3) gives 7 back.
        // A harm_num of 0 allows only an empty vector, so the loop never divides by it.
        it.idx_freq = r / harm_num;
        it.idx_harm = r % harm_num;
        it.freq = vt_freq[r];
        it.checked = true;
        it.color = MakeRowColor(r, rows);
    }
}

// The entries may be fewer than freq_num x harm_num, so a row number here need not agree with
// IndexOf. Each row therefore stores its own pair, and SplitIndex and RowOf are the way to
// convert.
void ModelPlotSelFreq::SetHarms(int freq_num, int harm_num, const std::vector<CsamtHarmEntry> &harms)
{
    m_freq_num = freq_num;
    m_harm_num = harm_num;
    const int rows = static_cast<int>(harms.size());
    m_vt_items.assign(harms.size(), FreqItem());
    for (int r = 0; r < rows; ++r) {
        FreqItem &it = m_vt_items[r];
        it.idx_freq = harms[r].idx_freq;
        it.idx_harm = harms[r].idx_harm;
        it.freq = harms[r].freq;
        it.checked = true;
        it.color = MakeRowColor(r, rows);
    }
}

void ModelPlotSelFreq::SplitIndex(int row, int *idx_freq, int *idx_harm) const
{
    // Both outputs are written on this path too, so a caller may pass uninitialised variables.
    if (row < 0 || row >= static_cast<int>(m_vt_items.size())) {
        *idx_freq = 0;
        *idx_harm = 0;
        return;
    }
    *idx_freq = m_vt_items[row].idx_freq;
    *idx_harm = m_vt_items[row].idx_harm;
}

int ModelPlotSelFreq::RowOf(int idx_freq, int idx_harm) const
{
    // Searches the stored pairs because rows can have gaps. With 3 harmonics and rows (0,0),
    // (0,2), (1,0), the pair (1,0) is at row 2, while the formula of IndexOf gives 3. The first
    // match wins.
    const auto it = std::find_if(m_vt_items.begin(), m_vt_items.end(), [&](const FreqItem &item) {
        return item.idx_freq == idx_freq && item.idx_harm == idx_harm;
    });
    EX_ASSERT(it != m_vt_items.end());
    return static_cast<int>(it - m_vt_items.begin());
}

const ModelPlotSelFreq::FreqItem &ModelPlotSelFreq::GetItem(int idx_freq, int idx_harm) const
{
    return m_vt_items[RowOf(idx_freq, idx_harm)];
}

int ModelPlotSelFreq::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_vt_items.size());
}

bool ModelPlotSelFreq::IsRowChecked(int row) const
{
    return RowAt(row)->checked;
}

void ModelPlotSelFreq::SetAllChecked(bool checked)
{
    for (FreqItem &it : m_vt_items)
        it.checked = checked;
}

QColor ModelPlotSelFreq::GetRowColor(int row) const
{
    return RowAt(row)->color;
}

ModelPlotSel::Row *ModelPlotSelFreq::RowAt(int row)
{
    // A bad row stops at this check before a pointer is formed. The pointer is good only until the
    // next SetFreqs or SetHarms.
    EX_ASSERT(row >= 0 && row < static_cast<int>(m_vt_items.size()));
    return &m_vt_items[row];
}

const ModelPlotSel::Row *ModelPlotSelFreq::RowAt(int row) const
{
    EX_ASSERT(row >= 0 && row < static_cast<int>(m_vt_items.size()));
    return &m_vt_items[row];
}

QVariant ModelPlotSelFreq::RowText(int row, int col) const
{
    // Indexes without a check of its own: data calls it only after IsRow has accepted the index.
    const FreqItem &it = m_vt_items[row];
    if (col == PLOT_SEL_TEXT1)
        return tr("%1-%2").arg(it.idx_freq + 1).arg(it.idx_harm + 1);
    // Handed over as a number, which leaves its formatting to the view's delegate.
    return it.freq;
}

QString ModelPlotSelFreq::HeaderText(int col) const
{
    return col == PLOT_SEL_TEXT1 ? tr("频点-谐波") : tr("频率(Hz)");
}
