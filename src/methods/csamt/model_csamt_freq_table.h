// The frequency table of the CSAMT parameter page on the edit copy's table: the three values an
// operator types and the samples and seconds they give. Values no station takes are shown in the
// warning colour and stored all the same; text that is no number is refused and the entry keeps
// its value. GUI thread only.
#ifndef VEXA_METHODS_CSAMT_MODEL_CSAMT_FREQ_TABLE_H
#define VEXA_METHODS_CSAMT_MODEL_CSAMT_FREQ_TABLE_H

#include <QAbstractTableModel>

struct CsamtFreqTable;

class ModelCsamtFreqTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Col {
        COL_RATE = 0,
        COL_FREQ = 1,
        COL_CYCLES = 2,
        COL_SAMPLES = 3,
        COL_SECS = 4,
        COL_NUM = 5,
    };

    // The table is not owned and outlives the model.
    ModelCsamtFreqTable(CsamtFreqTable *table, QObject *parent = nullptr);
    ~ModelCsamtFreqTable() override;

    // The table's entries or their number changed: a model reset.
    void Refresh();

    // freq_num, bounded to the table.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Edit role on columns 0 to 2 only, text that reads as a number of the column's kind (TextToInt,
    // TextToFloat); then both dataChanged signals go out.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // After every accepted edit.
    void dataChanged();

private:
    CsamtFreqTable *m_table;
};

#endif
