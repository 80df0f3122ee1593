// The station and channel layout table of the CSAMT parameter page: six rows per station of the
// measurement, edited in the stations' working layouts. Coils the results cannot use are shown in
// the warning colour: a magnetic channel's coil without a loaded calibration file, an electric
// channel's compute coil that no magnetic channel carries. GUI thread only.
#ifndef VEXA_METHODS_CSAMT_MODEL_CSAMT_DEV_LAY_H
#define VEXA_METHODS_CSAMT_MODEL_CSAMT_DEV_LAY_H

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include <QAbstractTableModel>
#include <QString>

class CGeoAcqCsamt;
class CGeoMeasCsamt;

class ModelCsamtDevLay : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Col {
        COL_DEV = 0,
        COL_CH = 1,
        COL_TYPE = 2,
        COL_SITE = 3,
        COL_COIL = 4,
        COL_CAL_COIL = 5,
        COL_M_POS = 6,
        COL_NUM = 7,
    };

    // The measurement is not owned and outlives the model.
    ModelCsamtDevLay(CGeoMeasCsamt *meas, QObject *parent = nullptr);
    ~ModelCsamtDevLay() override;

    // The stations, their layouts or the calibration files changed: every row is read again (a
    // model reset, as the row count may change).
    void Refresh();

    // A site typed as no whole number from 1 to 32768 leaves the station's layout as it was and
    // stays in its cell as typed, in the warning colour, until a number replaces it: the refusal of
    // the first such electric channel, naming its row, station and channel and the text; empty when
    // there is none. A start asks before anything is sent.
    QString CheckSites() const;
    // The typed texts are dropped: the stations' own site numbers are shown (after a renumbering).
    void ForgetTypedSites();
    // The operator has given column col (COL_SITE or COL_CAL_COIL) of every electric channel of
    // every station at once (a renumbering, an assignment of the compute coils): counted as typed,
    // and each station whose layout is then typed whole loses its refused reply (see setData).
    void NoteColumnTyped(int col);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Edit role on an editable cell only; the station's working layout takes the value, then both
    // dataChanged signals go out. A station whose last reply stands refused holds the centre's
    // layout, not its own: the refusal is lifted (CGeoAcq::ClearReplyRefused) only once the operator
    // has given every value a start sends it, the kind of each of its six channels, the site and
    // compute coil of each electric one and the coil of each magnetic one.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // After every accepted edit.
    void dataChanged();

private:
    bool IsEditable(const QModelIndex &index) const;
    // The site text typed for a row and not taken; null when the row shows the station's own.
    const QString *TypedSite(int row) const;
    // The station's refused reply lifted when every value its start sends has been given (setData).
    void LiftWhenTypedWhole(CGeoAcqCsamt &acq) const;

    CGeoMeasCsamt *m_meas;
    // Per station object and channel: the station list may change under the table.
    std::map<std::pair<const void *, int>, QString> m_typed_sites;
    // The cells the operator has given a value: station object, channel, column.
    std::set<std::tuple<const void *, int, int>> m_typed;
};

#endif
