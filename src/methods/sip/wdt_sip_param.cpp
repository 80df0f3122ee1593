#include "methods/sip/wdt_sip_param.h"

#include <algorithm>

#include "ui_wdt_sip_param.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QItemDelegate>
#include <QPainter>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableView>

#include "core/acq/geo_acq_sip.h"
#include "core/acq/page_check.h"
#include "core/acq/sip_page.h"
#include "core/file_path.h"
#include "foundation/ex_file.h"
#include "foundation/clog.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/sip_res_save.h"
#include "core/text_forms.h"
#include "methods/sip/model_sip_dev_lay.h"
#include "methods/sip/sip_dlg_press.h"
#include "methods/sip/sip_wave_combo.h"
#include "methods/sip/table_pole_model.h"
#include "ui/item_delegates.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"

namespace {

float Val(const QLineEdit *edit)
{
    return TextFloatValue(edit->text());
}

// The typed number, or held for text that is no number or outside the field's range (above_zero:
// the spacing): what the save stores for it, through the start's own check.
float TypedOr(const QLineEdit *edit, float held, bool above_zero = false)
{
    float v = held;
    PageNumberFits(edit->text(), above_zero, &v);
    return v;
}

// The first column of the layout tables names a station or an electrode: shown greyed, and not
// edited in place.
class LocalDelegate : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;
    ~LocalDelegate() override = default;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->fillRect(option.rect, QBrush(QColor(230, 230, 230)));
        QItemDelegate::paint(painter, option, index);
    }
    QWidget *createEditor(QWidget *, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return nullptr;
    }
};

} // namespace

WdtSipParam::WdtSipParam(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::WdtSipParam>())
{
    ui->setupUi(this);
    Ui::WdtSipParam &f = *ui;
    f.splitter->setStretchFactor(0, 0);
    f.splitter->setStretchFactor(1, 1);
    // The line's seven-column table needs the room more than the form's fields do.
    f.splitter->setSizes({400, 600});

    // The channel layout table.
    f.tbDevLay->setItemDelegateForColumn(SIP_LAY_COL_TYPE, new CItemCmb(this));
    m_model_lay = new ModelSipDevLay(&m_vt_prm_ch, this);
    f.tbDevLay->setModel(m_model_lay);
    f.tbDevLay->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(f.rdCurrStationName);
    group->addButton(f.rdCurrValue);

    f.cmbSipLayout->addItems({tr("中梯装置"), tr("三极装置"), tr("四极装置"), tr("任意装置")});
    f.cmbSipLayout->setCurrentIndex(SIP_MID_GRADIENT);
    m_vt_wave = SipWaveTypeList();
    for (const SipWaveType &w : m_vt_wave)
        f.cmbSigType->addItem(w.name);
    f.cmbSigType->setCurrentIndex(0);
    f.cmbSigType->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    f.cmbSipLayout->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_vt_ui_ratio = SipUiRatioList();
    f.cmbCurrResist->addItems(SipUiRatioTexts());
    f.cmbCurrResist->setCurrentIndex(SIP_UI_RATIO_START);
    m_vt_base_freq = SipBaseFreqList();
    f.cmbSigBaseFreq->addItems(SipBaseFreqTexts());
    f.cmbSigBaseFreq->setCurrentIndex(SIP_BASE_FREQ_START);

    InitPoleTables();
    m_lb_dax_layout = new QLabel(this);
    m_lb_dax_layout->setObjectName(QStringLiteral("lbDaxLayout"));
    m_lb_dax_layout->setWordWrap(true);
    SetWarnStyle(m_lb_dax_layout, true);
    m_lb_dax_layout->hide();
    f.vBoxLayout_10->insertWidget(f.vBoxLayout_10->indexOf(f.tbDevLay), m_lb_dax_layout);
    ConnectSignals();
}

WdtSipParam::~WdtSipParam() = default;

void WdtSipParam::InitPoleTables()
{
    m_model_dev_pole = new TableDevPoleModel(this);
    m_model_pole = new TablePoleModel(this);
    const struct {
        QTableView *view;
        QAbstractItemModel *model;
    } tables[] = {{ui->tbDevChannelLay, m_model_dev_pole}, {ui->tbDevPolePointLay, m_model_pole}};
    auto *delegate = new LocalDelegate(this);
    for (const auto &t : tables) {
        t.view->setItemDelegateForColumn(0, delegate);
        t.view->setModel(t.model);
        t.view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        t.view->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section{background-color:rgb(216, 216, 216);}"));
        t.view->verticalHeader()->hide();
    }
}

// The order is the order the slots of one signal run in: the layout's default positions come
// before the file name that reads them.
void WdtSipParam::ConnectSignals()
{
    if (!m_connections.isEmpty())
        return;
    Ui::WdtSipParam &f = *ui;
    auto add = [this](const QMetaObject::Connection &c) { m_connections.append(c); };
    using Cmb = void (QComboBox::*)(int);
    const Cmb idx_changed = &QComboBox::currentIndexChanged;
    add(connect(f.rdCurrStationName, &QRadioButton::clicked, this, &WdtSipParam::onRdCurrClicked));
    add(connect(f.rdCurrValue, &QRadioButton::clicked, this, &WdtSipParam::onRdCurrClicked));
    add(connect(f.tbDevLay->horizontalHeader(), &QHeaderView::sectionClicked, this, &WdtSipParam::onTableHeaderClicked));
    add(connect(f.cmbCurrStationName, idx_changed, this, &WdtSipParam::onCmbCurrStationSel));
    add(connect(f.cmbSipLayout, idx_changed, this, &WdtSipParam::onCmbSigLayoutChanged));
    add(connect(f.btnImportPrm, &QPushButton::clicked, this, &WdtSipParam::onBtnImportPrm));
    add(connect(f.btnOutputPrm, &QPushButton::clicked, this, &WdtSipParam::onBtnOutputPrm));
    add(connect(m_model_lay, &ModelSipDevLay::dataEdited, this, &WdtSipParam::onTableDevLayoutEdited));
    add(connect(m_model_pole, &QStandardItemModel::itemChanged, this, &WdtSipParam::onTableDevPolePointLayoutEdited));
    add(connect(m_model_dev_pole, &QStandardItemModel::itemChanged, this, &WdtSipParam::onTableDevChannelLayoutEdited));
    add(connect(f.cmbSigBaseFreq, idx_changed, this, &WdtSipParam::onUpdateFileNameShow));
    add(connect(f.cmbSipLayout, idx_changed, this, &WdtSipParam::onUpdateFileNameShow));
    add(connect(f.edtProjName, &QLineEdit::textEdited, this, &WdtSipParam::onUpdateFileNameShow));
    add(connect(f.edtLineNo, &QLineEdit::textEdited, this, &WdtSipParam::onUpdateFileNameShow));
    add(connect(f.edtPosAx, &QLineEdit::textEdited, this, &WdtSipParam::onPosAxEdited));
    add(connect(f.edtPosBx, &QLineEdit::textEdited, this, &WdtSipParam::onPosBxEdited));
    add(connect(f.edtPosFirstPole, &QLineEdit::textEdited, this, &WdtSipParam::onPosFirstPoleEdited));
    add(connect(f.edtMN, &QLineEdit::textChanged, this, &WdtSipParam::onMNEdited));
    add(connect(f.edtDistLine2AB, &QLineEdit::textChanged, this, &WdtSipParam::onDistLine2ABEdited));
    add(connect(f.cb_posB, &QCheckBox::stateChanged, this, &WdtSipParam::onPosBStateChanged));
}

void WdtSipParam::DisconnectSignals()
{
    for (const QMetaObject::Connection &c : m_connections)
        disconnect(c);
    m_connections.clear();
}

void WdtSipParam::SetGeoMeas(CGeoMeasSip *meas)
{
    m_geo_meas = meas;
    UpdateStationList();
    UpdateUiState();
    UpdateParam(false);
    // A station's array layout restored over DAX's goes back into the station at once, so that its
    // results and positions follow the layout shown; never into a running acquisition.
    if (m_restored && meas && !meas->HasBusyDev()) {
        UpdateParam(true);
        UpdateParam(false);
    }
}

QString WdtSipParam::GetFileName() const
{
    return ui->edtFileName->text();
}

int WdtSipParam::LayoutType() const
{
    return ui->cmbSipLayout->currentIndex();
}

float WdtSipParam::BaseFreq() const
{
    const int i = ui->cmbSigBaseFreq->currentIndex();
    return (i >= 0 && i < m_vt_base_freq.size()) ? m_vt_base_freq[i] : m_vt_base_freq.value(SIP_BASE_FREQ_START);
}

void WdtSipParam::UpdateStationList()
{
    if (!m_geo_meas)
        return;
    QStringList names;
    for (int i = 0; i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        const CDevPtr dev = m_geo_meas->GetGeoAcq(i)->GetDev();
        names.append(dev ? QString::fromStdString(dev->m_name) : QString());
    }
    // A current station the survey lacks (a parameter file written for other stations) keeps an item
    // of its own: never shown, nor saved, as another station.
    const SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
    const QString held = FieldToText(prm->curr_station, sizeof prm->curr_station);
    if (prm->curr_by_station != 0 && !held.isEmpty() && !names.contains(held))
        names.append(held);
    QComboBox *cmb = ui->cmbCurrStationName;
    const bool blocked = cmb->blockSignals(true);
    ComboRefill(cmb, names);
    if (cmb->currentIndex() < 0 && cmb->count() > 0)
        cmb->setCurrentIndex(0);
    cmb->blockSignals(blocked);
}

void WdtSipParam::UpdateUiState()
{
    Ui::WdtSipParam &f = *ui;
    const bool en = !(m_geo_meas && m_geo_meas->HasBusyDev());
    for (QWidget *w : std::initializer_list<QWidget *>{
             f.btnImportPrm, f.edtProjName, f.edtLineNo, f.edtPosAx, f.edtPosBx, f.edtPosAy, f.edtPosBy, f.cmbSipPw,
             f.cb_posB, f.btnImportPw, f.btnImportPwPoint, f.btnImportDevChannelCfg, f.btnImportChannelPoleCfg,
             f.cmbSipLayout, f.cmbSigType, f.cmbSigBaseFreq, f.edtFileName, f.edtMN, f.edtPosFirstPole,
             f.edtDistLine2AB, f.rdCurrStationName, f.rdCurrValue})
        w->setEnabled(en);
    const bool by_station = f.rdCurrStationName->isChecked();
    f.cmbCurrStationName->setEnabled(en && by_station);
    f.cmbCurrResist->setEnabled(en && by_station);
    f.edtCurrValue->setEnabled(en && !by_station);

    m_model_lay->SetEditable(en);
    m_model_dev_pole->SetEditable(en);
    m_model_pole->SetEditable(en);

    CheckPosOnElectrode(f.edtPosAx);
    CheckPosOnElectrode(f.edtPosBx);

    const bool arb = LayoutType() == SIP_ALL_GRADIENT;
    const bool pole3 = LayoutType() == SIP_POLE3_SOUNDING;
    ShowLineCtrls(arb);
    for (QWidget *w : std::initializer_list<QWidget *>{f.lbpw, f.cmbSipPw, f.btnImportPw, f.btnImportPwPoint,
                                                       f.lbLayoutAy, f.edtPosAy})
        w->setVisible(arb);
    f.lbLayoutBy->setVisible(arb || pole3);
    f.edtPosBy->setVisible(arb || pole3);
    if (arb) {
        f.lbLine->setText(tr("区块号:"));
        f.cb_posB->setVisible(false);
        f.cb_posB->setChecked(true);
    } else {
        f.lbLine->setText(tr("测线号:"));
        f.cb_posB->setVisible(pole3);
    }
    // Last, so that the B widgets follow the check box while a station is busy as well.
    UpdatePosBEnable();
}

void WdtSipParam::ShowLineCtrls(bool arb)
{
    Ui::WdtSipParam &f = *ui;
    for (QWidget *w : std::initializer_list<QWidget *>{f.lbInstance, f.edtMN, f.lbm, f.edtPosFirstPole, f.lbA,
                                                       f.edtDistLine2AB, f.tbDevLay})
        w->setVisible(!arb);
    for (QWidget *w : std::initializer_list<QWidget *>{f.lbDevChannel, f.btnImportDevChannelCfg, f.tbDevChannelLay,
                                                       f.lbChannelPole, f.btnImportChannelPoleCfg, f.tbDevPolePointLay})
        w->setVisible(arb);
}

void WdtSipParam::UpdatePosBEnable()
{
    Ui::WdtSipParam &f = *ui;
    const bool b = f.cb_posB->isChecked();
    // B goes to the stations only at a start: while they acquire it stays as they were started with.
    const bool en = !(m_geo_meas && m_geo_meas->HasBusyDev());
    f.edtPosBx->setEnabled(en && (LayoutType() == SIP_POLE3_SOUNDING ? b : true));
    f.lbLayoutBx->setEnabled(b);
    f.edtPosBy->setEnabled(en && b);
    f.lbLayoutBy->setEnabled(b);
}

void WdtSipParam::CheckPosOnElectrode(QLineEdit *edit)
{
    SetWarnStyle(edit, SipPageIsOnElectrode(m_vt_prm_ch, Val(edit)));
}

void WdtSipParam::UpdateLayoutPos()
{
    Ui::WdtSipParam &f = *ui;
    const SipAbDefault ab = SipPageDefaultAb(LayoutType(), Val(f.edtDistLine2AB), Val(f.edtPosAx));
    f.edtPosAy->setText(FloatToText(ab.ay));
    f.edtPosBx->setText(FloatToText(ab.bx));
    if (LayoutType() == SIP_ALL_GRADIENT)
        ApplyCurrPoint(f.cmbSipPw->currentIndex());
    else
        f.edtPosBy->setText(FloatToText(ab.by));
}

void WdtSipParam::ApplyCurrPoint(int index)
{
    if (index < 0 || index >= m_vt_pw_cfg.size())
        return;
    if (m_vt_pw_point.isEmpty()) {
        UiMessage(this, tr("请导入供电点坐标配置!"), QMessageBox::Warning, tr("提示"));
        return;
    }
    // Both electrodes or neither: one left where the page had it would pair this A with another B.
    const QVector<SipPwCfg> pair{m_vt_pw_cfg[index]};
    const QString lacking = SipCsvPairsPlaced(pair, m_vt_pw_point);
    if (!lacking.isEmpty()) {
        UiMessage(this, lacking, QMessageBox::Warning, tr("提示"));
        return;
    }
    auto point = [this](const char *name, size_t cap) {
        const QString n = SipFieldText(name, cap);
        return *std::find_if(m_vt_pw_point.begin(), m_vt_pw_point.end(),
                             [&n](const SipPolePoint &p) { return SipFieldText(p.name, sizeof p.name) == n; });
    };
    const SipPolePoint a = point(pair[0].a_name, sizeof pair[0].a_name);
    const SipPolePoint b = point(pair[0].b_name, sizeof pair[0].b_name);
    ui->edtPosAx->setText(FloatToText(a.x));
    ui->edtPosAy->setText(FloatToText(a.y));
    ui->edtPosBx->setText(FloatToText(b.x));
    ui->edtPosBy->setText(FloatToText(b.y));
}

void WdtSipParam::NumberElectrodes()
{
    emit m_model_lay->layoutAboutToBeChanged();
    const SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
    SipPageNumberElectrodes(&m_vt_prm_ch, TypedOr(ui->edtPosFirstPole, prm->first_pole), TypedOr(ui->edtMN, prm->mn, true));
    emit m_model_lay->layoutChanged();
}

void WdtSipParam::UpdateParam(bool save)
{
    if (!m_geo_meas)
        return;
    if (save)
        SaveParam();
    else
        LoadParam();
}

SipPageValues WdtSipParam::PageValues() const
{
    const Ui::WdtSipParam &f = *ui;
    SipPageValues v;
    v.layout_type = f.cmbSipLayout->currentIndex();
    v.ax = f.edtPosAx->text();
    v.bx = f.edtPosBx->text();
    v.ay = f.edtPosAy->text();
    v.by = f.edtPosBy->text();
    v.proj_name = f.edtProjName->text();
    v.line_no = f.edtLineNo->text();
    v.wave_idx = f.cmbSigType->currentIndex();
    v.wave_held = SipWaveComboHeld(f.cmbSigType, m_vt_wave.size());
    v.base_freq_idx = f.cmbSigBaseFreq->currentIndex();
    v.file_name = f.edtFileName->text();
    v.mn = f.edtMN->text();
    v.first_pole = f.edtPosFirstPole->text();
    v.curr_by_station = f.rdCurrStationName->isChecked();
    v.ui_ratio_idx = f.cmbCurrResist->currentIndex();
    v.curr_station = f.cmbCurrStationName->currentText();
    v.curr_value = f.edtCurrValue->text();
    return v;
}

void WdtSipParam::SaveParam()
{
    // A running acquisition keeps the parameters it was started with: its results and the file
    // it ends in are computed from them.
    if (m_geo_meas->HasBusyDev())
        return;
    const int n = m_geo_meas->GetGeoAcqCnt();
    // Stations changed since the load: the records are taken afresh rather than handed to others.
    if (m_vt_prm_ch.size() != n) {
        emit m_model_lay->layoutAboutToBeChanged();
        RebuildRecords();
        emit m_model_lay->layoutChanged();
    }
    SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
    const int64_t start = SipPageStartTime(m_geo_meas->GetMaxGpsTime(), n, BaseFreq());
    SipPageStoreValues(PageValues(), ui->edtDistLine2AB->text(), prm);
    // A start time past the instruments' seconds keeps the block's: the start refuses it.
    if (StartTimeFits(start))
        prm->start_time = int32_t(start);
    SyncLayoutToMeas();
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<CGeoAcqSip> acq = m_geo_meas->GetGeoAcqSip(i);
        if (acq) {
            acq->CopyParamMeas(*prm);
            acq->SetParamDev(m_vt_prm_ch[i]);
        }
        ResetCommChannels(i);
    }
    m_geo_meas->SetNameList(std::vector<SipPolePoint>(m_vt_pole_point.begin(), m_vt_pole_point.end()));
}

void WdtSipParam::SyncLayoutToMeas()
{
    // The station of the survey the current is measured by; none for a name the survey lacks.
    const int k = ui->rdCurrStationName->isChecked()
                      ? m_geo_meas->FindGeoAcqIdx(ui->cmbCurrStationName->currentText().toStdString())
                      : -1;
    emit m_model_lay->layoutAboutToBeChanged();
    SipPageSwitchCurrStation(&m_vt_prm_ch, k, m_geo_meas->GetCurrCh(), &m_idx_curr_last);
    SipPageSyncLayout(m_geo_meas->GetParamMeasSip(), &m_vt_prm_ch, m_vt_ch_pole_cfg, m_vt_pole_point);
    // A channel switched or typed out of measuring keeps the electrodes it had, which may lie past a
    // float (a far site placed while it measured): the stations and the files take no such record.
    for (SipPrmCh &r : m_vt_prm_ch)
        SipPrmChPlaceUnused(m_geo_meas->GetParamMeasSip()->first_pole, &r);
    emit m_model_lay->layoutChanged();
}

void WdtSipParam::FillChPolePos(SipPrmCh *rec) const
{
    SipPageFillChPolePos(rec, m_vt_ch_pole_cfg, m_vt_pole_point);
}

// A ground-resistance or self-potential start after a SIP save measures every channel of every
// station in the array mode; a station without a selection would not start at all.
void WdtSipParam::ResetCommChannels(int i)
{
    const CGeoAcqPtr acq = m_geo_meas->GetGeoAcq(i);
    if (!acq)
        return;
    AcqCommPrm c = acq->GetCommPrm();
    c.gr_mode = 0;
    for (uint8_t &sel : c.ch_sel)
        sel = 1;
    c.ch_sel_present = 1;
    acq->SetCommPrm(c);
}

QString WdtSipParam::CheckValues(bool for_ip) const
{
    if (!m_geo_meas)
        return QString();
    // A and B as the save would store them.
    const QString refused = SipPageCheckValues(PageValues(), ui->edtDistLine2AB->text(), m_vt_prm_ch,
                                                *m_geo_meas->GetParamMeasSip(), for_ip);
    if (!refused.isEmpty() || LayoutType() != SIP_ALL_GRADIENT)
        return refused;
    auto texts = [](const QStandardItemModel *model, int cols) {
        QVector<QStringList> rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < cols; ++c)
                row.append(model->index(r, c).data().toString());
            rows.append(row);
        }
        return rows;
    };
    const QVector<QStringList> rows = texts(m_model_pole, 3);
    // A name edited past its field kept the name held: the cell is refused by its row.
    const QString long_name = SipPageCheckTableNames(texts(m_model_dev_pole, 4), rows);
    if (!long_name.isEmpty())
        return long_name;
    return SipPageCheckPoleTexts(rows, m_vt_ch_pole_cfg);
}

QString WdtSipParam::CheckParam() const
{
    if (!m_geo_meas)
        return QString();
    const QString refused = CheckValues();
    if (!refused.isEmpty())
        return refused;
    SipPrmMeas prm = *m_geo_meas->GetParamMeasSip();
    SipPageStoreValues(PageValues(), ui->edtDistLine2AB->text(), &prm);
    const QString lacking =
        SipPageCheckParam(prm, m_vt_prm_ch, m_vt_pw_cfg, m_vt_pw_point, m_vt_pole_point, m_vt_ch_pole_cfg);
    if (!lacking.isEmpty())
        return lacking;
    return SipPageCheckStartTime(m_geo_meas->GetMaxGpsTime(), m_geo_meas->GetGeoAcqCnt(), BaseFreq());
}

void WdtSipParam::RebuildRecords()
{
    m_vt_prm_ch.clear();
    m_restored = false;
    QStringList dax_only;
    for (int i = 0; i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> acq = m_geo_meas->GetGeoAcqSip(i);
        SipPrmCh rec{};
        if (acq) {
            // A DAX run leaves its two channels in the record both share: the station's array
            // layout comes back, or the operator is told that the record holds DAX's.
            const SipArrayRecord kind = acq->GetParamDevArray(&rec);
            m_restored = m_restored || kind == SIP_ARRAY_RESTORED;
            if (kind == SIP_ARRAY_DAX_ONLY)
                dax_only.append(SipFieldText(rec.name, sizeof rec.name));
        } else {
            SipPubInitPrmCh(&rec);
        }
        m_vt_prm_ch.append(rec);
    }
    m_lb_dax_layout->setText(tr("采集站%1的通道记录为单站SIP的布置（CH3、CH4），阵列的通道布置未知，请检查通道布置！").arg(dax_only.join(tr("、"))));
    m_lb_dax_layout->setVisible(!dax_only.isEmpty());
}

void WdtSipParam::RefreshFromMeas()
{
    emit m_model_lay->layoutAboutToBeChanged();
    RebuildRecords();
    if (!m_vt_prm_ch.isEmpty())
        ShowLoadedNumberOrNoNumber(ui->edtDistLine2AB, FloatToText(m_vt_prm_ch[0].vd2ab), m_typing);
    emit m_model_lay->layoutChanged();
    if (m_is_imported) {
        m_is_imported = false;
        const std::vector<SipPolePoint> &names = m_geo_meas->GetNameList();
        if (!names.empty()) {
            m_model_pole->ClearRows();
            for (const SipPolePoint &p : names)
                m_model_pole->AppendRow({SipFieldText(p.name, sizeof p.name), FloatToText(p.x), FloatToText(p.y)});
        }
        if (!m_vt_prm_ch.isEmpty()) {
            // Exact coordinates: the SPM file carries both the points and the records written from them.
            auto name_at = [&names](float x, float y) {
                for (const SipPolePoint &p : names) {
                    if (p.x == x && p.y == y)
                        return SipFieldText(p.name, sizeof p.name);
                }
                return QString();
            };
            m_model_dev_pole->ClearRows();
            for (const SipPrmCh &r : m_vt_prm_ch) {
                for (int j = 0; j < MAX_CH_NUM; ++j)
                    m_model_dev_pole->AppendRow({SipFieldText(r.name, sizeof r.name), tr("CH%1").arg(j + 1),
                                                 name_at(r.mx[j], r.my[j]), name_at(r.nx[j], r.ny[j])});
            }
        }
        // The page holds what its tables now show: a save would otherwise place the electrodes from
        // the lists imported before, over the file's, and write those into the name list.
        onTableDevPolePointLayoutEdited(nullptr);
        onTableDevChannelLayoutEdited(nullptr);
    } else if (m_model_dev_pole->rowCount() == 0) {
        m_vt_ch_pole_cfg.clear();
        for (const SipPrmCh &r : m_vt_prm_ch) {
            for (int k = 1; k <= MAX_CH_NUM; ++k) {
                const QStringList row{SipFieldText(r.name, sizeof r.name), tr("CH%1").arg(k), QString(), QString()};
                m_model_dev_pole->AppendRow(row);
                m_vt_ch_pole_cfg.append(SipChPoleCfgOf(row));
            }
        }
    }
}

void WdtSipParam::LoadParam()
{
    Ui::WdtSipParam &f = *ui;
    DisconnectSignals();
    RefreshFromMeas();
    const SipPrmMeas &held = *m_geo_meas->GetParamMeasSip();
    const SipPageValues v = SipPageLoadValues(held);
    f.cmbSipLayout->setCurrentIndex(v.layout_type);
    m_layout_shown = v.layout_type;
    // Text that is no number stays as typed through the reload a keystroke runs, for the start to
    // refuse by name: the 0 stored for it would go out unsaid.
    ShowLoadedNumberOrNoNumber(f.edtPosAx, v.ax, m_typing);
    ShowLoadedNumberOrNoNumber(f.edtPosBx, v.bx, m_typing);
    ShowLoadedNumberOrNoNumber(f.edtPosAy, v.ay, m_typing);
    ShowLoadedNumberOrNoNumber(f.edtPosBy, v.by, m_typing);
    // A name too long for its field stays as typed as well: the save kept the block's.
    ShowLoadedName(f.edtProjName, v.proj_name, held.project_name, sizeof held.project_name, m_typing);
    // The same for the line: the save kept the block's line for it.
    if (!m_typing || SipPageLineIsNumber(f.edtLineNo->text()))
        f.edtLineNo->setText(v.line_no);
    SipWaveComboShow(f.cmbSigType, m_vt_wave.size(), v.wave_idx, v.wave_held);
    f.cmbSigBaseFreq->setCurrentIndex(v.base_freq_idx);
    ShowLoadedName(f.edtFileName, v.file_name, held.file_name, sizeof held.file_name, m_typing);
    ShowLoadedNumberOrNoNumber(f.edtMN, v.mn, m_typing, true);
    ShowLoadedNumberOrNoNumber(f.edtPosFirstPole, v.first_pole, m_typing);
    f.rdCurrStationName->setChecked(v.curr_by_station);
    f.cmbCurrResist->setCurrentIndex(v.ui_ratio_idx);
    f.rdCurrValue->setChecked(!v.curr_by_station);
    UpdateStationList();
    ComboSelectText(f.cmbCurrStationName, v.curr_station);
    ShowLoadedNumberOrNoNumber(f.edtCurrValue, v.curr_value, m_typing, true);
    // At a save the block already names the station switched to; the page remembers it from here.
    m_idx_curr_last = m_geo_meas->GetGeoAcqCurrIdx();
    UpdateLayModel();
    UpdateUiState();
    ConnectSignals();
}

void WdtSipParam::UpdateLayModel()
{
    const SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
    emit m_model_lay->layoutAboutToBeChanged();
    m_model_lay->SetCurrDevIdx(m_geo_meas->GetGeoAcqCurrIdx());
    m_model_lay->SetDistMN(prm->mn);
    m_model_lay->SetFirstPolePos(prm->first_pole);
    emit m_model_lay->layoutChanged();
}

void WdtSipParam::onRdCurrClicked()
{
    UpdateUiState();
    UpdateParam(true);
    UpdateParam(false);
}

void WdtSipParam::onTableHeaderClicked(int logicIndex)
{
    if (logicIndex != SIP_LAY_COL_SITE || (m_geo_meas && m_geo_meas->HasBusyDev()))
        return;
    NumberElectrodes();
}

void WdtSipParam::onCmbCurrStationSel(int idx)
{
    Q_UNUSED(idx);
    UpdateParam(true);
    UpdateParam(false);
}

void WdtSipParam::onCmbSigLayoutChanged()
{
    const bool from_arb = m_layout_shown == SIP_ALL_GRADIENT;
    m_layout_shown = LayoutType();
    UpdateUiState();
    UpdateLayoutPos();
    // The arbitrary array leaves each electrode where its tables placed it, and its first electrode
    // is only the first point's x: a line array measures from the first electrode and spacing it
    // shows, so the records go onto that line, or the table, the start and the saved file would
    // each tell another geometry.
    if (from_arb && LayoutType() != SIP_ALL_GRADIENT && m_geo_meas && !m_geo_meas->HasBusyDev()) {
        const SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
        emit m_model_lay->layoutAboutToBeChanged();
        SipPageApplyLineParam(&m_vt_prm_ch, false, TypedOr(ui->edtPosFirstPole, prm->first_pole),
                              TypedOr(ui->edtMN, prm->mn, true), 0.0f);
        emit m_model_lay->layoutChanged();
        CheckPosOnElectrode(ui->edtPosAx);
        CheckPosOnElectrode(ui->edtPosBx);
    }
}

// The SPM file the operator chose to read or to write; empty when none was chosen.
QString WdtSipParam::ChooseSpm(bool save)
{
    if (!m_geo_meas)
        return QString();
    const SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
    // The block's name may come from an instrument's reply: only its last component is proposed.
    const QString name = FileNameOf(SipFieldText(prm->file_name, sizeof prm->file_name));
    // No folder chosen yet: the name alone, which the dialog places in its own folder, never the
    // root of the file system.
    const QString proposed = m_last_dir.isEmpty() ? name : m_last_dir + tr("/%1").arg(name);
    const QString filter = tr("SPM文件 (*.SPM)");
    QString path;
    if (save) {
        path = UiSaveFileName(this, tr("保存SIP参数"), proposed, filter, QStringLiteral("SPM"));
    } else {
        QFileDialog dlg(this, tr("打开SIP参数"), proposed, filter);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (UiExecModal(&dlg) == QDialog::Accepted)
            path = dlg.selectedFiles().value(0);
    }
    if (!path.isEmpty())
        m_last_dir = FilePathOf(path);
    return path;
}

void WdtSipParam::onBtnImportPrm()
{
    // A running acquisition keeps the parameters it was started with.
    if (!m_geo_meas || m_geo_meas->HasBusyDev())
        return;
    const QString path = ChooseSpm(false);
    if (path.isEmpty())
        return;
    FILE *fp = ex_fopen_read(QFile::encodeName(path).constData());
    if (!fp) {
        UiMessage(this, tr("文件%1打开失败！").arg(path), QMessageBox::Warning, tr("提示"));
        return;
    }
    std::string key, value;
    QString note;
    if (m_geo_meas->ImportParamFile(fp, &key, &value, &note)) {
        m_is_imported = true;
        // A file taken by position is said so: its layouts may be another crew's stations'.
        UiMessage(this, note.isEmpty() ? tr("参数导入成功！") : tr("参数导入成功！") + QLatin1Char('\n') + note,
                  QMessageBox::Information, tr("提示"));
    } else if (!note.isEmpty()) {
        UiMessage(this, tr("参数导入失败！") + QLatin1Char('\n') + PageFileRefused(path, note), QMessageBox::Warning,
                  tr("提示"));
    } else if (!key.empty()) {
        // A value the page may not show is named by the file and its key: nothing was taken.
        UiMessage(this, PageFileValueRefused(path, QString::fromStdString(key), QString::fromStdString(value)),
                  QMessageBox::Warning, tr("提示"));
    } else {
        UiMessage(this, tr("参数导入失败！请检查采集站数量是否匹配！"), QMessageBox::Warning, tr("提示"));
    }
    std::fclose(fp);
    UpdateParam(false);
}

void WdtSipParam::onBtnOutputPrm()
{
    if (!m_geo_meas)
        return;
    // While the stations acquire, the file holds the parameters they were started with; otherwise
    // the page as a start would take it, refused by name before a file is chosen.
    const bool running = m_geo_meas->HasBusyDev();
    // A station whose reply was refused holds the centre's defaults: the file, which holds every
    // listed station's record, ticked or not, would give them as its.
    if (!running && SipDlgRefuseMadeUp(this, tr("提示"), m_geo_meas, true, false))
        return;
    const QString refused = running ? QString() : CheckValues();
    if (!refused.isEmpty()) {
        UiMessage(this, refused, QMessageBox::Warning, tr("提示"));
        return;
    }
    const QString path = ChooseSpm(true);
    if (path.isEmpty())
        return;
    if (!running)
        UpdateParam(true);
    // Written beside its name and renamed over it: a full disk leaves the survey's old set-up whole,
    // and a FIFO, folder or device under the name is refused, never fed.
    const SipSaveOutcome out = SipSaveParamToPath(m_geo_meas, QFile::encodeName(path).toStdString());
    if (out == SIP_SAVE_OK)
        UiMessage(this, tr("参数导出成功！"), QMessageBox::Information, tr("提示"));
    else if (out == SIP_SAVE_WRITE_FAILED)
        UiMessage(this, tr("文件%1写入失败！").arg(path), QMessageBox::Warning, tr("提示"));
    else
        UiMessage(this, tr("文件%1打开失败！").arg(path), QMessageBox::Warning, tr("提示"));
}

void WdtSipParam::onTableDevLayoutEdited()
{
    UpdateParam(true);
}

void WdtSipParam::onTableDevPolePointLayoutEdited(QStandardItem *item)
{
    Q_UNUSED(item);
    // A coordinate edited into no number, or a name its field does not take whole, keeps the one
    // held for that row: no electrode moves to a place nobody typed or takes another's name, and
    // the start refuses the cell by name.
    const QVector<SipPolePoint> held = m_vt_pole_point;
    m_vt_pole_point.clear();
    for (int r = 0; r < m_model_pole->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 3; ++c)
            row.append(m_model_pole->index(r, c).data().toString());
        m_vt_pole_point.append(SipPolePointOf(row, r < held.size() ? &held[r] : nullptr));
    }
    const std::vector<SipPolePoint> points(m_vt_pole_point.begin(), m_vt_pole_point.end());
    for (int i = 0; m_geo_meas && i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        if (const std::shared_ptr<CGeoAcqSip> acq = m_geo_meas->GetGeoAcqSip(i))
            acq->SetPolePoints(points);
    }
}

void WdtSipParam::onTableDevChannelLayoutEdited(QStandardItem *item)
{
    Q_UNUSED(item);
    // A name its field does not take whole keeps the one held for that row (cut, it could be
    // another electrode's), and the start refuses the cell by name.
    const QVector<SipChPoleCfg> held = m_vt_ch_pole_cfg;
    m_vt_ch_pole_cfg.clear();
    for (int r = 0; r < m_model_dev_pole->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 4; ++c)
            row.append(m_model_dev_pole->index(r, c).data().toString());
        m_vt_ch_pole_cfg.append(SipChPoleCfgOf(row, r < held.size() ? &held[r] : nullptr));
    }
    for (int i = 0; m_geo_meas && i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        const std::shared_ptr<CGeoAcqSip> acq = m_geo_meas->GetGeoAcqSip(i);
        if (!acq)
            continue;
        const QString name = SipFieldText(acq->GetParamDev().name, SIP_PRM_TEXT_SIZE);
        std::vector<SipChPoleCfg> mine;
        for (const SipChPoleCfg &c : m_vt_ch_pole_cfg) {
            if (SipFieldText(c.dev_name, sizeof c.dev_name) == name)
                mine.push_back(c);
        }
        if (!mine.empty())
            acq->SetChPoleCfgs(mine);
    }
}

void WdtSipParam::onUpdateFileNameShow()
{
    Ui::WdtSipParam &f = *ui;
    // A line, or the point that names the file (the first electrode, or A), that is no number names
    // no file: the start refuses it, and the name proposed stays.
    const QLineEdit *point = LayoutType() == SIP_MID_GRADIENT ? f.edtPosFirstPole : f.edtPosAx;
    float v = 0.0f;
    if (!SipPageLineIsNumber(f.edtLineNo->text()) || !TextToFloat(point->text(), &v))
        return;
    f.edtFileName->setText(SipPageFileName(f.edtProjName->text(), f.edtLineNo->text(), BaseFreq(), LayoutType(),
                                           Val(f.edtPosFirstPole), Val(f.edtPosAx)));
}

void WdtSipParam::onPosAxEdited(const QString &text)
{
    Q_UNUSED(text);
    if (LayoutType() != SIP_MID_GRADIENT)
        onUpdateFileNameShow();
    CheckPosOnElectrode(ui->edtPosAx);
}

void WdtSipParam::onPosBxEdited(const QString &text)
{
    Q_UNUSED(text);
    CheckPosOnElectrode(ui->edtPosBx);
}

void WdtSipParam::onPosFirstPoleEdited(const QString &text)
{
    Q_UNUSED(text);
    if (LayoutType() == SIP_MID_GRADIENT)
        onUpdateFileNameShow();
    const QScopedValueRollback<QLineEdit *> typing(m_typing, ui->edtPosFirstPole);
    onBtnApplyLineParam(false);
}

void WdtSipParam::onMNEdited(const QString &text)
{
    Q_UNUSED(text);
    const QScopedValueRollback<QLineEdit *> typing(m_typing, ui->edtMN);
    onBtnApplyLineParam(false);
}

void WdtSipParam::onDistLine2ABEdited(const QString &text)
{
    Q_UNUSED(text);
    const QScopedValueRollback<QLineEdit *> typing(m_typing, ui->edtDistLine2AB);
    onBtnApplyLineParam(true);
}

void WdtSipParam::onPosBStateChanged(int state)
{
    Q_UNUSED(state);
    UpdatePosBEnable();
}

void WdtSipParam::onBtnApplyLineParam(bool isChangeDistAB)
{
    Ui::WdtSipParam &f = *ui;
    if (!m_geo_meas)
        return;
    // Text that is no number moves no electrode: the records keep what the block's values gave them.
    const SipPrmMeas *prm = m_geo_meas->GetParamMeasSip();
    float dist = 0.0f;
    if (!isChangeDistAB || TextToFloat(f.edtDistLine2AB->text(), &dist))
        SipPageApplyLineParam(&m_vt_prm_ch, isChangeDistAB, TypedOr(f.edtPosFirstPole, prm->first_pole),
                              TypedOr(f.edtMN, prm->mn, true), dist);
    UpdateParam(true);
    UpdateParam(false);
}

bool WdtSipParam::ReadCsv(QStringList *lines, QString *chosen)
{
    static const QString start_dir = QCoreApplication::applicationDirPath();
    QFileDialog dlg(this, tr("打开配置文件"), start_dir, tr("Text File(*.csv)"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    QString path;
    if (UiExecModal(&dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        path = dlg.selectedFiles().first();
    if (path.isEmpty() || !SipCsvReadLines(path, lines)) {
        UiMessage(this, tr("文件打开失败！"), QMessageBox::Warning, tr("提示"));
        return false;
    }
    if (chosen)
        *chosen = path;
    return true;
}

void WdtSipParam::ShowFileRefused(const QString &path, const QString &refusal)
{
    UiMessage(this, tr("配置文件错误，导入失败！") + QLatin1Char('\n') + PageFileRefused(path, refusal),
              QMessageBox::Warning, tr("提示"));
}

// Each import takes its whole file or nothing: a file refused leaves the page's lists, its tables
// and the stations' lists as they were, and "Import complete" is said of a file taken whole only.
void WdtSipParam::on_btnImportPw_clicked()
{
    QStringList lines;
    QString path;
    if (!ReadCsv(&lines, &path))
        return;
    QVector<SipPwCfg> pairs;
    QStringList names;
    const QString refused = SipCsvPwCfg(lines, &pairs, &names);
    if (!refused.isEmpty()) {
        ShowFileRefused(path, refused);
        return;
    }
    if (pairs.isEmpty()) {
        UiMessage(this, tr("数据为空,请检查导入配置是否正确."), QMessageBox::Warning, tr("提示"));
        return;
    }
    m_vt_pw_cfg = pairs;
    // Coordinates imported for other pairs would place these in part: the page then holds none,
    // and a start asks for them.
    if (!SipCsvPairsPlaced(pairs, m_vt_pw_point).isEmpty())
        m_vt_pw_point.clear();
    ui->cmbSipPw->clear();
    ui->cmbSipPw->addItems(names);
    ui->cmbSipPw->setCurrentIndex(0);
    UiMessage(this, tr("导入完成"), QMessageBox::Information, tr("提示"));
}

void WdtSipParam::on_btnImportPwPoint_clicked()
{
    if (m_vt_pw_cfg.isEmpty()) {
        UiMessage(this, tr("请先导入供电点配置!"), QMessageBox::Warning, tr("提示"));
        return;
    }
    QStringList lines;
    QString path;
    if (!ReadCsv(&lines, &path))
        return;
    QVector<SipPolePoint> points;
    const QString refused = SipCsvPoints(lines, m_vt_pw_cfg, &points);
    if (!refused.isEmpty()) {
        ShowFileRefused(path, refused);
        return;
    }
    m_vt_pw_point = points;
    ApplyCurrPoint(ui->cmbSipPw->currentIndex());
    UiMessage(this, tr("导入完成"), QMessageBox::Information, tr("提示"));
}

void WdtSipParam::on_btnImportDevChannelCfg_clicked()
{
    QStringList lines;
    QString path;
    if (!ReadCsv(&lines, &path))
        return;
    QStringList stations;
    for (int i = 0; m_geo_meas && i < m_geo_meas->GetGeoAcqCnt(); ++i) {
        const CDevPtr dev = m_geo_meas->GetGeoAcq(i)->GetDev();
        stations.append(dev ? QString::fromStdString(dev->m_name).trimmed() : QString());
    }
    // Only the channels measuring potential need electrodes: the station measuring the current
    // may be left out of the file.
    QVector<int> measuring;
    for (const SipPrmCh &rec : m_vt_prm_ch) {
        int mask = 0;
        for (int c = 0; c < MAX_CH_NUM; ++c)
            mask |= rec.ch_type[c] == SIP_CH_ELECTRIC ? 1 << c : 0;
        measuring.append(mask);
    }
    QVector<QStringList> rows;
    const QString refused = SipCsvChannelRows(lines, stations, &rows, measuring);
    if (!refused.isEmpty()) {
        ShowFileRefused(path, refused);
        return;
    }
    // Appended rows announce no edit: the table's slot runs once at the end.
    m_model_dev_pole->ClearRows();
    for (const QStringList &r : rows)
        m_model_dev_pole->AppendRow(r);
    onTableDevChannelLayoutEdited(nullptr);
    UiMessage(this, tr("导入完成"), QMessageBox::Information, tr("提示"));
}

void WdtSipParam::on_btnImportChannelPoleCfg_clicked()
{
    QStringList lines;
    QString path;
    if (!ReadCsv(&lines, &path))
        return;
    QVector<QStringList> rows;
    const QString refused = SipCsvPoleRows(lines, m_vt_ch_pole_cfg, &rows);
    if (!refused.isEmpty()) {
        ShowFileRefused(path, refused);
        return;
    }
    m_model_pole->ClearRows();
    for (const QStringList &r : rows)
        m_model_pole->AppendRow(r);
    onTableDevPolePointLayoutEdited(nullptr);
    UiMessage(this, tr("导入完成"), QMessageBox::Information, tr("提示"));
}

void WdtSipParam::on_cmbSipPw_currentIndexChanged(int index)
{
    if (!m_vt_pw_point.isEmpty() || index != 0)
        ApplyCurrPoint(index);
}
