// The results tab of the CSAMT dialog: a table of one frequency point and harmonic, the frequency view
// and the space view, chosen in a combo; the total and remaining acquisition time; the polls for new
// spectra and results every second; and the CRS save, on the operator's request and by itself once
// every result is final. Everything is rebuilt from the applied block each time the tab is shown, and
// results are drawn only while it is visible: a station's new result marks every page stale, and the
// shown one is drawn at the tick after the poll, once however many stations reported. GUI thread only.
#ifndef VEXA_METHODS_CSAMT_WDT_CSAMT_RES_H
#define VEXA_METHODS_CSAMT_WDT_CSAMT_RES_H

#include <QPair>
#include <QTimer>
#include <QVector>
#include <QWidget>

class CGeoMeas;
class CGeoMeasCsamt;
class CUiPressLock;
class CWdtCsamtShowFreq;
class CWdtCsamtShowSpace;
class ModelRes;

namespace Ui {
class WdtCsamtRes;
}

class WdtCsamtRes : public QWidget {
    Q_OBJECT
public:
    // The entries of cmbShowType, in order.
    enum ShowPage { PAGE_TABLE = 0, PAGE_FREQ = 1, PAGE_SPACE = 2, PAGE_NUM = 3 };

    // meas is not owned (the main window's CSAMT measurement).
    explicit WdtCsamtRes(CGeoMeas *meas, QWidget *parent = nullptr);
    ~WdtCsamtRes() override;

    // The (entry, harmonic) pair of each cmbFreq entry, in order.
    const QVector<QPair<int, int>> &FreqPairs() const { return m_cmbFreqVt; }
    // The owning dialog's press (not owned): while it waits, the page's timer polls no station.
    void SetPressLock(const CUiPressLock *press) { m_press = press; }
    // Redraws of the shown page so far (a table refresh or a plot redraw).
    int GetRedrawCount() const { return m_redraw_count; }

public slots:
    void onResetShow();
    // The shown page drawn now, the others when they are shown.
    void onUpdateShowResult();
    // A station's result changed: the pages are drawn at the next tick, the shown one only.
    void onResultUpdated();
    void onUpdateResList();
    void onSaveResToFile();
    void onSwitchShowPage();
    void onTimer1S();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_btnSaveToFile_clicked();

private:
    void ResetShow();
    void RedrawStale();
    void SizeTableColumns();
    void UpdateFreqCombo();
    void UpdateLeftTime();
    CGeoMeasCsamt *MeasCsamt() const;

    Ui::WdtCsamtRes *ui;
    CGeoMeas *const m_geo_meas;
    ModelRes *m_model_res = nullptr;
    CWdtCsamtShowFreq *m_show_freq = nullptr;
    CWdtCsamtShowSpace *m_show_space = nullptr;
    QVector<QWidget *> m_pages;
    QTimer m_timer;
    QVector<QPair<int, int>> m_cmbFreqVt;
    // A save dialog is open: a second resAllCalOk() meanwhile opens no second one.
    bool m_saving = false;
    const CUiPressLock *m_press = nullptr;
    // One bit per ShowPage whose drawing is older than the result.
    unsigned m_stale = 0;
    int m_redraw_count = 0;
    // The table's row count when its columns were last sized to their contents.
    int m_sized_rows = -1;
};

#endif
