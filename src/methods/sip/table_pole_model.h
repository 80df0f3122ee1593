// The two tables of the arbitrary SIP array: which electrodes each instrument channel measures
// between (TableDevPoleModel) and where each electrode stands (TablePoleModel). Plain texts that the
// parameter page fills and reads back; the models add their headers, centred text and a switch that
// makes every cell editable or none. GUI thread.
#ifndef VEXA_METHODS_SIP_TABLE_POLE_MODEL_H
#define VEXA_METHODS_SIP_TABLE_POLE_MODEL_H

#include <QStandardItemModel>
#include <QStringList>

class TableDevPoleModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit TableDevPoleModel(QObject *parent = nullptr);

    void SetEditable(bool on) { m_editable = on; }
    void ClearRows();
    // One row after the last, the texts trimmed; a short list leaves the last cells absent.
    void AppendRow(const QStringList &texts);
    // Six rows for the instrument's channels 1 to 6, electrodes unset; nothing for an empty name.
    void AddDev(const QString &name);
    bool HasDev(const QString &name) const;
    // The first row of that instrument and the five after it.
    void RemoveDev(const QString &name);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    bool m_editable = false;
};

class TablePoleModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit TablePoleModel(QObject *parent = nullptr);

    void SetEditable(bool on) { m_editable = on; }
    void ClearRows();
    void AppendRow(const QStringList &texts);
    // A row named "P<rows before>" with empty coordinates.
    void AddPole();
    // Removes the row and names the rows after it again by their new numbers.
    void RemovePole(int row);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    bool m_editable = false;
};

#endif
