// The SIP result table: every result channel of the bound measurement at the frequency chosen in
// cmbFreq, error cells coloured by the page's data limits, and the current station's amplitude,
// its spread and the current above it. The results page calls InitModel once, UpdateFreqList when
// it refreshes its controls and onUpdateResList after results or limits change. GUI thread only.
#ifndef VEXA_METHODS_SIP_WDT_SIP_RES_TABLE_H
#define VEXA_METHODS_SIP_WDT_SIP_RES_TABLE_H

#include <QWidget>

class CGeoMeas;
class DataLimit;
class ModelRes;

namespace Ui {
class CWdtSipResTable;
}

class CWdtSipResTable : public QWidget {
    Q_OBJECT
public:
    explicit CWdtSipResTable(QWidget *parent = nullptr);
    ~CWdtSipResTable() override;

    // limit is the page's (not owned; it outlives the table).
    void InitModel(DataLimit *limit);
    // Not owned; a SIP measurement, or null.
    void SetGeoMeas(CGeoMeas *meas);
    // One item per harmonic of the result's first frequency, the position kept (the first item when
    // none was chosen); the rows are not reloaded.
    void UpdateFreqList();
    ModelRes *GetModel() const { return m_model; }

    // The form's widgets, for the owning page and its checks.
    class QComboBox *GetCmbFreq() const;
    class QLineEdit *GetEdtSigCAmp() const;
    class QLineEdit *GetEdtSigCAmpStd() const;
    class QLineEdit *GetEdtCurrent() const;
    class QTableView *GetTbRes() const;

public slots:
    // The chosen frequency into the rows, and the current fields.
    void onUpdateResList();

protected:
    // The table's viewport resized: the columns fitted again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // The header as high as its longest title wrapped in its column.
    void FitHeaderHeight();

private:
    // Each column as wide as its widest value and the longest piece of its title a wrap cannot break,
    // the room left shared out among them.
    void FitColumns();

    Ui::CWdtSipResTable *ui;
    ModelRes *m_model = nullptr;
    CGeoMeas *m_geo_meas = nullptr;
};

#endif
