// The SIP result table: every result channel of the bound measurement at the frequency chosen in
// cmbFreq, error cells coloured by the page's data limits, and the current station's amplitude,
// its spread and the current above it. The results page calls InitModel once, UpdateFreqList when
// it refreshes its controls and onUpdateResList after results or limits change. GUI thread only.
#ifndef VEXA_METHODS_SIP_WDT_SIP_RES_TABLE_H
#define VEXA_METHODS_SIP_WDT_SIP_RES_TABLE_H

#include <QHash>
#include <QWidget>

#include <vector>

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
    // The table's viewport widened or narrowed: the columns laid out again.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // A column resized (by the operator or a fit): its title wrapped again, the header as high as
    // the highest.
    void onSectionResized(int column);

private:
    // Each column's need measured afresh (MeasureColumns), then laid out (LayoutColumns).
    void FitColumns();
    // Each column's need: its widest value and the longest piece of its title a wrap cannot break.
    void MeasureColumns();
    // The columns at their needs, the room left shared out among them; the header fitted once.
    void LayoutColumns();
    // True when a value outgrew its column's need; the need then takes it.
    bool ValuesOutgrow();
    // The width text takes in the view's font, as the sum of its characters' advances (cached per
    // character).
    int TextAdvance(const QString &text);
    int TitleHeight(int column) const;
    void FitHeaderHeight();

    Ui::CWdtSipResTable *ui;
    ModelRes *m_model = nullptr;
    CGeoMeas *m_geo_meas = nullptr;
    // What the columns were measured for: the rows, the columns and the frequency shown.
    int m_fit_rows = -1;
    int m_fit_cols = -1;
    int m_fit_freq = -1;
    int m_fit_harm = -1;
    // Per column, the width its widest value and title piece ask for (the delegate's, with the
    // grid's pixel).
    std::vector<int> m_need;
    // What a cell asks beyond its text's width: the delegate's margins and the grid.
    int m_cell_pad = 0;
    // Per column, its title's height wrapped in the column.
    std::vector<int> m_title_height;
    bool m_laying_out = false;
    QHash<QChar, qreal> m_char_px;
};

#endif
