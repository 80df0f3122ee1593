/*
 * Supplies the SIP-specific parts of two result plots whose common work lies in the base class
 * CWdtResPlot. Each class creates its selection model, fills it from the bound measurement's
 * result, sets up the x axis and turns a selected row into curve data. CreateSelModel has to run
 * before UpdateSelModel and GetPlotData, which use the model it made.
 */
#include "methods/sip/wdt_res_plot_sip.h"

#include <QComboBox>
#include <QTableView>

#include "core/meas/geo_meas_sip.h"
#include "processing/sip_res_view.h"
#include "ui/item_delegates.h"
#include "views/custom_plot.h"
#include "views/model_plot_sel.h"

namespace {

// The pairs of quantities both plots offer, first plot then second; texts in that order.
void AddSipPlotTypes(const QStringList &texts, QComboBox *cmb, std::vector<int> *t1, std::vector<int> *t2)
{
    const int first[] = {RES_PLOT_APP, RES_PLOT_APP, RES_PLOT_E_AMP};
    const int second[] = {RES_PLOT_CP, RES_PLOT_FS, RES_PLOT_E_PH};
    // Both vectors grow together with the combo box, so one index picks the text and its two
    // quantities: index 1 pairs RES_PLOT_APP with RES_PLOT_FS.
    for (int i = 0; i < 3 && i < texts.size(); ++i) {
        cmb->addItem(texts[i]);
        t1->push_back(first[i]);
        t2->push_back(second[i]);
    }
}

// Null when no measurement is bound or it is not a SIP one.
CGeoMeasSip *Sip(CGeoMeas *meas) { return qobject_cast<CGeoMeasSip *>(meas); }

CResult *ResultOf(CGeoMeas *meas) { return meas ? meas->GetResult() : nullptr; }

} // namespace

// ---------------------------------------------------------------- against position

CWdtResPlotSpaceSip::CWdtResPlotSpaceSip(QWidget *parent) : CWdtResPlot(parent) {}

void CWdtResPlotSpaceSip::UpdateSelModel()
{
    CResult *res = ResultOf(m_geo_meas);
    // The cast is unchecked and holds only because CreateSelModel below builds this very type;
    // change both together.
    auto *model = static_cast<ModelPlotSelFreq *>(GetSelModel());
    const std::vector<float> freqs = SipResFreqList(res);
    model->Refill([&] {
        // Without a result both counts are 0.
        model->SetFreqs(res ? res->GetFreqNum() : 0, res ? res->GetHarmNum() : 0, freqs);
    });
    GetTbFreqSel()->resizeColumnsToContents();
}

void CWdtResPlotSpaceSip::InitAxisX(CCustomPlot *plot)
{
    plot->xAxis->setLabel(tr("M位置(m)"));
    plot->xAxis->setRangeReversed(false);
    plot->SetAxisXLog(false);
}

ModelPlotSel *CWdtResPlotSpaceSip::CreateSelModel()
{
    auto *model = new ModelPlotSelFreq(this);
    GetTbFreqSel()->setModel(model);
    // A view does not take ownership of its delegate, hence the parent given here.
    GetTbFreqSel()->setItemDelegateForColumn(PLOT_SEL_COLOR, new CItemColor(this));
    return model;
}

void CWdtResPlotSpaceSip::InitPlotTypes()
{
    AddSipPlotTypes({tr("视电阻率+相对相位"), tr("视电阻率+频散率"), tr("电场振幅+电场相位")}, GetCmbDataType(), &m_vt_plot1_type, &m_vt_plot2_type);
}

void CWdtResPlotSpaceSip::GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                                      std::vector<double> *err)
{
    CGeoMeasSip *sip = Sip(m_geo_meas);
    if (!sip) {
        // Emptied so that the caller's vectors keep no points of an earlier curve.
        x->clear();
        y->clear();
        err->clear();
        return;
    }
    int idx_freq = 0, idx_harm = 0;
    // A row stands for a frequency and harmonic pair, which the model splits because it knows the
    // counts it was filled with.
    static_cast<ModelPlotSelFreq *>(GetSelModel())->SplitIndex(row, &idx_freq, &idx_harm);
    SipSpaceCurve(sip->GetResult(), *sip->GetRunParamSip(), idx_freq, idx_harm, type, x, y, err);
}

// ---------------------------------------------------------------- against frequency

CWdtResPlotFreqSip::CWdtResPlotFreqSip(QWidget *parent) : CWdtResPlot(parent) {}

void CWdtResPlotFreqSip::UpdateSelModel()
{
    auto *model = static_cast<ModelPlotSelPos *>(GetSelModel());
    model->Refill([&] { model->SetResult(ResultOf(m_geo_meas)); });
    GetTbFreqSel()->resizeColumnsToContents();
}

void CWdtResPlotFreqSip::InitAxisX(CCustomPlot *plot)
{
    plot->xAxis->setLabel(tr("频率(Hz)"));
    // Reversed, so high frequencies lie on the left.
    plot->xAxis->setRangeReversed(true);
    plot->SetAxisXLog(true);
}

ModelPlotSel *CWdtResPlotFreqSip::CreateSelModel()
{
    auto *model = new ModelPlotSelPos(this);
    GetTbFreqSel()->setModel(model);
    GetTbFreqSel()->setItemDelegateForColumn(PLOT_SEL_COLOR, new CItemColor(this));
    return model;
}

void CWdtResPlotFreqSip::InitPlotTypes()
{
    AddSipPlotTypes({tr("视电阻率+相对相位"), tr("视电阻率+频散率"), tr("电场振幅+电场相位")}, GetCmbDataType(), &m_vt_plot1_type, &m_vt_plot2_type);
}

void CWdtResPlotFreqSip::GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y,
                                     std::vector<double> *err)
{
    // Here the row itself is the curve's index, with no splitting needed.
    SipFreqCurve(ResultOf(m_geo_meas), row, type, x, y, err);
}
