// The table of the station position view: one row per station of the caller's list, with its check
// box, design position, longitude and latitude in degrees and height. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QVector>

#include <vector>

class CItem;

// Column ids; the view shows a subset in its own order.
enum StPosColId {
    ST_POS_COL_NAME = 0, // carries the check box
    ST_POS_COL_X = 1,
    ST_POS_COL_Y = 2,
    ST_POS_COL_LON = 3,
    ST_POS_COL_LAT = 4,
    ST_POS_COL_HEIGHT = 5,
    ST_POS_COL_NUM = 6,
};

class CModelStPos : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CModelStPos(QObject *parent = nullptr);

    // Lends the caller's list of CItemGpsPos (not owned; null for none). Emits nothing: the owner
    // announces the new rows with layoutChanged.
    void SetItems(std::vector<CItem *> *items);
    // Appends a shown id that is absent, removes a hidden one.
    void SetColShown(int id, bool shown);
    const QVector<int> &GetColShown() const { return m_cols; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Only the check box of the name column; emits checkChanged, not dataChanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    // The items whose check state the user changed.
    void checkChanged(QVector<CItem *> items);

private:
    int ColId(const QModelIndex &index) const;

    std::vector<CItem *> *m_items = nullptr;
    QVector<int> m_cols;
};
