// What the result view tests and the benchmark share: a SIP measurement whose result is filled by
// hand (and a CSAMT one over its applied table), models that a test may reset around a change of
// shape, and the two kinds of result plot a method page makes (curves over frequency, one per
// channel; curves over position, one per frequency), reading the measurement as the method pages
// do. Header-only, gtest-free.
#pragma once

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/meas/geo_meas_csamt.h"
#include "core/meas/geo_meas_sip.h"
#include "processing/csamt_prm.h"
#include "processing/result.h"
#include "ui/item_delegates.h"
#include "views/custom_plot.h"
#include "views/model_plot_sel.h"
#include "views/wdt_res_plot.h"

namespace views_test {

// The measurement's result laid out as ch_num channels of stations "S1".. (two channels each) at
// M positions 10 m apart, one frequency of harm_num harmonics (1, 3, 5 ... Hz), every item filled
// with count samples: values that change smoothly with the channel and the harmonic.
inline void FillSipResult(CGeoMeasSip *meas, int ch_num, int harm_num, int count = 4)
{
    CResult *res = meas->GetResult();
    res->Init(ch_num, 1, harm_num);
    for (int h = 0; h < harm_num; ++h)
        res->SetFreq(0, h, float(2 * h + 1));
    for (int c = 0; c < ch_num; ++c) {
        ResChInfo info;
        info.name = "S" + std::to_string(c / 2 + 1);
        info.idx_dev = c / 2;
        info.idx_dev_ch = c % 2;
        info.site_no = c;
        info.ch_type = 1;
        info.m_pos = 10.0f * float(c);
        info.mn = 10.0f;
        res->SetChInfo(c, info);
        for (int h = 0; h < harm_num; ++h) {
            ResItem it;
            it.Init();
            const float s = 1.0f + 0.1f * float(c);
            const float k = float(h + 1);
            it.stat[RES_E_AMP] = {0.01f * s / k, 0.0002f * s, 0.0001f * s, count};
            it.stat[RES_E_PH] = {-0.02f * k, 0.001f, 0.0005f, count};
            it.stat[RES_APP] = {100.0f * s * std::pow(k, -0.1f), 2.0f * s, 0.5f * s, count};
            it.stat[RES_APP_PH] = {-0.01f * k * s, 0.001f, 0.0008f, count};
            it.stat[RES_I_AMP] = {1.5f / k, 0.01f, 0.005f, count};
            it.stat[RES_I_PH] = {0.01f * k, 0.001f, 0.0005f, count};
            it.stat[RES_CP] = {-0.01f * s, 0.002f, 0.004f, count};
            it.stat[RES_FS] = {0.02f * s, 0.001f, 0.002f, count};
            res->SetResItem(c, 0, h, it);
        }
    }
}

// A square-wave CSAMT table (orders 1, 3, 5, ...) of harm_num harmonics over the given entries, MN
// 20 m from a first electrode at 100 m; the rest of the block as a new measurement has it.
inline void SetCsamtTable(CsamtPrmMeas *prm, const std::vector<CsamtFreqItem> &entries, int harm_num)
{
    CsamtPubInitPrmMeas(prm);
    prm->waveform = 0;
    prm->harm_num = harm_num;
    prm->mn = 20.0f;
    prm->first_pole = 100.0f;
    prm->freq_table.freq_num = int(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        prm->freq_table.items[i] = entries[i];
}

// Three entries whose harmonics above half the rate leave a gap: 1024, 3072 and 5120 Hz at 24000
// Hz; 64 Hz alone at 150 Hz (192 Hz lies above 75); 8, 24 and 40 Hz at 2400 Hz.
inline std::vector<CsamtFreqItem> CsamtEntriesWithGap()
{
    return {{24000, 1024.0f, 8, 16.0f}, {150, 64.0f, 8, 16.0f}, {2400, 8.0f, 8, 16.0f}};
}

// n entries from 1000 Hz down, each step times the factor, at 24000 Hz: every odd harmonic up to the
// ninth fits.
inline std::vector<CsamtFreqItem> CsamtSurveyEntries(int n, double step = 0.8)
{
    std::vector<CsamtFreqItem> v;
    for (int i = 0; i < n; ++i)
        v.push_back({24000, float(1000.0 * std::pow(step, i)), 8, 16.0f});
    return v;
}

// The measurement's result laid out over its applied table as ch_num channels of stations "S01"..
// (two channels each, sites 0, 1, ... at the table's pole positions), every item counted count times
// with values that change smoothly with the channel and the frequency: a resistivity around 100
// ohm-m, phases around 40 degrees, amplitudes of a few mV.
inline void FillCsamtResult(CGeoMeasCsamt *meas, int ch_num, int count)
{
    const CsamtPrmMeas &prm = *meas->GetParamMeasApplied();
    CResult *res = meas->GetResult();
    const int freq_num = prm.freq_table.freq_num;
    res->Init(ch_num, freq_num, prm.harm_num);
    for (int c = 0; c < ch_num; ++c) {
        ResChInfo info;
        char name[16];
        snprintf(name, sizeof(name), "S%02d", c / 2 + 1);
        info.name = name;
        info.idx_dev = c / 2;
        info.idx_dev_ch = c % 2;
        info.site_no = c;
        info.ch_type = 1;
        info.mn = prm.mn;
        info.m_pos = prm.first_pole + prm.mn * float(c);
        res->SetChInfo(c, info);
        const float s = 1.0f + 0.25f * float(c);
        for (int f = 0; f < freq_num; ++f) {
            for (int h = 0; h < prm.harm_num; ++h) {
                const float lf = std::log10(std::max(1.0f, CsamtPubGetHarmFreq(&prm, f, h)));
                ResItem it;
                it.Init();
                it.stat[RES_E_AMP] = {0.002f * s / (1.0f + lf), 0.0001f, 0.00005f, count};
                it.stat[RES_E_PH] = {0.3f + 0.05f * lf, 0.02f, 0.01f, count};
                it.stat[RES_H_AMP] = {0.004f / (1.0f + 0.5f * lf), 0.0002f, 0.0001f, count};
                it.stat[RES_H_PH] = {-0.4f + 0.04f * lf, 0.02f, 0.01f, count};
                it.stat[RES_APP] = {100.0f * s * (1.0f + 0.5f * std::sin(2.0f * lf + 0.3f * float(c))), 8.0f * s,
                                    2.0f, count};
                it.stat[RES_APP_PH] = {0.7f + 0.25f * std::cos(2.0f * lf + 0.3f * float(c)), 0.03f, 0.01f, count};
                res->SetResItem(c, f, h, it);
            }
        }
    }
}

// The keys and the values of a curve as the plot holds them.
inline std::vector<double> Keys(const QCPGraph *g)
{
    std::vector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        v.push_back(it->key);
    return v;
}

inline std::vector<double> Values(const QCPGraph *g)
{
    std::vector<double> v;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        v.push_back(it->value);
    return v;
}

// Lets QSignalSpy take the layout signals' arguments.
inline void RegisterModelTypes()
{
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
}

// A model whose owner may announce a change of shape with a reset.
template <class M>
class Resettable : public M {
public:
    using M::M;
    template <class F>
    void Reset(F change)
    {
        this->beginResetModel();
        change();
        this->endResetModel();
    }
};

// The value of statistic type of an item in plot units.
inline void PushStat(const ResItem &it, int type, std::vector<double> *y, std::vector<double> *err)
{
    y->push_back(ResValueToShow(it.stat[type].value, type));
    err->push_back(ResValueToShow(it.stat[type].err2, type));
}

// The choices of both kinds of plot.
inline void AddPlotTypes(QComboBox *cmb, std::vector<int> *t1, std::vector<int> *t2)
{
    const struct {
        const char *text;
        int upper, lower;
    } choices[] = {
        {"ρa / φ", RES_PLOT_APP, RES_PLOT_APP_PH},
        {"E / φE", RES_PLOT_E_AMP, RES_PLOT_E_PH},
        {"CP / FS", RES_PLOT_CP, RES_PLOT_FS},
    };
    for (const auto &c : choices) {
        cmb->addItem(QString::fromUtf8(c.text));
        t1->push_back(c.upper);
        t2->push_back(c.lower);
    }
}

// Curves over frequency, one per result channel.
class ResPlotByPos : public CWdtResPlot {
public:
    void UpdateSelModel() override
    {
        auto *m = static_cast<ModelPlotSelPos *>(GetSelModel());
        emit m->layoutAboutToBeChanged();
        m->SetResult(m_geo_meas->GetResult());
        emit m->layoutChanged();
    }
    void InitAxisX(CCustomPlot *plot) override
    {
        plot->xAxis->setLabel(QStringLiteral("f (Hz)"));
        plot->SetAxisXLog(true);
    }
    ModelPlotSel *CreateSelModel() override
    {
        auto *m = new ModelPlotSelPos(this);
        GetTbFreqSel()->setModel(m);
        GetTbFreqSel()->setItemDelegateForColumn(PLOT_SEL_COLOR, new CItemColor(this));
        return m;
    }
    void InitPlotTypes() override { AddPlotTypes(GetCmbDataType(), &m_vt_plot1_type, &m_vt_plot2_type); }
    void GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y, std::vector<double> *err) override
    {
        CResult *res = m_geo_meas->GetResult();
        for (int h = 0; h < res->GetHarmNum(); ++h) {
            x->push_back(res->GetFreq(0, h));
            PushStat(res->GetResItem(row, 0, h), type, y, err);
        }
    }
};

// Curves over position, one per frequency and harmonic.
class ResPlotByFreq : public CWdtResPlot {
public:
    void UpdateSelModel() override
    {
        CResult *res = m_geo_meas->GetResult();
        std::vector<float> freqs;
        for (int f = 0; f < res->GetFreqNum(); ++f) {
            for (int h = 0; h < res->GetHarmNum(); ++h)
                freqs.push_back(res->GetFreq(f, h));
        }
        auto *m = static_cast<ModelPlotSelFreq *>(GetSelModel());
        emit m->layoutAboutToBeChanged();
        m->SetFreqs(res->GetFreqNum(), res->GetHarmNum(), freqs);
        emit m->layoutChanged();
    }
    void InitAxisX(CCustomPlot *plot) override
    {
        plot->xAxis->setLabel(QStringLiteral("M (m)"));
        plot->SetAxisXLog(false);
    }
    ModelPlotSel *CreateSelModel() override
    {
        auto *m = new ModelPlotSelFreq(this);
        GetTbFreqSel()->setModel(m);
        GetTbFreqSel()->setItemDelegateForColumn(PLOT_SEL_COLOR, new CItemColor(this));
        return m;
    }
    void InitPlotTypes() override { AddPlotTypes(GetCmbDataType(), &m_vt_plot1_type, &m_vt_plot2_type); }
    void GetPlotData(int row, int type, std::vector<double> *x, std::vector<double> *y, std::vector<double> *err) override
    {
        int f = 0, h = 0;
        static_cast<ModelPlotSelFreq *>(GetSelModel())->SplitIndex(row, &f, &h);
        CResult *res = m_geo_meas->GetResult();
        for (int c = 0; c < res->GetChNum(); ++c) {
            x->push_back(res->GetChInfo(c).m_pos);
            PushStat(res->GetResItem(c, f, h), type, y, err);
        }
    }
};

// The first cell of the table whose column is narrower than its delegate asks for the value (the
// text with its margins; the grid takes a pixel), as "column N (title) cuts \"text\""; empty when
// every value shows whole.
inline std::string FirstCutCell(QTableView *view)
{
    QAbstractItemModel *m = view->model();
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.font = view->font();
    opt.fontMetrics = view->fontMetrics();
    for (int c = 0; c < m->columnCount(); ++c)
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex at = m->index(r, c);
            if (view->columnWidth(c) < view->itemDelegate()->sizeHint(opt, at).width() + 1)
                return "column " + std::to_string(c) + " (" + m->headerData(c, Qt::Horizontal).toString().toStdString() +
                       ") cuts \"" + at.data().toString().toStdString() + "\"";
        }
    return std::string();
}

} // namespace views_test
