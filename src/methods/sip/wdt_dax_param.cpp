#include "methods/sip/wdt_dax_param.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "core/acq/dax_page.h"
#include "core/acq/geo_acq.h"
#include "core/acq/sip_page.h"
#include "core/meas/geo_meas_sip.h"
#include "core/text_forms.h"
#include "methods/sip/sip_wave_combo.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"

namespace {

QLineEdit *MakeEdit(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QComboBox *MakeCombo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QGroupBox *MakeGroup(QWidget *parent, const char *name, const QString &title, QFormLayout **form)
{
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(QString::fromLatin1(name));
    *form = new QFormLayout(g);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return g;
}

} // namespace

WdtDaxParam::WdtDaxParam(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WdtDaxParam"));
    QFormLayout *form = nullptr;

    QGroupBox *proj = MakeGroup(this, "groupBox_4", tr("工程参数"), &form);
    m_edt_proj_name = MakeEdit(proj, "edtProjName");
    form->addRow(tr("工区:"), m_edt_proj_name);

    QGroupBox *signal = MakeGroup(this, "groupBox", tr("发送信号"), &form);
    m_cmb_sig_type = MakeCombo(signal, "cmbSigType");
    m_cmb_sig_base_freq = MakeCombo(signal, "cmbSigBaseFreq");
    m_edt_curr_value = MakeEdit(signal, "edtCurrValue", QStringLiteral("5"));
    form->addRow(tr("信号类型:"), m_cmb_sig_type);
    form->addRow(tr("基频(Hz):"), m_cmb_sig_base_freq);
    form->addRow(tr("电流大小(A):"), m_edt_curr_value);

    QGroupBox *ab = MakeGroup(this, "groupBox_5", tr("供电点位置"), &form);
    m_edt_pos_ax = MakeEdit(ab, "edtPosAx");
    m_edt_pos_bx = MakeEdit(ab, "edtPosBx");
    m_edt_pos_ay = MakeEdit(ab, "edtPosAy");
    m_edt_pos_by = MakeEdit(ab, "edtPosBy");
    m_edt_pos_ay->setReadOnly(true);
    m_edt_pos_by->setReadOnly(true);
    form->addRow(tr("Ax(m):"), m_edt_pos_ax);
    form->addRow(tr("Ay(m):"), m_edt_pos_ay);
    form->addRow(tr("Bx(m):"), m_edt_pos_bx);
    form->addRow(tr("By(m):"), m_edt_pos_by);

    QGroupBox *line = MakeGroup(this, "groupBox_6", tr("测线设置"), &form);
    m_edt_line_no = MakeEdit(line, "edtLineNo");
    m_edt_mn = MakeEdit(line, "edtMN");
    m_edt_pos_first_pole = MakeEdit(line, "edtPosFirstPole");
    m_edt_dist_line2ab = MakeEdit(line, "edtDistLine2AB");
    m_cmb_dax_chnnel = MakeCombo(line, "cmbDaxChnnel");
    m_btn_up = new QPushButton(tr("上一测点"), line);
    m_btn_up->setObjectName(QStringLiteral("btnUp"));
    m_btn_next = new QPushButton(tr("下一测点"), line);
    m_btn_next->setObjectName(QStringLiteral("btnNext"));
    m_edt_file_name = MakeEdit(line, "edtFileName");
    form->addRow(tr("测线:"), m_edt_line_no);
    form->addRow(tr("电极距(m):"), m_edt_mn);
    form->addRow(tr("首电极坐标(m):"), m_edt_pos_first_pole);
    form->addRow(tr("A点垂距(m):"), m_edt_dist_line2ab);
    form->addRow(tr("通道选择:"), m_cmb_dax_chnnel);
    auto *steps = new QHBoxLayout;
    steps->addWidget(m_btn_up);
    steps->addWidget(m_btn_next);
    form->addRow(steps);
    form->addRow(tr("文件名:"), m_edt_file_name);

    auto *left = new QVBoxLayout;
    left->addWidget(proj);
    left->addWidget(signal);
    left->addWidget(ab);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(line);
    right->addStretch(1);
    auto *lay = new QHBoxLayout(this);
    lay->addLayout(left, 1);
    lay->addLayout(right, 1);
    lay->addStretch(1);

    m_vt_wave = SipWaveTypeList();
    for (const SipWaveType &w : m_vt_wave)
        m_cmb_sig_type->addItem(w.name);
    m_cmb_sig_type->setCurrentIndex(0);
    m_vt_base_freq = SipBaseFreqList();
    m_cmb_sig_base_freq->addItems(SipBaseFreqTexts());
    m_cmb_sig_base_freq->setCurrentIndex(SIP_BASE_FREQ_START);
    m_cmb_dax_chnnel->addItems({tr("单通道"), tr("双通道")});
    m_cmb_dax_chnnel->setCurrentIndex(DAX_CH_SINGLE);

    // The step buttons only change texts: they stay out of the connections a load suspends.
    connect(m_btn_next, &QPushButton::clicked, this, &WdtDaxParam::on_btnNext_clicked);
    connect(m_btn_up, &QPushButton::clicked, this, &WdtDaxParam::on_btnUp_clicked);
    // Only the operator's own keystrokes and choices count as typed: a load's texts and indexes never.
    for (QLineEdit *e : {m_edt_proj_name, m_edt_curr_value, m_edt_pos_ax, m_edt_pos_bx, m_edt_pos_ay, m_edt_pos_by,
                         m_edt_line_no, m_edt_mn, m_edt_pos_first_pole, m_edt_dist_line2ab, m_edt_file_name})
        connect(e, &QLineEdit::textEdited, this, [this, e] { NoteTyped(e); });
    for (QComboBox *c : {m_cmb_sig_type, m_cmb_sig_base_freq, m_cmb_dax_chnnel})
        connect(c, QOverload<int>::of(&QComboBox::activated), this, [this, c] { NoteTyped(c); });
    ConnectSignals();
}

WdtDaxParam::~WdtDaxParam() = default;

void WdtDaxParam::ConnectSignals()
{
    if (!m_connections.isEmpty())
        return;
    auto add = [this](const QMetaObject::Connection &c) { m_connections.append(c); };
    using Cmb = void (QComboBox::*)(int);
    const Cmb idx_changed = &QComboBox::currentIndexChanged;
    add(connect(m_cmb_sig_base_freq, idx_changed, this, &WdtDaxParam::onUpdateFileNameShow));
    add(connect(m_cmb_dax_chnnel, idx_changed, this, &WdtDaxParam::onUpdateChannel));
    add(connect(m_edt_pos_ax, &QLineEdit::textEdited, this, &WdtDaxParam::onPosAxEdited));
    add(connect(m_edt_pos_bx, &QLineEdit::textEdited, this, &WdtDaxParam::onPosBxEdited));
    add(connect(m_edt_pos_ay, &QLineEdit::textEdited, this, [this] { onOffLineEdited(m_edt_pos_ay); }));
    add(connect(m_edt_pos_by, &QLineEdit::textEdited, this, [this] { onOffLineEdited(m_edt_pos_by); }));
    add(connect(m_edt_proj_name, &QLineEdit::textEdited, this, &WdtDaxParam::onUpdateFileNameShow));
    add(connect(m_edt_line_no, &QLineEdit::textEdited, this, &WdtDaxParam::onUpdateFileNameShow));
    add(connect(m_edt_pos_first_pole, &QLineEdit::textEdited, this, &WdtDaxParam::onPosFirstPoleEdited));
    add(connect(m_edt_mn, &QLineEdit::textChanged, this, &WdtDaxParam::onMNEdited));
    add(connect(m_edt_dist_line2ab, &QLineEdit::textChanged, this, &WdtDaxParam::onDistLine2ABEdited));
}

void WdtDaxParam::DisconnectSignals()
{
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_connections.clear();
}

void WdtDaxParam::SetGeoMeas(CGeoMeasSip *meas)
{
    m_geo_meas = meas;
    m_typed.clear();
    CheckPosWarnings();
    UpdateParam(false);
    // A save moves the start time and rewrites the station's geometry: while the station acquires
    // (the dialog reopened during a measurement) that would change the results and the file it ends in.
    if (!(meas && meas->HasBusyDev()))
        UpdateParam(true);
}

QString WdtDaxParam::CheckParam(bool for_ip) const
{
    return DaxPageCheckValues(PageValues(), m_geo_meas, for_ip);
}

QString WdtDaxParam::CheckStartTime() const
{
    if (!m_geo_meas)
        return QString();
    return SipPageCheckStartTime(m_geo_meas->GetMaxGpsTime(), m_geo_meas->GetGeoAcqCnt(), BaseFreq());
}

QString WdtDaxParam::GetFileName() const
{
    return m_edt_file_name->text();
}

int WdtDaxParam::GetChMode() const
{
    return m_cmb_dax_chnnel->currentIndex();
}

float WdtDaxParam::BaseFreq() const
{
    const int i = m_cmb_sig_base_freq->currentIndex();
    return (i >= 0 && i < m_vt_base_freq.size()) ? m_vt_base_freq[i] : m_vt_base_freq.value(SIP_BASE_FREQ_START);
}

DaxPageValues WdtDaxParam::PageValues() const
{
    DaxPageValues v;
    v.proj_name = m_edt_proj_name->text();
    v.wave_idx = m_cmb_sig_type->currentIndex();
    v.wave_held = SipWaveComboHeld(m_cmb_sig_type, m_vt_wave.size());
    v.base_freq_idx = m_cmb_sig_base_freq->currentIndex();
    v.curr_value = m_edt_curr_value->text();
    v.ax = m_edt_pos_ax->text();
    v.bx = m_edt_pos_bx->text();
    v.ay = m_edt_pos_ay->text();
    v.by = m_edt_pos_by->text();
    v.off_line_open = !m_edt_pos_ay->isReadOnly();
    v.line_no = m_edt_line_no->text();
    v.mn = m_edt_mn->text();
    v.point = m_edt_pos_first_pole->text();
    v.file_name = m_edt_file_name->text();
    v.dist_ab = m_edt_dist_line2ab->text();
    v.ch_mode = m_cmb_dax_chnnel->currentIndex();
    return v;
}

void WdtDaxParam::UpdateParam(bool save)
{
    if (!m_geo_meas)
        return;
    if (save) {
        m_point_refused = !DaxPageSave(m_geo_meas, PageValues(), &m_vt_prm_ch);
        return;
    }
    DisconnectSignals();
    const DaxPageValues v = DaxPageLoad(m_geo_meas, &m_vt_prm_ch);
    // A number field typed as no number keeps its text through the reload of a keystroke: the start
    // refuses it, naming the field, instead of sending the 0 the save stored for it.
    ShowLoadedNumberOrNoNumber(m_edt_pos_ax, v.ax, m_typing);
    ShowLoadedNumberOrNoNumber(m_edt_pos_bx, v.bx, m_typing);
    UpdateOffLineState();
    // Read-only they show what the block holds; open, a text that is no number stays as typed too.
    ShowLoadedNumberOrNoNumber(m_edt_pos_ay, v.ay, m_typing);
    ShowLoadedNumberOrNoNumber(m_edt_pos_by, v.by, m_typing);
    // A name too long for its field stays as typed as well: the save kept the block's.
    const SipPrmMeas &held = *m_geo_meas->GetParamMeasSip();
    ShowLoadedName(m_edt_proj_name, v.proj_name, held.project_name, sizeof held.project_name, m_typing);
    // The save kept the block's line for a line typed as no number: it stays as typed too.
    if (!m_typing || SipPageLineIsNumber(m_edt_line_no->text()))
        m_edt_line_no->setText(v.line_no);
    SipWaveComboShow(m_cmb_sig_type, m_vt_wave.size(), v.wave_idx, v.wave_held);
    m_cmb_sig_base_freq->setCurrentIndex(v.base_freq_idx);
    ShowLoadedName(m_edt_file_name, v.file_name, held.file_name, sizeof held.file_name, m_typing);
    // A point and spacing the block could not hold keep what is typed while typing goes on: the
    // block kept its own, and the start refuses the pair by name.
    if (!(m_typing && m_point_refused)) {
        ShowLoadedNumberOrNoNumber(m_edt_mn, v.mn, m_typing, true);
        ShowLoadedNumberOrNoNumber(m_edt_pos_first_pole, v.point, m_typing);
    }
    ShowLoadedNumberOrNoNumber(m_edt_curr_value, v.curr_value, m_typing, true);
    if (v.has_station) {
        ShowLoadedNumberOrNoNumber(m_edt_dist_line2ab, v.dist_ab, m_typing);
        m_cmb_dax_chnnel->setCurrentIndex(v.ch_mode);
    }
    CheckPosWarnings();
    ConnectSignals();
}

void WdtDaxParam::CheckPosWarnings()
{
    CheckPosOnElectrode(m_edt_pos_ax);
    CheckPosOnElectrode(m_edt_pos_bx);
}

void WdtDaxParam::CheckPosOnElectrode(QLineEdit *edit)
{
    SetWarnStyle(edit, SipPageIsOnElectrode(m_vt_prm_ch, TextFloatValue(edit->text())));
}

void WdtDaxParam::onUpdateFileNameShow()
{
    // A line or a point that is no number names no file: the start refuses it, and the name
    // proposed stays.
    float point = 0.0f;
    if (!SipPageLineIsNumber(m_edt_line_no->text()) || !TextToFloat(m_edt_pos_first_pole->text(), &point))
        return;
    m_edt_file_name->setText(DaxPageFileName(m_edt_proj_name->text(), m_edt_line_no->text(), BaseFreq(), point));
    // Proposed on an edit of the page (a load runs with this slot disconnected), from the fields it
    // is made of: it is the operator's name once they are.
    NoteTyped(m_edt_file_name);
}

void WdtDaxParam::NoteTyped(QWidget *field)
{
    m_typed.insert(field);
}

bool WdtDaxParam::AnyReplyRefused() const
{
    if (!m_geo_meas)
        return false;
    std::string key, value;
    for (int i = 0; i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        const CGeoAcqPtr acq = m_geo_meas->GetGeoAcq(i);
        if (acq && acq->GetReplyRefused(&key, &value))
            return true;
    }
    return false;
}

void WdtDaxParam::UpdateOffLineState()
{
    const bool open = AnyReplyRefused();
    if (open == !m_edt_pos_ay->isReadOnly())
        return;
    m_edt_pos_ay->setReadOnly(!open);
    m_edt_pos_by->setReadOnly(!open);
    if (!open && m_geo_meas) {
        // Closed again (the refusal lifted or replaced by a reply taken): what the block holds.
        const SipPrmMeas &held = *m_geo_meas->GetParamMeasSip();
        m_edt_pos_ay->setText(FloatToText(held.ay));
        m_edt_pos_by->setText(FloatToText(held.by));
    }
}

void WdtDaxParam::onOffLineEdited(QLineEdit *edit)
{
    const QScopedValueRollback<QLineEdit *> typing(m_typing, edit);
    onBtnApplyLineParam();
}

bool WdtDaxParam::TakeTypedWhole()
{
    if (!m_geo_meas)
        return false;
    const QWidget *fields[] = {m_edt_proj_name, m_cmb_sig_type,       m_cmb_sig_base_freq,  m_edt_curr_value,
                               m_edt_pos_ax,    m_edt_pos_bx,         m_edt_line_no,        m_edt_mn,
                               m_edt_pos_first_pole, m_edt_dist_line2ab, m_cmb_dax_chnnel, m_edt_file_name};
    for (const QWidget *f : fields) {
        if (!m_typed.contains(const_cast<QWidget *>(f)))
            return false;
    }
    // The distances off the line are what a refused reply leaves the centre's: typed too, as
    // numbers, when the page takes them. Once the refusal is lifted they close on what the block
    // holds, so a text that is no number (the block kept the centre's) must not lift it.
    if (!m_edt_pos_ay->isReadOnly()) {
        float off = 0.0f;
        for (QLineEdit *e : {m_edt_pos_ay, m_edt_pos_by}) {
            if (!m_typed.contains(e) || !TextToFloat(e->text(), &off))
                return false;
        }
    }
    for (int i = 0; i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        if (const CGeoAcqPtr acq = m_geo_meas->GetGeoAcq(i))
            acq->ClearReplyRefused();
    }
    return true;
}

void WdtDaxParam::onUpdateChannel()
{
    UpdateParam(true);
}

void WdtDaxParam::onPosAxEdited(const QString &text)
{
    Q_UNUSED(text);
    CheckPosOnElectrode(m_edt_pos_ax);
}

void WdtDaxParam::onPosBxEdited(const QString &text)
{
    Q_UNUSED(text);
    CheckPosOnElectrode(m_edt_pos_bx);
}

void WdtDaxParam::onPosFirstPoleEdited(const QString &text)
{
    Q_UNUSED(text);
    onUpdateFileNameShow();
    const QScopedValueRollback<QLineEdit *> typing(m_typing, m_edt_pos_first_pole);
    onBtnApplyLineParam();
}

void WdtDaxParam::onMNEdited(const QString &text)
{
    Q_UNUSED(text);
    const QScopedValueRollback<QLineEdit *> typing(m_typing, m_edt_mn);
    onBtnApplyLineParam();
}

void WdtDaxParam::onDistLine2ABEdited(const QString &text)
{
    Q_UNUSED(text);
    const QScopedValueRollback<QLineEdit *> typing(m_typing, m_edt_dist_line2ab);
    onBtnApplyLineParam();
}

void WdtDaxParam::onBtnApplyLineParam()
{
    UpdateParam(true);
    UpdateParam(false);
}

void WdtDaxParam::StepPoint(int step)
{
    QString next;
    const QString refused = DaxPageStepPoint(m_edt_pos_first_pole->text(), m_edt_mn->text(), step, &next);
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    m_edt_pos_first_pole->setText(next);
    NoteTyped(m_edt_pos_first_pole);
    onUpdateFileNameShow();
}

void WdtDaxParam::on_btnNext_clicked()
{
    StepPoint(1);
}

void WdtDaxParam::on_btnUp_clicked()
{
    StepPoint(-1);
}
