/*
 * Presents a frequency table owned elsewhere as an editable Qt grid, one row per entry. Reads and
 * accepted edits go straight to that table, with no copy kept here, and the sample and second
 * columns are worked out again at each read. An edit is parsed first, then written to its entry,
 * then announced by two signals, the Qt one for views and the class's own without arguments.
 * Changes made to the table from outside raise neither, so Refresh must follow them.
 */
#include "methods/csamt/model_csamt_freq_table.h"

#include <climits>
#include <cmath>

#include <QBrush>
#include <QStringList>

#include "core/text_forms.h"
#include "methods/csamt/csamt_model_colors.h"
#include "processing/csamt_prm.h"

namespace {

// The sampling rates the stations offer.
bool RateOffered(int32_t rate)
{
    return rate == 150 || rate == 2400 || rate == 24000;
}

} // namespace

ModelCsamtFreqTable::ModelCsamtFreqTable(CsamtFreqTable *table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table)
{
}

ModelCsamtFreqTable::~ModelCsamtFreqTable() = default;

void ModelCsamtFreqTable::Refresh()
{
    beginResetModel();
    endResetModel();
}

int ModelCsamtFreqTable::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    const int n = m_table->freq_num;
    // Bounds a count that may be out of range: -3 gives no rows, and one above CSAMT_MAX_FREQ_NUM
    // gives that maximum. data and setData check their row against this before indexing items.
    return n < 0 ? 0 : (n > CSAMT_MAX_FREQ_NUM ? CSAMT_MAX_FREQ_NUM : n);
}

int ModelCsamtFreqTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_NUM;
}

QVariant ModelCsamtFreqTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    const int col = index.column();
    const CsamtFreqItem &item = m_table->items[row];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (col) {
        case COL_RATE:
            return QString::number(item.samplerate);
        case COL_FREQ:
            return FloatToText(item.frequency);
        case COL_CYCLES:
            return QString::number(item.cycle_num);
        case COL_SAMPLES:
            return QString::number(CsamtPubGetSamplesOf(m_table, row));
        case COL_SECS:
            return DoubleToText(CsamtPubGetTimeOf(m_table, row));
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return col == COL_SAMPLES || col == COL_SECS ? QVariant(QBrush(CsamtFixedCellColor())) : QVariant();
    case Qt::ForegroundRole: {
        // The negated comparison also catches a NaN frequency, which a test for <= 0 would let
        // through.
        const bool warn = (col == COL_RATE && !RateOffered(item.samplerate)) ||
                          (col == COL_FREQ && !(item.frequency > 0.0f)) || (col == COL_CYCLES && item.cycle_num <= 0);
        return warn ? QVariant(QBrush(CsamtWarnColor())) : QVariant();
    }
    case Qt::UserRole:
        // The current rate leads the choices, so a rate outside the offered ones can still be
        // kept: 1000 gives 1000, 24000, 2400, 150. An offered rate is listed twice.
        if (col == COL_RATE)
            return QStringList{QString::number(item.samplerate), QStringLiteral("24000"), QStringLiteral("2400"),
                               QStringLiteral("150")};
        return QVariant();
    default:
        return QVariant();
    }
}

bool ModelCsamtFreqTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Relies on the typed columns coming first in Col: columns 3 and 4 are derived and refused
    // here, which leaves the default case below to the cycles alone.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() || index.column() > COL_CYCLES)
        return false;
    CsamtFreqItem &item = m_table->items[index.row()];
    // Text that is not a number (TextToFloat for the frequency, TextToInt for the rate and the
    // cycles: "nan", "inf" and "16." are none) is refused: the entry keeps what it held and the
    // cell shows it. A number that cannot measure is stored, shown in the warning colour, and a
    // start refuses the entry by its row.
    const QString text = value.toString();
    int n = 0;
    float f = 0.0f;
    switch (index.column()) {
    case COL_RATE:
        if (!TextToInt(text, INT_MIN, INT_MAX, &n))
            return false;
        item.samplerate = n;
        break;
    case COL_FREQ:
        if (!TextToFloat(text, &f))
            return false;
        item.frequency = f;
        break;
    default:
        if (!TextToInt(text, INT_MIN, INT_MAX, &n))
            return false;
        item.cycle_num = n;
        break;
    }
    // The whole row is announced, as the samples and seconds are computed from the table. The base
    // class is named because this class's own dataChanged hides the Qt signal.
    emit QAbstractItemModel::dataChanged(this->index(index.row(), 0), this->index(index.row(), COL_NUM - 1));
    emit dataChanged();
    return true;
}

QVariant ModelCsamtFreqTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Must keep the order of Col, which indexes it.
    static const char *const kHeaders[COL_NUM] = {
        QT_TR_NOOP("采样率"), QT_TR_NOOP("频率(Hz)"), QT_TR_NOOP("周期数"), QT_TR_NOOP("样点数"), QT_TR_NOOP("时长(S)"),
    };
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < COL_NUM)
        return tr(kHeaders[section]);
    if (role == Qt::DisplayRole && orientation == Qt::Vertical && section >= 0)
        return section + 1;
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ModelCsamtFreqTable::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Same column bound as setData, so a cell offered for editing is one it accepts.
    return index.isValid() && index.column() <= COL_CYCLES ? f | Qt::ItemIsEditable : f;
}
