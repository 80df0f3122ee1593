// The table of the instrument configuration dialog: one row per chosen station holding an editable
// copy of the station's 26-byte configuration block (GPS antenna, method at power-on, acquisition at
// power-on), shown beside the station's own checked flag. Editing a row marks its station for
// sending; the owner sends the checked stations' rows that differ from what they report, and
// reloads the table when they report a new block. The model sends nothing.
//
// GUI thread only. A station's block is copied under its information record's lock; the
// configuration-received flag and the checked flag are atomics read without it.
#ifndef VEXA_VIEWS_MODEL_DEV_CONFIG_H
#define VEXA_VIEWS_MODEL_DEV_CONFIG_H

#include <vector>

#include <QAbstractTableModel>

#include "core/station/dev.h"

class CModelDevConfig : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int {
        COL_CHECK = 0,
        COL_GPS_ANTENNA = 1,
        COL_DEFAULT_METHOD = 2,
        COL_POWER_ON_ACQ = 3,
        COL_NUM = 4,
    };

    explicit CModelDevConfig(QObject *parent = nullptr);

    // Keeps the stations, copies each one's configuration block into its row and clears its checked
    // flag. Emits nothing: the owner announces the new contents.
    void SetDevs(const std::vector<CDevPtr> &devs);
    // Row i belongs to station i; a row's bytes are laid out as DevCfgInfo.
    const std::vector<CDevPtr> &Devs() const { return m_devs; }
    const std::vector<DevCfgInfo> &Rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Display texts once the station has reported its block; yellow background where the row
    // differs from the station's block; light grey text for an offline station; the check state of
    // column 0; in Qt::UserRole the current text and the choices of the combo-box editor.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Edit role: the chosen text into the row's field (a method name no method has leaves it), and
    // the station is checked. Check state of column 0: the station's checked flag.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    QString CellText(const CDev &dev, const DevCfgInfo &row, int column) const;
    // Whether the row's field of that column differs from the station's reported block.
    static bool Pending(const DevCfgInfo &row, const DevCfgInfo &now, int column);

    std::vector<CDevPtr> m_devs;
    std::vector<DevCfgInfo> m_rows;
};

#endif
