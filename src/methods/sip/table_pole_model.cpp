/*
 * Holds two text tables: station channels with their M and N electrodes, and electrodes with their
 * X and Y. Both fill their rows through the same helpers and take cell flags from their own
 * editable switch. The station table relies on a station's rows standing together, and the
 * electrode table on each name matching its row, which RemovePole() restores after a removal.
 */
#include "methods/sip/table_pole_model.h"

#include <QList>
#include <QStandardItem>

namespace {

constexpr int kDevChannels = 6;

void SetHeaders(QStandardItemModel *m, const QStringList &headers)
{
    // The columns have to exist first: the model ignores header data for a section it does not
    // have.
    m->setColumnCount(headers.size());
    for (int i = 0; i < headers.size(); ++i)
        m->setHeaderData(i, Qt::Horizontal, headers[i], Qt::EditRole);
}

void ClearAllRows(QStandardItemModel *m)
{
    // Rows are removed one by one because QStandardItemModel::clear() would drop the headers too.
    while (m->rowCount() > 0)
        m->removeRow(0);
}

void AppendTrimmed(QStandardItemModel *m, const QStringList &texts)
{
    QList<QStandardItem *> items;
    for (const QString &t : texts)
        items.append(new QStandardItem(t.trimmed()));
    // The model takes ownership of the items here, so they are not deleted by this code.
    m->appendRow(items);
}

Qt::ItemFlags CellFlags(const QModelIndex &index, bool editable)
{
    // The flags of the single items are not consulted; the table's switch decides for every valid
    // cell.
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return editable ? (f | Qt::ItemIsEditable) : f;
}

QString PoleName(int row)
{
    // Names count from zero, so the first electrode is P0.
    return QStringLiteral("P%1").arg(row);
}

} // namespace

TableDevPoleModel::TableDevPoleModel(QObject *parent) : QStandardItemModel(parent)
{
    SetHeaders(this, {tr("仪器号"), tr("通道号"), tr("M电极"), tr("N电极")});
}

void TableDevPoleModel::ClearRows()
{
    ClearAllRows(this);
}

void TableDevPoleModel::AppendRow(const QStringList &texts)
{
    AppendTrimmed(this, texts);
}

void TableDevPoleModel::AddDev(const QString &name)
{
    if (name.isEmpty())
        return;
    // Channels are written 1 to 6 with both electrode cells empty. No check is made for a name
    // already listed; HasDev() answers that.
    for (int ch = 1; ch <= kDevChannels; ++ch)
        AppendRow({name, QString::number(ch), QString(), QString()});
}

bool TableDevPoleModel::HasDev(const QString &name) const
{
    for (int r = 0; r < rowCount(); ++r) {
        const QStandardItem *it = item(r, 0);
        if (it && it->text() == name)
            return true;
    }
    return false;
}

void TableDevPoleModel::RemoveDev(const QString &name)
{
    if (name.isEmpty())
        return;
    for (int r = 0; r < rowCount(); ++r) {
        const QStandardItem *it = item(r, 0);
        if (it && it->text() == name) {
            // The station's rows are taken to follow its first match. The count is capped at the
            // rows left, since removeRows() refuses a range past the end: a match at row 8 of 10
            // removes 2.
            removeRows(r, qMin(kDevChannels, rowCount() - r));
            return;
        }
    }
}

QVariant TableDevPoleModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole && index.isValid())
        return int(Qt::AlignCenter);
    return QStandardItemModel::data(index, role);
}

Qt::ItemFlags TableDevPoleModel::flags(const QModelIndex &index) const
{
    return CellFlags(index, m_editable);
}

TablePoleModel::TablePoleModel(QObject *parent) : QStandardItemModel(parent)
{
    SetHeaders(this, {tr("电极"), tr("X(m)"), tr("Y(m)")});
}

void TablePoleModel::ClearRows()
{
    ClearAllRows(this);
}

void TablePoleModel::AppendRow(const QStringList &texts)
{
    AppendTrimmed(this, texts);
}

void TablePoleModel::AddPole()
{
    // The row count before appending is the new row's index, so a table of three rows gains P3.
    AppendRow({PoleName(rowCount()), QString(), QString()});
}

void TablePoleModel::RemovePole(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    removeRow(row);
    // Rows above the removed one keep their names. Removing row 1 from P0 to P3 turns the old P2
    // and P3 into P1 and P2, while their coordinates stay with them.
    for (int r = row; r < rowCount(); ++r) {
        if (QStandardItem *it = item(r, 0))
            it->setText(PoleName(r));
        else
            setItem(r, 0, new QStandardItem(PoleName(r)));
    }
}

QVariant TablePoleModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::TextAlignmentRole && index.isValid())
        return int(Qt::AlignCenter);
    return QStandardItemModel::data(index, role);
}

Qt::ItemFlags TablePoleModel::flags(const QModelIndex &index) const
{
    return CellFlags(index, m_editable);
}
