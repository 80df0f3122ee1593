#include "methods/csamt/wdt_csamt_show.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTableView>

#include "core/meas/geo_meas_csamt.h"
#include "foundation/ex_assert.h"
#include "processing/csamt_show.h"
#include "ui/item_delegates.h"
#include "views/model_plot_sel.h"

namespace {

struct DataTypeRow {
    const char *text;
    int amp_type, ph_type;
};

const DataTypeRow kDataTypes[CWdtCsamtShow::DATA_TYPE_NUM] = {
    {QT_TRANSLATE_NOOP("CWdtCsamtShow", "视电阻率"), RES_APP, RES_APP_PH},
    {QT_TRANSLATE_NOOP("CWdtCsamtShow", "电场信号"), RES_E_AMP, RES_E_PH},
    {QT_TRANSLATE_NOOP("CWdtCsamtShow", "磁场信号"), RES_H_AMP, RES_H_PH},
};

// The plot base names its y axes by plot type: these statistics share their numbers.
constexpr bool SameNumber(ResPlotType plot, ResValueType value)
{
    return static_cast<int>(plot) == static_cast<int>(value);
}
static_assert(SameNumber(RES_PLOT_APP, RES_APP) && SameNumber(RES_PLOT_APP_PH, RES_APP_PH) &&
                  SameNumber(RES_PLOT_E_AMP, RES_E_AMP) && SameNumber(RES_PLOT_E_PH, RES_E_PH) &&
                  SameNumber(RES_PLOT_H_AMP, RES_H_AMP) && SameNumber(RES_PLOT_H_PH, RES_H_PH),
              "plot types and statistics of the CSAMT plots coincide");

} // namespace

CWdtCsamtShow::CWdtCsamtShow(CGeoMeas *meas, QWidget *parent) : CWdtResPlot(parent)
{
    SetGeoMeas(meas);
    // A star for a point measured once, a disc drawn over it once the point is final, and the line
    // through every measured point on a curve of its own, so that neither marker joins it. The
    // line's curve holds every measured point and carries their error bars, drawn once each.
    SetCurveStyles({{QCPScatterStyle::ssStar, QCPGraph::lsNone, CSAMT_COUNT_ONCE, false},
                    {QCPScatterStyle::ssDisc, QCPGraph::lsNone, CSAMT_COUNT_FINAL, false},
                    {QCPScatterStyle::ssNone, QCPGraph::lsLine, CSAMT_COUNT_MEASURED, true}});
    m_toggle_on_check_col_only = true;
    m_axes_at_redraw = true;
    GetChkLine()->setChecked(false);
}

void CWdtCsamtShow::GetShowValueTypes(int data_type, int *amp_type, int *ph_type)
{
    EX_ASSERT(data_type >= 0 && data_type < DATA_TYPE_NUM);
    *amp_type = kDataTypes[data_type].amp_type;
    *ph_type = kDataTypes[data_type].ph_type;
}

CGeoMeasCsamt *CWdtCsamtShow::GetMeasCsamt() const
{
    return dynamic_cast<CGeoMeasCsamt *>(m_geo_meas);
}

CResult *CWdtCsamtShow::GetResult() const
{
    CGeoMeasCsamt *meas = GetMeasCsamt();
    return meas != nullptr ? meas->GetResult() : nullptr;
}

const CsamtPrmMeas *CWdtCsamtShow::GetPrmApplied() const
{
    CGeoMeasCsamt *meas = GetMeasCsamt();
    return meas != nullptr ? meas->GetParamMeasApplied() : nullptr;
}

void CWdtCsamtShow::InitPlotTypes()
{
    for (int i = 0; i < DATA_TYPE_NUM; ++i) {
        int amp = 0, ph = 0;
        GetShowValueTypes(i, &amp, &ph);
        GetCmbDataType()->addItem(tr(kDataTypes[i].text));
        m_vt_plot1_type.push_back(amp);
        m_vt_plot2_type.push_back(ph);
    }
}

void CWdtCsamtShow::GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                                std::vector<double> *err)
{
    GetCurveData(row, type, CSAMT_COUNT_MEASURED, x, y, err);
}

void CWdtCsamtShow::SetUpSelTable(ModelPlotSel *model)
{
    GetTbFreqSel()->setModel(model);
    GetTbFreqSel()->setItemDelegateForColumn(PLOT_SEL_COLOR, new CItemColor(this));
}
