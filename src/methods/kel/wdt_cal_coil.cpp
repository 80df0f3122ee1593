#include "methods/kel/wdt_cal_coil.h"

#include "ui_wdt_cal_coil.h"

#include <cstring>
#include <utility>

#include <QMessageBox>

#include "core/acq/geo_acq_kel.h"
#include "core/acq/page_check.h"
#include "processing/kel_param.h"
#include "ui/ui_modal.h"
#include "core/text_forms.h"
#include "ui/ui_util.h"

namespace {

// The UTF-8 bytes a probe field holds besides its NUL.
constexpr int kProbeLen = KEL_STR_SIZE - 1;

QString ProbeText(const char (&field)[KEL_STR_SIZE])
{
    return FieldToText(field, KEL_STR_SIZE);
}

}  // namespace

CWdtCalCoil::CWdtCalCoil(bool isAmt, QWidget *parent)
    : CWdtCalPage({KEL_COIL_CAL_CYCLES_MIN, KEL_COIL_CAL_CYCLES_MAX, &KelCoilCalSecs}, parent), ui(new Ui::CWdtCalCoil)
{
    ui->setupUi(this);
    SetWidgets(ui->lbBoxClbStatus, ui->label_2, ui->edtCycleNum, ui->lbCalTime);
    int n = 0;
    const int *ids = KelCoilTypeIds(isAmt, &n);
    for (int i = 0; i < n; ++i) {
        const KelCoilType *type = KelCoilTypeGet(ids[i]);
        if (type == nullptr)
            continue;
        m_coil_ids.append(type->id);
        ui->cmbCoilType->addItem(QStringLiteral("%1(%2)").arg(QString::fromLatin1(type->code),
                                                             QString::fromLatin1(type->model)));
    }
    ShowCalStatus(false);
    connect(ui->edtCycleNum, &QLineEdit::textChanged, this, &CWdtCalCoil::onUpdateCalTimeShow);
    connect(ui->cmbCoilType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CWdtCalCoil::onUpdateCalTimeShow);
}

CWdtCalCoil::~CWdtCalCoil()
{
    delete ui;
}

void CWdtCalCoil::SetGeoAcq(const std::shared_ptr<CGeoAcqKel> &acq)
{
    m_geo_acq = acq;
    UpdateParam(false);
}

void CWdtCalCoil::UpdateParam(bool toObject)
{
    if (!m_geo_acq)
        return;
    if (toObject) {
        // Over the block held: a probe name shown and left as it was goes back as it was held.
        KelCoilCalBlock block = m_geo_acq->GetCoilCalBlock();
        const int sel = ui->cmbCoilType->currentIndex();
        block.coil_id = sel >= 0 && sel < m_coil_ids.size() ? m_coil_ids[sel] : m_geo_acq->GetCoilCalBlock().coil_id;
        // A probe number that would not fit whole is refused at the start; the block keeps its own.
        for (const auto &p : {std::make_pair(ui->edtCoilHx, block.HXSN), std::make_pair(ui->edtCoilHy, block.HYSN),
                              std::make_pair(ui->edtCoilHz, block.HZSN)}) {
            if (FieldTakesText(p.second, KEL_STR_SIZE, p.first->text()))
                LineEditToField(p.first, p.second, KEL_STR_SIZE);
        }
        m_geo_acq->SetCoilCalBlock(block);
        // A count the page would refuse leaves the object's as it was.
        int n = 0;
        if (CyclesTyped(&n))
            m_geo_acq->SetCoilCalCycles(n);
        return;
    }
    const KelCoilCalBlock block = m_geo_acq->GetCoilCalBlock();
    // The type first: its change writes the type's code into the probe edits, which the block's own
    // numbers then replace.
    ui->cmbCoilType->setCurrentIndex(m_coil_ids.indexOf(block.coil_id));
    ui->edtCoilHx->setText(ProbeText(block.HXSN));
    ui->edtCoilHy->setText(ProbeText(block.HYSN));
    ui->edtCoilHz->setText(ProbeText(block.HZSN));
    ui->edtCycleNum->setText(QString::number(m_geo_acq->GetCoilCalCycles()));
}

QString CWdtCalCoil::CheckFields() const
{
    const QString refused = CWdtCalPage::CheckFields();
    if (!refused.isEmpty() || !m_geo_acq)
        return refused;
    // A probe number cut to its field would be another probe's, whose response the results then take.
    const KelCoilCalBlock block = m_geo_acq->GetCoilCalBlock();
    return PageCheckFields({PageNameField(ui->label_6->text(), ui->edtCoilHx->text(), block.HXSN, KEL_STR_SIZE),
                            PageNameField(ui->label_7->text(), ui->edtCoilHy->text(), block.HYSN, KEL_STR_SIZE),
                            PageNameField(ui->label_8->text(), ui->edtCoilHz->text(), block.HZSN, KEL_STR_SIZE)});
}

void CWdtCalCoil::on_cmbCoilType_currentIndexChanged(int index)
{
    const QString code = ui->cmbCoilType->itemText(index).left(KEL_COIL_CODE_LEN);
    ui->edtCoilHx->setText(code);
    ui->edtCoilHy->setText(code);
    ui->edtCoilHz->setText(code);
}

void CWdtCalCoil::CheckProbeLen(const QString &text)
{
    // The field holds bytes: a Chinese character takes three of them.
    if (text.toUtf8().size() > kProbeLen)
        UiMessage(this, tr("探头名不能超过%1个字符！").arg(kProbeLen), QMessageBox::Warning, tr("设置错误提示"));
}

void CWdtCalCoil::on_edtCoilHx_textChanged(const QString &text)
{
    CheckProbeLen(text);
}

void CWdtCalCoil::on_edtCoilHy_textChanged(const QString &text)
{
    CheckProbeLen(text);
}

void CWdtCalCoil::on_edtCoilHz_textChanged(const QString &text)
{
    CheckProbeLen(text);
}
