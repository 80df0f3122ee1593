// The "采集结果" page of both SIP dialogs: the bound measurement's current result as a table or as
// plots against the M position, the choice between the per-harmonic and the composed result and
// between the stacking methods, the share of channels within the data limits, the limits' dialog and
// the SRS save. The owning dialog binds the measurement before showing it. The result updates of one
// poll pass are drawn once: they queue one redraw. GUI thread only.
#ifndef VEXA_METHODS_SIP_WDT_SIP_RES_H
#define VEXA_METHODS_SIP_WDT_SIP_RES_H

#include <QWidget>

#include <vector>

#include "processing/data_limit.h"

class CDlgDataLimit;
class CGeoMeasSip;
class CWdtResPlotSpaceSip;
class CWdtSipResTable;

namespace Ui {
class WdtSipRes;
}

class WdtSipRes : public QWidget {
    Q_OBJECT
public:
    explicit WdtSipRes(QWidget *parent = nullptr);
    ~WdtSipRes() override;

    // Not owned; it must outlive the page or be replaced first. Moves the result connection to it.
    void SetGeoMeas(CGeoMeasSip *meas);

    CWdtSipResTable *GetResTable() const;
    CWdtResPlotSpaceSip *GetResPlot() const { return m_plot; }
    DataLimit *GetDataLimit() { return &m_limit; }
    const QString &GetLastDir() const { return m_last_dir; }
    // Redraws of table, plot and pass rate so far.
    int GetRedrawCount() const { return m_redraw_count; }

public slots:
    // Asks for a path and writes the SRS file there; the outcome in a box. A result without an
    // electric channel is refused with the reason, before a path is asked.
    void onSaveResToFile();
    // The limits' dialog; after OK the pass rate and rows again and the limits saved.
    void onBtnSetCheckErr();
    // The view shown (table rows or plot) and the pass rate at once; the other view is drawn when it
    // is shown.
    void onUpdateShowResult();
    void onSwitchShowPage();
    void onCmbCalTypeSelChanged(int index);
    void onCmbStackTypeSelChanged(int index);
    void on_btnSaveToFile_clicked();

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    // One redraw queued for the updates of one pass.
    void onResultUpdated();
    void onQueuedRedraw();

private:
    void UpdateControlState();
    void UpdatePassRate();
    // The shown view, when a result came since it was last drawn.
    void RedrawStale();
    QString NoSrsResultText() const;

    Ui::WdtSipRes *ui;
    CGeoMeasSip *m_meas = nullptr;
    CWdtSipResTable *m_table = nullptr;
    CWdtResPlotSpaceSip *m_plot = nullptr;
    CDlgDataLimit *m_dlg_limit = nullptr;
    std::vector<QWidget *> m_show_pages;
    QString m_last_dir;
    DataLimit m_limit;
    bool m_redraw_queued = false;
    // Per view (as m_show_pages), a result came since it was drawn.
    std::vector<bool> m_stale;
    int m_redraw_count = 0;
};

#endif
