/*
 * Draws two plots from a selection table: each table row yields its curves in both, for the pair
 * of quantities at the current choice. Init has to run before any redraw, since it creates the
 * model and has the subclass fill the type lists that redraws index. Points come from GetCurveData
 * through FillRowGraph into graphs that UpdatePlot keeps in row order, and ShowGraphs relies on
 * that order to map a graph back to its row's check mark. A changed check mark alters visibility
 * alone, while a change of data or choice refills the points.
 */
#include "views/wdt_res_plot.h"

#include <QHeaderView>

#include "foundation/ex_assert.h"
#include "processing/plot_data.h"
#include "ui_wdt_res_plot.h"
#include "views/custom_plot.h"
#include "views/model_plot_sel.h"

namespace {

constexpr double kScatterSize = 6;
// The fixed y ranges of the amplitudes, the resistivity and the phases.
constexpr double kAmpLower = 0.01;
constexpr double kAmpUpper = 1000;
constexpr double kAppLower = 1;
constexpr double kAppUpper = 100000;
// Leaves 4 degrees between a point at ±180 and the end of the range.
constexpr double kPhaseLower = -184;
constexpr double kPhaseUpper = 184;

// The label is the untranslated source text, which SetPlotType passes through tr(); the bounds are
// read only when fixed is true.
struct PlotTypeRow {
    const char *label;
    bool log;
    bool fixed;
    double lower, upper;
};

// Indexed directly by ResPlotType, so the rows must keep the order of the enum. A missing last row
// would still compile and leave a null label.
const PlotTypeRow kPlotTypes[RES_PLOT_TYPE_NUM] = {
    {QT_TRANSLATE_NOOP("CWdtResPlot", "电场幅值(mV)"), true, true, kAmpLower, kAmpUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "电场相位(°)"), false, true, kPhaseLower, kPhaseUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "视电阻率(Ω·m)"), true, true, kAppLower, kAppUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "阻抗相位(°)"), false, true, kPhaseLower, kPhaseUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "磁场幅值(mV)"), true, true, kAmpLower, kAmpUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "磁场相位(°)"), false, true, kPhaseLower, kPhaseUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "电流振幅(A)"), true, true, kAmpLower, kAmpUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "电流相位(°)"), false, true, kPhaseLower, kPhaseUpper},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "相对相位(mrad)"), false, false, 0, 0},
    {QT_TRANSLATE_NOOP("CWdtResPlot", "频散率(%)"), false, false, 0, 0},
};

} // namespace

CWdtResPlot::CWdtResPlot(QWidget *parent) : QWidget(parent), ui(new Ui::CWdtResPlot)
{
    ui->setupUi(this);
    // The curves carry no names and the legend stays hidden; with hundreds of stations a legend
    // entry per curve would make every redraw cost the square of the curves.
    for (CCustomPlot *plot : {ui->wdtPlotAmp, ui->wdtPlotPh})
        plot->setAutoAddPlottableToLegend(false);
}

CWdtResPlot::~CWdtResPlot()
{
    delete ui;
}

void CWdtResPlot::Init()
{
    // The virtual calls from here on need the subclass to exist, so they cannot move into the
    // constructor.
    m_model = CreateSelModel();
    // Has to come before Plot1Type and Plot2Type below, which assert that the combo box has a
    // current item with an entry in each type list.
    InitPlotTypes();
    InitAxisX(ui->wdtPlotAmp);
    InitAxisX(ui->wdtPlotPh);
    SetPlotType(ui->wdtPlotAmp, Plot1Type());
    SetPlotType(ui->wdtPlotPh, Plot2Type());

    // The selection model's own signals hide the table model's of the same names.
    connect(m_model, static_cast<void (ModelPlotSel::*)()>(&ModelPlotSel::dataChanged), this,
            &CWdtResPlot::onUpdateResPlot);
    connect(m_model, static_cast<void (ModelPlotSel::*)()>(&ModelPlotSel::checkChanged), this,
            &CWdtResPlot::onShowGraph);
    // Connected after InitPlotTypes, so filling the combo box does not set off redraws.
    connect(ui->cmbDataType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CWdtResPlot::onUpdateAllShow);
    // clicked is emitted for the user's clicks but not for setChecked, so code that changes a
    // switch must ask for the redraw itself.
    connect(ui->chkShowErrBar, &QCheckBox::clicked, this, &CWdtResPlot::onUpdateResPlot);
    connect(ui->chkLine, &QCheckBox::clicked, this, &CWdtResPlot::onUpdateResPlot);
    connect(ui->tbFreqSel->horizontalHeader(), &QHeaderView::sectionClicked, this, &CWdtResPlot::onTbHeaderClicked);
}

CCustomPlot *CWdtResPlot::GetPlotAmp() const { return ui->wdtPlotAmp; }
CCustomPlot *CWdtResPlot::GetPlotPh() const { return ui->wdtPlotPh; }
QComboBox *CWdtResPlot::GetCmbDataType() const { return ui->cmbDataType; }
QCheckBox *CWdtResPlot::GetChkShowErrBar() const { return ui->chkShowErrBar; }
QCheckBox *CWdtResPlot::GetChkLine() const { return ui->chkLine; }
QTableView *CWdtResPlot::GetTbFreqSel() const { return ui->tbFreqSel; }

int CWdtResPlot::Plot1Type() const
{
    // This is -1 while the combo box is empty, which the assertion catches.
    const int sel = ui->cmbDataType->currentIndex();
    EX_ASSERT(sel >= 0 && sel < static_cast<int>(m_vt_plot1_type.size()));
    return m_vt_plot1_type[sel];
}

int CWdtResPlot::Plot2Type() const
{
    const int sel = ui->cmbDataType->currentIndex();
    EX_ASSERT(sel >= 0 && sel < static_cast<int>(m_vt_plot2_type.size()));
    return m_vt_plot2_type[sel];
}

void CWdtResPlot::SetPlotType(CCustomPlot *plot, int type)
{
    EX_ASSERT(type >= 0 && type < RES_PLOT_TYPE_NUM);
    const PlotTypeRow &row = kPlotTypes[type];
    plot->SetAxisRangeFixed(CCustomPlot::AXIS_Y, true);
    plot->yAxis->setLabel(tr(row.label));
    // A phase, CP or FS takes negative values, which a logarithmic axis cannot draw.
    plot->SetAxisYType(row.log ? PLOT_Y_LOG : PLOT_Y_LINEAR, PLOT_SLOG_K, PLOT_SLOG_BAND);
    // CP and FS are not fixed: the hold set above is lifted again and their 0, 0 bounds are never
    // applied.
    if (row.fixed)
        plot->SetAxisRange(CCustomPlot::AXIS_Y, row.lower, row.upper);
    else
        plot->SetAxisRangeFixed(CCustomPlot::AXIS_Y, false);
}

// The count rule is ignored here, so styles that differ only in it get identical points unless the
// subclass overrides this.
void CWdtResPlot::GetCurveData(int row, int type, int, std::vector<double> *x, std::vector<double> *y,
                               std::vector<double> *err)
{
    GetPlotData(row, type, x, y, err);
}

void CWdtResPlot::SetCurveStyles(const std::vector<ResCurveStyle> &styles)
{
    // An empty list would make GetCurvesPerRow return 0, by which ShowGraphs divides.
    EX_ASSERT(!styles.empty());
    m_vt_curve_style = styles;
}

QCPGraph *CWdtResPlot::AddRowGraph(CCustomPlot *plot, int row, int type, int curve)
{
    // Created bare, because FillRowGraph sets the look and the points for new and reused graphs
    // alike.
    QCPGraph *graph = plot->AddEmptyGraph(QString(), QPen(), QCPGraph::lsNone, QCPScatterStyle());
    FillRowGraph(plot, graph, row, type, curve);
    return graph;
}

void CWdtResPlot::FillRowGraph(CCustomPlot *plot, QCPGraph *graph, int row, int type, int curve)
{
    EX_ASSERT(curve >= 0 && curve < GetCurvesPerRow());
    const ResCurveStyle &style = m_vt_curve_style[curve];
    const QPen pen(m_model->GetRowColor(row), 1, Qt::SolidLine);
    graph->setPen(pen);
    graph->setLineStyle(ui->chkLine->isChecked() ? style.line : QCPGraph::lsNone);
    graph->setScatterStyle(CCustomPlot::MarkerStyle(style.shape, kScatterSize, pen.color()));
    std::vector<double> x, y, err;
    GetCurveData(row, type, style.count_rule, &x, &y, &err);
    // The plot draws a curve up to its first NaN: each stretch before and after one is put in
    // order on its own.
    PlotSortByX(&x, &y, &err);
    // Cleared only after the sort, which takes the errors along with their points.
    if (!ui->chkShowErrBar->isChecked())
        err.clear();
    plot->SetGraphData(graph, x, y, err, QString(), pen, style.err_bars);
}

void CWdtResPlot::UpdatePlot(CCustomPlot *plot, int type, std::vector<QCPGraph *> *graphs)
{
    const int n = m_model->rowCount();
    const int per_row = GetCurvesPerRow();
    // Only the total is compared. Going from 2 rows of 3 curves to 3 rows of 2 gives 6 both times,
    // and the graphs can be reused because FillRowGraph sets pen, styles and points afresh.
    if (graphs->size() == static_cast<size_t>(n) * static_cast<size_t>(per_row)) {
        // The same curves: their points are replaced, the graphs stay.
        for (int row = 0; row < n; ++row) {
            for (int k = 0; k < per_row; ++k)
                FillRowGraph(plot, (*graphs)[static_cast<size_t>(row * per_row + k)], row, type, k);
        }
    } else {
        // removeGraph deletes the graph, so the stored pointers dangle until the list is cleared.
        for (QCPGraph *g : *graphs)
            plot->removeGraph(g);
        graphs->clear();
        for (int row = 0; row < n; ++row) {
            for (int k = 0; k < per_row; ++k)
                graphs->push_back(AddRowGraph(plot, row, type, k));
        }
    }
    // The rescale comes after all points are in, and ShowGraphs last, as its replot paints the
    // result.
    plot->RescaleAxes(PLOT_RESCALE_FACTOR);
    ShowGraphs(plot, *graphs);
}

void CWdtResPlot::ShowGraphs(CCustomPlot *plot, const std::vector<QCPGraph *> &graphs)
{
    const int num = static_cast<int>(graphs.size());
    const int per_row = GetCurvesPerRow();
    // The model may have gained rows since the last redraw but must not have fewer than are drawn:
    // 12 graphs at 2 per row need at least 6 rows.
    EX_ASSERT(num % per_row == 0 && m_model->rowCount() >= num / per_row);
    for (int i = 0; i < num; ++i) {
        // With 3 curves per row, graph 7 belongs to row 7 / 3 = 2.
        const bool shown = m_model->IsRowChecked(i / per_row);
        graphs[i]->setVisible(shown);
        // Error bars are a plottable of their own and would stay drawn under a hidden curve.
        if (QCPErrorBars *bars = plot->GetErrorBars(graphs[i]))
            bars->setVisible(shown);
    }
    plot->replot();
}

void CWdtResPlot::onShowGraph()
{
    ShowGraphs(ui->wdtPlotAmp, m_vt_graph1);
    ShowGraphs(ui->wdtPlotPh, m_vt_graph2);
}

void CWdtResPlot::onUpdateResPlot()
{
    if (!IsPlotCurrent())
        return;
    // Cancels a phase redraw still queued by UpdateResPlotPaced, since both plots are drawn here.
    m_ph_pending = false;
    // The axes are set before the curves because UpdatePlot rescales to the ranges they fix.
    if (m_axes_at_redraw)
        onUpdateAxis();
    UpdatePlot(ui->wdtPlotAmp, Plot1Type(), &m_vt_graph1);
    UpdatePlot(ui->wdtPlotPh, Plot2Type(), &m_vt_graph2);
}

void CWdtResPlot::UpdateResPlotPaced()
{
    if (!IsPlotCurrent())
        return;
    if (m_axes_at_redraw)
        onUpdateAxis();
    UpdatePlot(ui->wdtPlotAmp, Plot1Type(), &m_vt_graph1);
    // Calls made before the queued pass runs share it; it reads the choice and the data only then,
    // so it draws the latest state.
    if (m_ph_pending)
        return;
    m_ph_pending = true;
    // With this as the context object, Qt drops the queued call if the widget is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A whole redraw meanwhile drew it already.
            if (!m_ph_pending)
                return;
            m_ph_pending = false;
            // Asked again because the rows may have stopped matching the measurement since the
            // call was queued; the phase plot then stays as it is.
            if (IsPlotCurrent())
                UpdatePlot(ui->wdtPlotPh, Plot2Type(), &m_vt_graph2);
        },
        Qt::QueuedConnection);
}

void CWdtResPlot::onUpdateAxis()
{
    InitAxisX(ui->wdtPlotAmp);
    InitAxisX(ui->wdtPlotPh);
    SetPlotType(ui->wdtPlotAmp, Plot1Type());
    SetPlotType(ui->wdtPlotPh, Plot2Type());
}

void CWdtResPlot::onUpdateAllShow()
{
    // Returning before the axes are touched keeps the old labels with the old curves, which would
    // otherwise stand under the new quantity's name.
    if (!IsPlotCurrent())
        return;
    // With the flag set, onUpdateResPlot sets the axes itself, so this avoids doing it twice.
    if (!m_axes_at_redraw)
        onUpdateAxis();
    onUpdateResPlot();
}

void CWdtResPlot::onTbHeaderClicked(int col)
{
    // An empty model has no row 0 to take the new state from.
    if (m_model->rowCount() == 0 || (m_toggle_on_check_col_only && col != PLOT_SEL_CHECK))
        return;
    emit m_model->layoutAboutToBeChanged();
    // Row 0 decides for all: checked, unchecked, checked becomes all unchecked, and the next click
    // checks every row.
    m_model->SetAllChecked(!m_model->IsRowChecked(0));
    emit m_model->layoutChanged();
    // Reaches onShowGraph, which brings the curves in line with the new check marks.
    emit m_model->checkChanged();
}
