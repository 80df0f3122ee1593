// A list of instrument files as a table in which each file can be ticked for transfer: the file
// dialog's lists of the files found on an instrument and of the files being transferred. The model
// presents the caller's records and writes only their selected flags; it fetches nothing.
//
// GUI thread only, no lock: the caller changes the list on that thread and announces the change to
// its views (a reset or layoutChanged); the model announces only ticks.
#ifndef VEXA_CORE_FILE_MODEL_TRANS_FILE_H
#define VEXA_CORE_FILE_MODEL_TRANS_FILE_H

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>

#include "core/file/trans_file_info.h"

using CTransFileVector = std::vector<CTransFileInfoPtr>;

class ModelTransFile : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        COL_CHECK = 0,
        COL_DIR = 1,    // "<station>/<directory>"
        COL_NAME = 2,
        COL_SIZE = 3,
        COL_TIME = 4,   // the instrument's time
        COL_NUM = 5,
    };

    // files is lent: the caller keeps it alive as long as the model.
    explicit ModelTransFile(CTransFileVector *files, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Check state of column 0 only: the record's selected flag, then signalCheckChanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Sorts the list in place by the column, stably: names and sizes ascending, times newest first,
    // the same way on every call; columns 0 and 1 keep the order. Emits no model signal: the caller
    // resets its views.
    void SortCol(int column);

signals:
    void signalCheckChanged();

private:
    // Null for a row outside the list (the caller changed it without telling the view).
    CTransFileInfo *RecordAt(int row) const;

    CTransFileVector *m_files;
    // Per column: 0 ascending, 1 descending; fixed.
    const uint8_t m_sort_down[COL_NUM] = {0, 0, 0, 0, 1};
};

#endif
