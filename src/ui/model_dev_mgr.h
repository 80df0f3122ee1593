// The table model behind every device table: one row per station of the manager's list in use, one
// column per shown column id (ModelDevMgr::ColItem). A cell is a text of the station or of what it
// reported, the row's check box (the station's own checked flag, so every table and every operation
// on checked stations sees the same tick), a colour or the row's background.
//
// The model keeps its own row order: a reload merges the manager's list into it (known stations
// keep their place, new ones are appended, gone ones removed) with the proper insert, remove, move
// and layout notifications, so a sort or a row move survives the refresh that comes every second.
// Only when the manager's generation moves (the list was replaced or reordered there) does the
// model take the manager's order again.
//
// GUI thread only. Station values change on the reply thread; every value is read through a
// CDevInfo getter, which takes the record's lock and returns a copy.
#ifndef VEXA_UI_MODEL_DEV_MGR_H
#define VEXA_UI_MODEL_DEV_MGR_H

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

#include "core/station/dev.h"

class CCfgXml;
class CDevMgr;

class ModelDevMgr : public QAbstractTableModel {
    Q_OBJECT
public:
    // The column ids; their values are stored in the settings ("DevMgrCols").
    enum ColItem : int {
        COL_CHECK = 0,
        COL_NAME = 1,
        COL_ALARM = 2,
        COL_GEO_TYPE = 3,
        COL_TASK_STATE = 4,
        COL_ERR_CODE = 5,
        COL_VOLTAGE = 6,
        COL_TEMPERATURE = 7,
        COL_MEM_FREE = 8,
        COL_MEM_TOTAL = 9,
        COL_DISK_FREE = 10,
        COL_DISK_TOTAL = 11,
        COL_GPS_LOCK = 12,
        COL_GPS_LEAP = 13,
        COL_GPS_TIME = 14,
        COL_GPS_SAT = 15,
        COL_LONGITUDE = 16,
        COL_LATITUDE = 17,
        COL_NET_TYPE = 18,
        COL_IP = 19,
        COL_VER_CTRL = 20,
        COL_VER_KERNEL = 21,
        COL_VER_DSP = 22,
        COL_VER_CPLD = 23,
        COL_VER_FPGA = 24,
        COL_VER_TX = 25,
        COL_BUILD_CTRL = 26,
        COL_BUILD_KERNEL = 27,
        COL_PCB_ARM = 28,
        COL_PCB_ACQ = 29,
        COL_PCB_TX = 30,
        COL_GPS_ANTENNA = 31,
        COL_DEF_GEO_TYPE = 32,
        COL_POWER_ON_ACQ = 33,
        COL_NUM = 34,
    };

    // A cell whose display text changed at the last reload (a new row's cells all count), with
    // that text.
    struct Cell {
        int row;
        int col;
        QString text;
    };

    // mgr is not owned. No rows until the first ReloadDevs, no columns until they are set.
    ModelDevMgr(CDevMgr *mgr, QObject *parent = nullptr);
    ~ModelDevMgr() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Merges the manager's list in use into the rows (see the header) and tells the views what
    // changed; the texts that changed are then listed by GetChangedCells.
    virtual void ReloadDevs();
    // Hooks for the ids the model does not handle itself: 0, an invalid value, false.
    virtual int DoCompare(const CDevPtr &a, const CDevPtr &b, int id) const;
    virtual QVariant DoData(const QModelIndex &index, int role) const;
    virtual bool DoSetData(const QModelIndex &index, const QVariant &value, int role);

    // --- shown columns; each change resets the model ---
    void SetShowCols(const QVector<int> &ids);
    // Lent; valid while the model lives.
    const QVector<int> *GetShowCols() const { return &m_cols; }
    // Shown: appended unless present; not shown: its first occurrence removed.
    void SetColShown(int id, bool shown);
    void ClearShowCols();
    // The comma-separated ids of text: every part that is a decimal number 0-33 is shown once, in
    // order; returns the number of such parts (a repeated id counts again).
    int LoadShowCols(const QString &text);
    // The shown ids joined by "," as the value of key, and the file saved.
    void SaveShowCols(CCfgXml *cfg, const QString &key) const;
    // The translated header of a column id; "" outside 0-33.
    static QString GetColName(int id);

    // Negative, 0 or positive as station a sorts before, with or after b by column id; values are
    // read afresh. Voltage and temperature are equal within 1e-8, longitude and latitude within 0.01.
    int Compare(const CDevPtr &a, const CDevPtr &b, int id) const;
    // Sorts by a column id, ascending and descending in turn (stable); id 0 checks or unchecks all.
    void SortByCol(int id);
    // SortByCol of the id shown at that position.
    void SortBySection(int section);
    void ToggleCheckAll();
    // Swap the index's row with its neighbour; nothing at the edges or for an invalid index.
    void MoveRowUp(const QModelIndex &index);
    void MoveRowDown(const QModelIndex &index);
    void MoveRowToTop(const QModelIndex &index);

    // The alarm column is Chinese when the locale name contains "CN"; the system's name is taken at
    // construction.
    void SetLocaleName(const QString &name) { m_locale_name = name; }
    QString GetLocaleName() const { return m_locale_name; }

    // Display texts that changed at the last reload, in row order.
    const QVector<Cell> &GetChangedCells() const { return m_changed; }

    // --- operations kept with the model that nothing in the centre calls ---
    // Another manager: its list replaces the rows, in its order.
    void SetDevMgr(CDevMgr *mgr);
    void SetColEditable(int id, bool on);
    void ClearDevs();
    QVector<CDevPtr> GetCheckedDevs() const;
    int GetCheckedCount() const;
    // Hands the rows, in row order, to the manager as its list in use.
    void StoreOrder();
    void InvertChecks();
    // Null for an invalid index or a row beyond the last.
    CDevPtr GetDevAt(const QModelIndex &index) const;
    // Removes every checked station of the rows from the manager; the rows go at the next reload.
    // Returns the row count.
    int RemoveCheckedDevs();
    // Every row equal to the index's station by the index's column is checked, the others unchecked.
    void CheckSameOnly(const QModelIndex &index);
    // As CheckSameOnly, but unequal rows keep their tick.
    void CheckSameToo(const QModelIndex &index);
    void CheckSameAs(int row, int id);

    static const QColor &ColorProblem();  // dark red
    static const QColor &ColorAlarmRow(); // wheat
    static const QColor &ColorOffline();  // light grey

signals:
    // A check box was changed through setData.
    void signalCheckChanged();

private:
    struct Row {
        CDevPtr dev;
        QVector<QString> texts; // per shown column, as at the last reload
    };

    // The display text of a column id 0-33 (id 0 has none).
    QString CellText(const CDev &dev, int id, uint32_t alarm_word) const;
    bool IsValidCell(const QModelIndex &index) const;
    void MergeRows(const std::vector<CDevPtr> &devs, bool take_order);
    // Puts the rows into the order of devs (which holds exactly the rows' stations), updating the
    // persistent indexes.
    void ApplyOrder(const QVector<Row> &ordered);
    void UpdateTexts();
    void ResetCols(const QVector<int> &ids);
    void EmitChecksChanged();
    void CheckSame(int row, int id, bool uncheck_others);

    CDevMgr *m_mgr;
    QVector<int> m_cols;
    QVector<Row> m_rows;
    bool m_check_all = false;
    std::array<bool, COL_NUM> m_sort_desc{};
    std::array<bool, COL_NUM> m_editable{};
    QString m_locale_name;
    bool m_gen_known = false;
    uint64_t m_gen = 0;
    QVector<Cell> m_changed;
};

// The columns a new installation shows: 0, 18, 3, 4, 2, 12, 15.
QVector<int> DefaultDevMgrCols();

#endif
