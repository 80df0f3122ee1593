#include "methods/sip/dlg_data_limit.h"

#include <iterator>
#include <utility>

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QVector>

#include "core/acq/page_check.h"
#include "core/text_forms.h"
#include "foundation/ex_assert.h"
#include "processing/data_limit.h"
#include "ui/ui_modal.h"
#include "ui_dlg_data_limit.h"

namespace {

constexpr float kPercent = DATA_LIMIT_PERCENT;
constexpr float kMilli = DATA_LIMIT_MILLI;

// A stored bound in the unit typed: one decimal where that reads back (typed / scale) as the value
// stored, else as many digits as it takes, so that OK on an untouched dialog moves no bound.
QString bound_text(float stored, float scale)
{
    const auto reads_back = [&](const QString &text) {
        float typed = 0.0f;
        return TextToFloat(text, &typed) && typed / scale == stored;
    };
    const double shown = static_cast<double>(stored) * static_cast<double>(scale);
    QString text = QString::asprintf("%.1f", shown);
    for (int digits = 6; digits <= 17 && !reads_back(text); ++digits)
        text = QString::number(shown, 'g', digits);
    return reads_back(text) ? text : FloatToText(stored * scale);
}

} // namespace

CDlgDataLimit::CDlgDataLimit(DataLimit *threshold, QWidget *parent)
    : QDialog(parent), ui(new Ui::CDlgDataLimit), m_threshold(threshold)
{
    EX_ASSERT(m_threshold != nullptr);
    ui->setupUi(this);
    connect(ui->btnRestoreDefault, &QPushButton::clicked, this, &CDlgDataLimit::onBtnRestoreDefault);
    connect(ui->btnOk, &QPushButton::clicked, this, &CDlgDataLimit::onBtnOk);
    connect(ui->btnCancel, &QPushButton::clicked, this, &CDlgDataLimit::onBtnCancel);
    connect(ui->chkErrApp, &QCheckBox::toggled, this, &CDlgDataLimit::onChkAppErr);
    connect(ui->chkErrCp, &QCheckBox::toggled, this, &CDlgDataLimit::onChkCpErr);
    connect(ui->chkErrFs, &QCheckBox::toggled, this, &CDlgDataLimit::onChkFsErr);
    FillWidgets();
}

CDlgDataLimit::~CDlgDataLimit()
{
    delete ui;
}

void CDlgDataLimit::FillWidgets()
{
    ui->chkErrApp->setChecked(m_threshold->GetRatioValid(DATA_LIMIT_APP));
    ui->chkErrCp->setChecked(m_threshold->GetErrValid(DATA_LIMIT_CP));
    ui->chkErrFs->setChecked(m_threshold->GetErrValid(DATA_LIMIT_FS));
    ui->edtAppErr->setText(bound_text(m_threshold->GetRatioValue(DATA_LIMIT_APP), kPercent));
    ui->edtCpErr->setText(bound_text(m_threshold->GetErrValue(DATA_LIMIT_CP), kMilli));
    ui->edtFsErr->setText(bound_text(m_threshold->GetErrValue(DATA_LIMIT_FS), kPercent));
    ui->edtAppErr->setEnabled(ui->chkErrApp->isChecked());
    ui->edtCpErr->setEnabled(ui->chkErrCp->isChecked());
    ui->edtFsErr->setEnabled(ui->chkErrFs->isChecked());
}

void CDlgDataLimit::reject()
{
    FillWidgets();
    QDialog::reject();
}

void CDlgDataLimit::onBtnRestoreDefault()
{
    m_threshold->SetDefault();
    FillWidgets();
}

void CDlgDataLimit::onBtnOk()
{
    // A ticked bound that is no number, or at or below 0, would go into the configuration file and
    // fail every channel it judges: refused by name, and the record keeps its limits.
    const std::pair<const QCheckBox *, const QLineEdit *> rows[] = {
        {ui->chkErrApp, ui->edtAppErr},
        {ui->chkErrCp, ui->edtCpErr},
        {ui->chkErrFs, ui->edtFsErr},
    };
    const float scales[] = {kPercent, kMilli, kPercent};
    QVector<PageField> fields;
    for (const auto &r : rows) {
        if (r.first->isChecked())
            fields.append({r.first->text(), r.second->text(), true});
    }
    QString refused = PageCheckFields(fields);
    // The bound stored is the typed one scaled to a ratio or radians: one that passes as above 0
    // can still scale to 0 (a float's smallest numbers), and a bound of 0 fails every value.
    float stored[3] = {};
    for (size_t i = 0; refused.isEmpty() && i < std::size(rows); ++i) {
        stored[i] = TextFloatValue(rows[i].second->text()) / scales[i];
        if (rows[i].first->isChecked())
            refused = PageCheckFields({{rows[i].first->text(), FloatToText(stored[i]), true}});
    }
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    if (ui->chkErrApp->isChecked())
        m_threshold->SetRatio(DATA_LIMIT_APP, stored[0]);
    else
        m_threshold->ClearRatio(DATA_LIMIT_APP);
    if (ui->chkErrCp->isChecked())
        m_threshold->SetErr(DATA_LIMIT_CP, stored[1]);
    else
        m_threshold->ClearErr(DATA_LIMIT_CP);
    if (ui->chkErrFs->isChecked())
        m_threshold->SetErr(DATA_LIMIT_FS, stored[2]);
    else
        m_threshold->ClearErr(DATA_LIMIT_FS);
    accept();
}

void CDlgDataLimit::onBtnCancel()
{
    reject();
}

void CDlgDataLimit::onChkAppErr(bool on)
{
    ui->edtAppErr->setEnabled(on);
}

void CDlgDataLimit::onChkCpErr(bool on)
{
    ui->edtCpErr->setEnabled(on);
}

void CDlgDataLimit::onChkFsErr(bool on)
{
    ui->edtFsErr->setEnabled(on);
}
