// The channel table of a station's test record: one row per channel of its board, the input, the
// attenuation and the gain of every gain stage, each cell offering the board's choices to the combo
// delegate (ui/item_delegates.h) through Qt::UserRole.
//
// GUI thread only. The record belongs to the bound object and is read and written under its lock;
// the model keeps a share of the object, never the record, so an object that remakes its record
// leaves nothing stale here. Binding emits no signal: the owner announces the new shape with
// layoutChanged once it has shown the record.
#ifndef VEXA_VIEWS_MODEL_CH_PARAM_H
#define VEXA_VIEWS_MODEL_CH_PARAM_H

#include <QAbstractTableModel>
#include <QStringList>

#include "core/acq/geo_acq.h"

class CModelChParam : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        COL_INPUT = 0,
        COL_ATT = 1,
        COL_GAIN = 2,  // the gain of stage s is column COL_GAIN + s
    };
    // The record's input values.
    enum Input : uint8_t {
        INPUT_EXTERNAL = 0,
        INPUT_CALIBRATION = 1,
    };

    explicit CModelChParam(QObject *parent = nullptr);
    ~CModelChParam() override;

    // Edits acq's test record from now on (none for an empty pointer or an object without board).
    void SetGeoAcq(const CGeoAcqPtr &acq);

    // Channels and 2 + gain stages; 0 without a record, and 0 under any parent (a table).
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Display: the cell's text. UserRole: the cell's text, then the choices the board offers.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // EditRole only: the chosen text back into the record's value (see the source for the forms).
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    static QString InputText(uint8_t input);
    static QString AttText(uint8_t att);

private:
    struct Shape {
        bool has_prm = false;
        int ch_num = 0;
        int stage_num = 0;
    };
    // The record's shape under the lock; all 0 without a record.
    Shape GetShape() const;
    bool IsCell(const QModelIndex &index, Shape *shape) const;
    // The cell's value under the lock.
    uint8_t CellValue(int row, int col) const;
    QString CellText(int row, int col) const;
    QStringList Choices(int col) const;

    CGeoAcqPtr m_geo_acq;
};

#endif
