// The table of the common results page: one row per electric or current channel of every station
// of a measurement, with the dc and ac signals of the self-potential measurement and the ground
// resistance that the station last reported through "get result" (58).
//
// GUI thread only. The results are written on "Cmd_Recv" under each station's acquisition lock;
// every cell copies them under that lock and formats the copy after releasing it, so nothing is
// cached and a refresh (layoutChanged, emitted by the page) shows the latest values.
#ifndef VEXA_CORE_MEAS_MODEL_COMM_RES_H
#define VEXA_CORE_MEAS_MODEL_COMM_RES_H

#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QVector>

#include "core/acq/geo_acq.h"

class CGeoMeas;

class CModelCommRes : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        COL_CH = 0,       // "<station>_CH<n>"
        COL_SITE = 1,     // "ex<site>", "Hy", "I"
        COL_M_POS = 2,
        COL_DC = 3,       // mV
        COL_AC = 4,       // mV
        COL_GROUND = 5,   // kΩ
        COL_NUM = 6,
    };
    // Channel types of a channel record that get a row.
    enum : int {
        CH_TYPE_ELECTRIC = 1,
        CH_TYPE_MAGNETIC = 2,
        CH_TYPE_CURRENT = 3,
    };

    explicit CModelCommRes(QObject *parent = nullptr);

    // Shares the stations and lays the rows out over their electric and current channels as their
    // channel records say now; a later change of a channel's type shows only in the cells. Emits
    // nothing: the owner announces the new contents.
    void SetGeoAcqs(const QVector<CGeoAcqPtr> &list);
    // The measurement whose channel records and common results the rows and cells show
    // (CGeoMeas::ChRecordOf, CommResOf: a station another measurement has measured since shows this
    // one's); null: the stations' own. Not owned; set before SetGeoAcqs lays the rows out.
    void SetGeoMeas(const CGeoMeas *meas) { m_meas = meas; }

    // (station index, channel) of a row.
    const std::vector<std::pair<int, int>> &Rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Channel ch of station acq, as m_meas measures with it when set.
    AcqChInfo ChInfo(const CGeoAcq &acq, int ch) const;

    const CGeoMeas *m_meas = nullptr;
    QVector<CGeoAcqPtr> m_vt_geo_acq;
    std::vector<std::pair<int, int>> m_rows;
};

#endif
