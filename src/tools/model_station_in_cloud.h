// The table model of the stations a cloud relay lists: one row per StationInCloud of the list dialog
// (which owns the rows; the model only points to its list), a check box to choose stations for
// connecting, power, online time and whether the station is reachable through the relay.
//
// The owner announces every change of the rows' number or contents (a rebuild, a connect reply) with
// BeginChange/EndChange, which reset the model; a tick of column 0 emits dataChanged for its cell.
// GUI thread only.
#ifndef VEXA_TOOLS_MODEL_STATION_IN_CLOUD_H
#define VEXA_TOOLS_MODEL_STATION_IN_CLOUD_H

#include <vector>

#include <QAbstractTableModel>

#include "core/cloud_proxy.h"

class CModelStationInCloud : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { COL_CHECK = 0, COL_POWER = 1, COL_ONLINE_TIME = 2, COL_CLOUD_STATE = 3, COL_NUM = 4 };

    explicit CModelStationInCloud(QObject *parent = nullptr);

    // Binds the model to the list (not owned; null unbinds): a reset.
    void SetStList(std::vector<StationInCloud *> *list);
    // Around any change of the bound list's rows made by its owner.
    void BeginChange() { beginResetModel(); }
    void EndChange() { endResetModel(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The check-state role only: column 0 sets the row's ticked flag (and emits dataChanged), any
    // other column is accepted and changes nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The row, or null outside the bound list.
    StationInCloud *Row(int row) const;

    std::vector<StationInCloud *> *m_vt_data = nullptr;
};

#endif
