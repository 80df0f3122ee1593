#include "methods/sip/wdt_sip_res_table.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "core/meas/geo_meas_sip.h"
#include "processing/sip_res_view.h"
#include "ui_wdt_sip_res_table.h"
#include "views/model_res.h"

CWdtSipResTable::CWdtSipResTable(QWidget *parent) : QWidget(parent), ui(new Ui::CWdtSipResTable)
{
    ui->setupUi(this);
    connect(ui->cmbFreq, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CWdtSipResTable::onUpdateResList);
}

CWdtSipResTable::~CWdtSipResTable() { delete ui; }

QComboBox *CWdtSipResTable::GetCmbFreq() const { return ui->cmbFreq; }
QLineEdit *CWdtSipResTable::GetEdtSigCAmp() const { return ui->edtSigCAmp; }
QLineEdit *CWdtSipResTable::GetEdtSigCAmpStd() const { return ui->edtSigCAmpStd; }
QLineEdit *CWdtSipResTable::GetEdtCurrent() const { return ui->edtCurrent; }
QTableView *CWdtSipResTable::GetTbRes() const { return ui->tbRes; }

void CWdtSipResTable::InitModel(DataLimit *limit)
{
    m_model = new ModelRes(this);
    m_model->SetDisplayItems(ModelRes::SipDisplayItems());
    ui->tbRes->setModel(m_model);
    m_model->SetDataLimit(limit);
    m_model->SetGeoMeas(m_geo_meas);
    ui->tbRes->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tbRes->setStyleSheet(QStringLiteral("QTableView { alignment: center; }"));
}

void CWdtSipResTable::SetGeoMeas(CGeoMeas *meas)
{
    m_geo_meas = meas;
    if (m_model)
        m_model->SetGeoMeas(meas);
}

void CWdtSipResTable::UpdateFreqList()
{
    int idx = ui->cmbFreq->currentIndex();
    const bool blocked = ui->cmbFreq->blockSignals(true);
    ui->cmbFreq->clear();
    CResult *res = m_geo_meas ? m_geo_meas->GetResult() : nullptr;
    if (res && res->GetFreqNum() > 0) {
        for (int j = 0; j < res->GetHarmNum(); ++j)
            ui->cmbFreq->addItem(QStringLiteral("%1Hz").arg(double(res->GetFreq(0, j)), 0, 'g', 6));
    }
    if (idx < 0)
        idx = 0;
    ui->cmbFreq->setCurrentIndex(idx < ui->cmbFreq->count() ? idx : ui->cmbFreq->count() - 1);
    ui->cmbFreq->blockSignals(blocked);
}

void CWdtSipResTable::onUpdateResList()
{
    auto *sip = qobject_cast<CGeoMeasSip *>(m_geo_meas);
    int idx_freq = 0, idx_harm = 0;
    // A harmonic count of 0 names no frequency: the rows and fields show the first point.
    if (sip)
        SipSplitFreqIndex(ui->cmbFreq->currentIndex(), sip->GetParamMeasSip()->harm_num, &idx_freq, &idx_harm);
    if (m_model) {
        m_model->SetFreqIndex(idx_freq);
        m_model->SetHarmIndex(idx_harm);
        emit m_model->layoutAboutToBeChanged();
        emit m_model->layoutChanged();
    }
    SipCurrFields f;
    if (sip)
        f = SipCurrentFields(sip->GetResult(), *sip->GetParamMeasSip(), sip->GetCurrCh(), idx_freq, idx_harm);
    // An edit repaints on every setText: a poll pass usually leaves these as they were.
    const auto show = [](QLineEdit *edt, double v) {
        const QString text = QString::asprintf("%.4f", v);
        if (edt->text() != text)
            edt->setText(text);
    };
    show(ui->edtSigCAmp, f.sig_amp_mv);
    show(ui->edtSigCAmpStd, f.sig_amp_std_mv);
    show(ui->edtCurrent, f.current_a);
}
