// The table model of the result tables: one row per result channel of a measurement, one column per
// chosen column id (ResItemId), each cell one statistic of the channel's item at the frequency and
// harmonic the view selected. With SIP data limits bound, the error columns they judge turn dark red
// when broken; an item flagged bad gives its row a wheat background. Read-only.
//
// GUI thread only. The result locks itself in every accessor and hands out copies. The setters
// signal nothing: the owner announces the change (layoutChanged) after calling them.
#ifndef VEXA_VIEWS_MODEL_RES_H
#define VEXA_VIEWS_MODEL_RES_H

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

#include "processing/res_cell.h"

class CGeoMeas;
class DataLimit;

class ModelRes : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ModelRes(QObject *parent = nullptr);

    // Neither the measurement nor the limits are owned; null unbinds.
    void SetGeoMeas(CGeoMeas *meas) { m_meas = meas; }
    void SetFreqIndex(int idx) { m_idx_freq = idx; }
    void SetHarmIndex(int idx) { m_idx_harm = idx; }
    void SetDataLimit(DataLimit *limit) { m_limit = limit; }
    void SetDisplayItems(const std::vector<int> &items) { m_display_items = items; }

    // The column lists of the method tables, and the default no table uses.
    static std::vector<int> SipDisplayItems();
    static std::vector<int> CsamtDisplayItems();
    static std::vector<int> DefaultDisplayItems();
    // Showing appends id when absent; hiding removes it.
    void ShowItem(int id, bool show);
    const std::vector<int> &GetDisplayItems() const { return m_display_items; }
    // The header text of a column id (translated); empty outside the ids.
    static QString HeaderText(int id);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static const QColor OVER_LIMIT_COLOR; // dark red RGB(176, 23, 31)
    static const QColor BAD_ITEM_COLOR;   // wheat RGB(245, 222, 179)

    std::vector<int> m_display_items;

private:
    CGeoMeas *m_meas = nullptr;
    DataLimit *m_limit = nullptr;
    // Unset until the owner chooses; a negative index shows nothing.
    int m_idx_freq = -1;
    int m_idx_harm = -1;
};

#endif
