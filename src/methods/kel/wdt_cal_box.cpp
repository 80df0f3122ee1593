#include "methods/kel/wdt_cal_box.h"

#include "ui_wdt_cal_box.h"

#include "core/acq/geo_acq_kel.h"
#include "processing/kel_param.h"

CWdtCalBox::CWdtCalBox(QWidget *parent)
    : CWdtCalPage({KEL_BOX_CAL_CYCLES_MIN, KEL_BOX_CAL_CYCLES_MAX, &KelBoxCalSecs}, parent), ui(new Ui::CWdtCalBox)
{
    ui->setupUi(this);
    SetWidgets(ui->lbBoxClbStatus, ui->label_2, ui->edtCycleNum, ui->lbCalTime);
    ShowCalStatus(false);
    connect(ui->edtCycleNum, &QLineEdit::textChanged, this, &CWdtCalBox::onUpdateCalTimeShow);
}

CWdtCalBox::~CWdtCalBox()
{
    delete ui;
}

void CWdtCalBox::SetGeoAcq(const std::shared_ptr<CGeoAcqKel> &acq)
{
    m_geo_acq = acq;
    UpdateCtrlState();
}

void CWdtCalBox::UpdateParam(bool toObject)
{
    if (!m_geo_acq)
        return;
    // A count the page would refuse leaves the object's as it was: it never holds a value nobody typed.
    int n = 0;
    if (toObject && CyclesTyped(&n))
        m_geo_acq->SetBoxCalCycles(n);
    else if (!toObject)
        ui->edtCycleNum->setText(QString::number(m_geo_acq->GetBoxCalCycles()));
}
