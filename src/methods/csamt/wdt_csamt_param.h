// The parameter page of the CSAMT dialog. It edits the measurement's edit copy of the block (project
// and line, geometry, start time, file name, waveform, harmonics and the frequency table with its
// pauses), shows and edits the stations' working channel layouts, imports and exports FTB files and
// loads and clears the coil calibration files. What is typed into the fields reaches the edit copy
// at UpdateParam(true): at a layout edit, at a change of the electrode spacing or first electrode,
// and at a start. A station whose parameter reply stands refused is named above the page with the
// key and value refused. GUI thread only.
#ifndef VEXA_METHODS_CSAMT_WDT_CSAMT_PARAM_H
#define VEXA_METHODS_CSAMT_WDT_CSAMT_PARAM_H

#include <ctime>

#include <QModelIndex>
#include <QWidget>

class CGeoMeas;
class CGeoMeasCsamt;
class CItemCmb;
class QLabel;
class ModelCsamtDevLay;
class ModelCsamtFreqTable;

namespace Ui {
class WdtCsamtParam;
}

class WdtCsamtParam : public QWidget {
    Q_OBJECT
public:
    // meas must be a CSAMT measurement (asserted); not owned, it outlives the page. The fields are
    // filled from the edit copy.
    explicit WdtCsamtParam(CGeoMeas *meas, QWidget *parent = nullptr);
    ~WdtCsamtParam() override;

    // save: the fields into the edit copy (numbers that do not read as numbers give 0; a line,
    // harmonics (0..CSAMT_MAX_HARM) or start time that does not read keeps the value held; a
    // waveform the combo does not offer kept). Otherwise the edit
    // copy into the fields, the calibration count, every pause from the harmonics typed and the total.
    void UpdateParam(bool save);
    // The latest GPS time of the stations, in instrument seconds as the station table shows it.
    void UpdateGpsTime();
    // What of the typed fields keeps a start from giving a result, naming the field and the text: a
    // position that is no number (TextToFloat), an electrode spacing not above 0, a line that is no
    // whole number, harmonics outside 0..CSAMT_MAX_HARM, a start time that is no time
    // (TextToTimeChecked), then a site of the layout table typed as no number (naming its row), then
    // a spacing or first electrode that puts an electric channel's M or N past a float (naming the
    // spacing when it does so from 0, else the first electrode); empty when it can go.
    QString CheckParam() const;
    // What of the frequency table keeps a start from measuring (CsamtPubCheckStart), naming the row:
    // an entry of no frequency, no cycles or no samples, or one of CSAMT_FAST_RATE longer than it
    // may record; an empty table unless empty_ok. Empty when it can go.
    QString CheckFreqTable(bool empty_ok) const;
    // The start time typed (instrument seconds; asked once CheckParam passed), and a new one shown in
    // its field when the start time's reading (TextToTimeChecked) takes it back; otherwise the field
    // keeps its text and the refusal names the field and the time.
    time_t StartTimeTyped() const;
    QString SetStartTime(time_t t);
    // What keeps a start from sending a station the centre's values as its own: the active stations
    // whose last parameter reply stands refused (CGeoAcqCsamt::GetReplyRefused), named, with what to
    // do; empty when none. The refusal ends with a reply taken, or with an edit of the station's
    // rows of the layout table (numbering the electric channels included).
    QString CheckReplies() const;
    // The warning above the page, shown while some station's reply stands refused: each such
    // station with the key and value refused.
    void ShowRefused();

signals:
    // After every change of the edit copy made here.
    void paramChanged();

private slots:
    void onDataChangedDevLay();
    void onDataChangedFreqTab();
    void onDataChangedCalHarmNum();
    void onFreqTableItemClicked(const QModelIndex &index);
    // Column 3 numbers the electric channels, column 5 assigns their compute coils.
    void onTableHeaderClicked(int logicIndex);
    void on_btnUpdateAcqStartTime_clicked();
    void on_btnImportFreqTabel_clicked();
    void on_btnAppendItem_clicked();
    void on_btnInsertItem_clicked();
    void on_btnDeleteItem_clicked();
    void on_btnClearItems_clicked();
    void on_btnOutputFreqTable_clicked();
    void on_btnAddClc_clicked();
    void on_btnEmptyClc_clicked();
    void onBtnSetInterCycle();

private:
    // The harmonics typed, within 0..CSAMT_MAX_HARM.
    int HarmTyped() const;
    // The edit copy's fields (all but the frequency table) shown in the page's fields.
    void ShowFields();
    void RecalGaps();
    void ShowTotalTime();
    void ShowClcNum();
    void AfterTableEdit();
    void Warn(const QString &text);

    Ui::WdtCsamtParam *ui;
    CGeoMeasCsamt *m_meas;
    ModelCsamtDevLay *m_model_lay;
    ModelCsamtFreqTable *m_model_freq;
    CItemCmb *m_cmb;
    QLabel *m_lb_refused = nullptr;
    int m_cur_row = 0; // the frequency row last clicked, -1 for none
};

#endif
