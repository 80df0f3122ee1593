// The channel layout table of the array SIP parameter page: six rows per station, straight from the
// page's copies of the station records (the owner's vector, edited in place), the station that
// measures the current left out. The owner sets the current station, MN spacing, first electrode
// and the editable switch, then announces the change itself; the model announces accepted edits
// with dataEdited() only. GUI thread.
#ifndef VEXA_METHODS_SIP_MODEL_SIP_DEV_LAY_H
#define VEXA_METHODS_SIP_MODEL_SIP_DEV_LAY_H

#include <QAbstractTableModel>
#include <QVector>

#include "processing/sip_prm.h"

enum : int {
    SIP_LAY_COL_DEV = 0,
    SIP_LAY_COL_CH = 1,
    SIP_LAY_COL_TYPE = 2,
    SIP_LAY_COL_SITE = 3,
    SIP_LAY_COL_M = 4,
    SIP_LAY_COL_N = 5,
    SIP_LAY_COL_DIST_AB = 6,
    SIP_LAY_COLS = 7,
};

class ModelSipDevLay : public QAbstractTableModel {
    Q_OBJECT
public:
    // stations: the owner's, not owned; it outlives the model.
    ModelSipDevLay(QVector<SipPrmCh> *stations, QObject *parent = nullptr);

    void SetCurrDevIdx(int idx) { m_curr_dev_idx = idx; }
    int GetCurrDevIdx() const { return m_curr_dev_idx; }
    void SetDistMN(float mn) { m_dist_mn = mn; }
    void SetFirstPolePos(float pos) { m_first_pole_pos = pos; }
    void SetEditable(bool on) { m_editable = on; }

    // The record a row shows (its channel is row % 6); null past the last station.
    SipPrmCh *GetPrmChOfRow(int row) const;
    // The text of a channel kind; empty for a kind none of the four (a station may send any).
    static QString ChTypeName(int ch_type);
    // Whether another electric channel of any station has the site number of (rec, ch).
    bool IsSiteNoDuplicated(const SipPrmCh *rec, int ch) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void dataEdited();

private:
    int StationOfRow(int row) const;
    float PolePos(int site_no) const;

    QVector<SipPrmCh> *m_stations;
    bool m_editable = true;
    float m_dist_mn = 0.0f;
    float m_first_pole_pos = 0.0f;
    int m_curr_dev_idx = -1;
};

#endif
