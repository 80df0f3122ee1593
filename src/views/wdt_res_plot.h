// The base of the result plot pages: two linked plots (wdtPlotAmp above wdtPlotPh), a choice of the
// quantities they show (cmbDataType, one ResPlotType for each plot per choice), switches for error
// bars and connecting lines, and a selection table (tbFreqSel) whose rows choose the curves. A
// method's subclass supplies the selection model, the x axis, the choices and each curve's values;
// the base draws, colours, shows and hides the curves and sets the y axes. A row draws one curve per
// entry of its curve styles (one disc curve unless the subclass sets others), all in the row's colour.
//
// GUI thread only; the measurement is read only through the subclass.
#ifndef VEXA_VIEWS_WDT_RES_PLOT_H
#define VEXA_VIEWS_WDT_RES_PLOT_H

#include <QWidget>

#include <vector>

#include <qcustomplot.h>

class CCustomPlot;
class CGeoMeas;
class ModelPlotSel;
class QCheckBox;
class QComboBox;
class QTableView;

namespace Ui {
class CWdtResPlot;
}

// The quantities a result plot shows.
enum ResPlotType {
    RES_PLOT_E_AMP = 0,    // electric amplitude (mV), log axis
    RES_PLOT_E_PH = 1,     // electric phase (degrees)
    RES_PLOT_APP = 2,      // apparent resistivity (ohm-m), log axis
    RES_PLOT_APP_PH = 3,   // impedance phase (degrees)
    RES_PLOT_H_AMP = 4,    // magnetic amplitude (mV), log axis
    RES_PLOT_H_PH = 5,     // magnetic phase (degrees)
    RES_PLOT_I_AMP = 6,    // current amplitude (A), log axis
    RES_PLOT_I_PH = 7,     // current phase (degrees)
    RES_PLOT_CP = 8,       // relative phase (mrad), range fitted to the data
    RES_PLOT_FS = 9,       // frequency effect (percent), range fitted to the data
    RES_PLOT_TYPE_NUM = 10,
};

// One curve of every row: its marker, the line it asks for (drawn only while chkLine is checked),
// the count rule passed on with the request for its points (0 where the subclass has none), and
// whether its points carry the error bars (while they are shown): where curves of a row share
// points, one of them carries them, so that no bar is drawn twice.
struct ResCurveStyle {
    QCPScatterStyle::ScatterShape shape;
    QCPGraph::LineStyle line;
    int count_rule;
    bool err_bars = true;
};

class CWdtResPlot : public QWidget {
    Q_OBJECT
public:
    explicit CWdtResPlot(QWidget *parent = nullptr);
    ~CWdtResPlot() override;

    // Not owned; for the subclass.
    void SetGeoMeas(CGeoMeas *meas) { m_geo_meas = meas; }
    // Once, after construction: the model, the choices, both axes, and the connections.
    void Init();

    // Refills the selection model from the measurement.
    virtual void UpdateSelModel() = 0;
    // Label, scale and range of a plot's x axis.
    virtual void InitAxisX(CCustomPlot *plot) = 0;
    // Makes the model as a child of this widget, puts it on tbFreqSel with a colour editor on
    // column 3 and returns it.
    virtual ModelPlotSel *CreateSelModel() = 0;
    // Fills cmbDataType and, item by item, m_vt_plot1_type and m_vt_plot2_type.
    virtual void InitPlotTypes() = 0;
    // The curve of selection row row for quantity type in display units; x, y and err equally long.
    virtual void GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                             std::vector<double> *err) = 0;
    // The points of one curve of a row, for the count rule of its style; GetPlotData unless the
    // subclass tells its curves apart.
    virtual void GetCurveData(int row, int type, int count_rule, std::vector<double> *x, std::vector<double> *y,
                              std::vector<double> *err);
    // Whether the selection rows still describe what the measurement holds; while they do not, a
    // redraw (and a change of choice) leaves the plots as they are.
    virtual bool IsPlotCurrent() const { return true; }

    // Label, scale and range of a plot's y axis for a ResPlotType. The quantities that can be zero or
    // negative (phases, CP, FS) get a linear axis, the amplitudes and the resistivity a logarithmic
    // one; a fixed range applies at the next rescale.
    static void SetPlotType(CCustomPlot *plot, int type);

    // Curve `curve` (an index of the curve styles) of a row, added to plot.
    QCPGraph *AddRowGraph(CCustomPlot *plot, int row, int type, int curve = 0);
    // Its pen, styles and points (error bars while they are shown) as curve `curve` of a row.
    void FillRowGraph(CCustomPlot *plot, QCPGraph *graph, int row, int type, int curve);
    // The curves of every row, row by row, into graphs (filled in place while the rows and curves
    // per row are the same, else made anew), rescaled, the checked rows shown.
    void UpdatePlot(CCustomPlot *plot, int type, std::vector<QCPGraph *> *graphs);
    // The curves of row i (and their error bars) visible exactly when row i is checked; then a replot.
    void ShowGraphs(CCustomPlot *plot, const std::vector<QCPGraph *> &graphs);
    int GetCurvesPerRow() const { return static_cast<int>(m_vt_curve_style.size()); }

    // The form's widgets, for the subclasses and the owning page.
    CCustomPlot *GetPlotAmp() const;
    CCustomPlot *GetPlotPh() const;
    QComboBox *GetCmbDataType() const;
    QCheckBox *GetChkShowErrBar() const;
    QCheckBox *GetChkLine() const;
    QTableView *GetTbFreqSel() const;
    ModelPlotSel *GetSelModel() const { return m_model; }
    // The curves now in each plot, row by row: curve k of row r at r x GetCurvesPerRow() + k.
    const std::vector<QCPGraph *> &GetGraphsAmp() const { return m_vt_graph1; }
    const std::vector<QCPGraph *> &GetGraphsPh() const { return m_vt_graph2; }

public slots:
    void onShowGraph();
    void onUpdateResPlot();
    // As onUpdateResPlot, the phase plot in a later pass of the event loop: with hundreds of
    // curves each plot costs a noticeable time, and the window handles its events between the two.
    void UpdateResPlotPaced();
    void onUpdateAxis();
    void onUpdateAllShow();
    void onTbHeaderClicked(int col);

protected:
    // The types at the current choice of cmbDataType.
    int Plot1Type() const;
    int Plot2Type() const;

    Ui::CWdtResPlot *ui;
    CGeoMeas *m_geo_meas = nullptr;
    std::vector<int> m_vt_plot1_type;
    std::vector<int> m_vt_plot2_type;
    // Not empty; set before the first redraw.
    void SetCurveStyles(const std::vector<ResCurveStyle> &styles);

    ModelPlotSel *m_model = nullptr;
    std::vector<QCPGraph *> m_vt_graph1;
    std::vector<QCPGraph *> m_vt_graph2;
    // A header click toggles every row on column 0 only (else on any column).
    bool m_toggle_on_check_col_only = false;
    // Every redraw first sets both axes again (else only a change of choice does).
    bool m_axes_at_redraw = false;

private:
    std::vector<ResCurveStyle> m_vt_curve_style{{QCPScatterStyle::ssDisc, QCPGraph::lsLine, 0}};
    // The phase plot of a paced redraw is still to be drawn.
    bool m_ph_pending = false;
};

#endif
