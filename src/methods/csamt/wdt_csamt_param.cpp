#include "methods/csamt/wdt_csamt_param.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QSignalBlocker>
#include <QStringList>

#include "core/acq/geo_acq_csamt.h"
#include "core/acq/page_check.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/station/dev.h"
#include "core/text_forms.h"
#include "foundation/ex_assert.h"
#include "methods/csamt/model_csamt_dev_lay.h"
#include "methods/csamt/model_csamt_freq_table.h"
#include "processing/csamt_prm.h"
#include "ui/item_delegates.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
#include "ui_wdt_csamt_param.h"

namespace {

QString FileFilter()
{
    return WdtCsamtParam::tr("频率表文件 (*.FTB)");
}

int32_t ClampToInt32(time_t t)
{
    return int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(t), INT32_MIN), INT32_MAX));
}

// The stations whose last parameter reply stands refused, in the measurement's order, each with
// the refusal as the page says it; only those that a start sends to when active_only.
QStringList RefusedReplies(CGeoMeasCsamt *meas, bool active_only, QStringList *names)
{
    std::vector<std::shared_ptr<CGeoAcqCsamt>> acqs;
    if (active_only) {
        for (const CGeoAcqPtr &acq : meas->GetActiveGeoAcqs())
            acqs.push_back(std::dynamic_pointer_cast<CGeoAcqCsamt>(acq));
    } else {
        for (int i = 0; i < meas->GetGeoAcqCnt(); ++i)
            acqs.push_back(meas->GetGeoAcqCsamt(i));
    }
    QStringList said;
    for (const auto &acq : acqs) {
        std::string key, value;
        if (!acq || !acq->GetReplyRefused(&key, &value))
            continue;
        const CDevPtr dev = acq->GetDev();
        const QString name = QString::fromStdString(dev ? dev->m_name : std::string("?"));
        // A key refused for a tag the reply lacked, or a table that did not decode, has no value to show.
        const QString what = value.empty()
                                 ? QString::fromStdString(key)
                                 : PageValueRefused(QString::fromStdString(key), QString::fromStdString(value));
        said << WdtCsamtParam::tr("仪器%1回复的参数未被接受：%2").arg(name, what);
        if (names)
            *names << name;
    }
    return said;
}

} // namespace

WdtCsamtParam::WdtCsamtParam(CGeoMeas *meas, QWidget *parent)
    : QWidget(parent), ui(new Ui::WdtCsamtParam), m_meas(dynamic_cast<CGeoMeasCsamt *>(meas))
{
    EX_ASSERT(m_meas != nullptr);
    ui->setupUi(this);
    m_model_lay = new ModelCsamtDevLay(m_meas, this);
    m_model_freq = new ModelCsamtFreqTable(&m_meas->GetParamMeasEdit()->freq_table, this);
    m_cmb = new CItemCmb(this);
    ui->tbFreqTable->setModel(m_model_freq);
    ui->tbFreqTable->setItemDelegateForColumn(ModelCsamtFreqTable::COL_RATE, m_cmb);
    ui->tbFreqTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tbChPos->setModel(m_model_lay);
    ui->tbChPos->setItemDelegateForColumn(ModelCsamtDevLay::COL_TYPE, m_cmb);
    ui->tbChPos->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tbChPos->horizontalHeader()->setSectionsClickable(true);

    // Room for a whole time text.
    ui->edtAcqStartTime->setMinimumWidth(ui->edtAcqStartTime->fontMetrics().horizontalAdvance(QStringLiteral("0000/00/00 00:00:00")) + 16);
    ui->cmbFreqType->addItems({tr("方波"), tr("伪随机波"), tr("扩频波")});
    ui->cmbFreqType->setCurrentIndex(0);
    // The harmonics size every station's spectra and travel in a signed byte: no more than the
    // centre lays out may be typed.
    ui->edtCalHarmNum->setValidator(new QIntValidator(0, CSAMT_MAX_HARM, ui->edtCalHarmNum));
    m_lb_refused = new QLabel(this);
    m_lb_refused->setObjectName(QStringLiteral("lbReplyRefused"));
    m_lb_refused->setWordWrap(true);
    SetWarnStyle(m_lb_refused, true);
    m_lb_refused->hide();
    ui->verticalLayout_left->insertWidget(0, m_lb_refused);
    UpdateParam(false);
    UpdateGpsTime();

    connect(m_model_lay, &ModelCsamtDevLay::dataChanged, this, &WdtCsamtParam::onDataChangedDevLay);
    connect(ui->edtMNLen, &QLineEdit::textChanged, this, &WdtCsamtParam::onDataChangedDevLay);
    connect(ui->edtFirstPolePosX, &QLineEdit::textChanged, this, &WdtCsamtParam::onDataChangedDevLay);
    connect(m_model_freq, &ModelCsamtFreqTable::dataChanged, this, &WdtCsamtParam::onDataChangedFreqTab);
    connect(ui->tbFreqTable, &QTableView::clicked, this, &WdtCsamtParam::onFreqTableItemClicked);
    connect(ui->edtCalHarmNum, &QLineEdit::textChanged, this, &WdtCsamtParam::onDataChangedCalHarmNum);
    connect(ui->tbChPos->horizontalHeader(), &QHeaderView::sectionClicked, this, &WdtCsamtParam::onTableHeaderClicked);
    connect(ui->btnSetInterCycle, &QPushButton::clicked, this, &WdtCsamtParam::onBtnSetInterCycle);
}

WdtCsamtParam::~WdtCsamtParam()
{
    delete ui;
}

int WdtCsamtParam::HarmTyped() const
{
    // The pauses shown follow the harmonics while they are typed: an emptied field counts as none
    // here, and a start refuses it.
    int harm = 0;
    return TextToInt(ui->edtCalHarmNum->text(), 0, CSAMT_MAX_HARM, &harm) ? harm : 0;
}

void WdtCsamtParam::UpdateParam(bool save)
{
    CsamtPrmMeas *m = m_meas->GetParamMeasEdit();
    if (save) {
        // A number, whole number or time that does not read, or a spacing not above 0, keeps the
        // value held: the start refuses the field by name, and the edit copy (which an FTB export
        // writes, and the layout's M column reads) never holds a value nobody typed or one the
        // start refuses. The spacing goes through the start's own check (PageNumberFits).
        const struct {
            const QLineEdit *edit;
            float *field;
            bool above_zero;
        } numbers[] = {
            {ui->edtPowerAx, &m->a_pos, false},       {ui->edtPowerBx, &m->b_pos, false},
            {ui->edtProjLinePosY, &m->line_dist, false}, {ui->edtMNLen, &m->mn, true},
            {ui->edtFirstPolePosX, &m->first_pole, false},
        };
        for (const auto &f : numbers)
            PageNumberFits(f.edit->text(), f.above_zero, f.field);
        int n = 0;
        if (TextToInt(ui->edtProjLineName->text(), INT_MIN, INT_MAX, &n))
            m->line_no = n;
        if (TextToInt(ui->edtCalHarmNum->text(), 0, CSAMT_MAX_HARM, &n))
            m->harm_num = n;
        // A name that would not fit whole keeps the name held, as a number that does not read does:
        // the start refuses it by its field, and the copy never holds a name cut short.
        for (const auto &n : {std::make_pair(ui->edtProjName, m->project_name),
                              std::make_pair(ui->edtFileName, m->file_name)}) {
            if (FieldTakesText(n.second, CSAMT_PRM_TEXT_SIZE, n.first->text()))
                LineEditToField(n.first, n.second, CSAMT_PRM_TEXT_SIZE);
        }
        time_t start = 0;
        if (TextToTimeKeeping(ui->edtAcqStartTime->text(), time_t(m->start_time), &start))
            m->start_time = ClampToInt32(start);
        // A waveform the combo does not offer (a station's double-frequency block) selects nothing
        // and stays as it was.
        if (ui->cmbFreqType->currentIndex() >= 0)
            m->waveform = ui->cmbFreqType->currentIndex();
        return;
    }
    ShowFields();
    ShowClcNum();
    RecalGaps();
    m_model_freq->Refresh();
    m_model_lay->Refresh();
    ShowTotalTime();
    ShowRefused();
}

QString WdtCsamtParam::CheckReplies() const
{
    QStringList names;
    if (RefusedReplies(m_meas, true, &names).isEmpty())
        return QString();
    return tr("仪器%1回复的参数未被接受，本页没有其参数，未启动。\n请在通道布置表中输入其每个通道（类型、电道编号和磁棒），或重新读取其参数后再启动。")
        .arg(names.join(QStringLiteral(", ")));
}

void WdtCsamtParam::ShowRefused()
{
    const QStringList said = RefusedReplies(m_meas, false, nullptr);
    if (said.isEmpty()) {
        m_lb_refused->hide();
        return;
    }
    m_lb_refused->setText(said.join(QLatin1Char('\n')) + QLatin1Char('\n') +
                          tr("本页没有该仪器的参数，启动前请在通道布置表中输入其每个通道（类型、电道编号和磁棒），或重新读取其参数。"));
    m_lb_refused->show();
}

void WdtCsamtParam::ShowFields()
{
    const CsamtPrmMeas *m = m_meas->GetParamMeasEdit();
    // Loading the fields must not write them back half done.
    const QSignalBlocker b1(ui->edtMNLen), b2(ui->edtFirstPolePosX), b3(ui->edtCalHarmNum);
    ui->edtPowerAx->setText(FloatToText(m->a_pos));
    ui->edtPowerBx->setText(FloatToText(m->b_pos));
    ui->edtProjLinePosY->setText(FloatToText(m->line_dist));
    ui->edtMNLen->setText(FloatToText(m->mn));
    ui->edtFirstPolePosX->setText(FloatToText(m->first_pole));
    ui->edtProjLineName->setText(QString::number(m->line_no));
    ui->edtCalHarmNum->setText(QString::number(m->harm_num));
    ui->edtProjName->setText(FieldToText(m->project_name, sizeof(m->project_name)));
    ui->edtFileName->setText(FieldToText(m->file_name, sizeof(m->file_name)));
    ui->edtAcqStartTime->setText(TimeToText(m->start_time));
    ui->cmbFreqType->setCurrentIndex(m->waveform >= 0 && m->waveform < ui->cmbFreqType->count() ? m->waveform : -1);
}

QString WdtCsamtParam::CheckParam() const
{
    const CsamtPrmMeas *m = m_meas->GetParamMeasEdit();
    const QString refused = PageCheckFields({
        {ui->label_ax->text(), ui->edtPowerAx->text()},
        {ui->label_bx->text(), ui->edtPowerBx->text()},
        PageIntField(ui->label_line->text(), ui->edtProjLineName->text(), INT_MIN, INT_MAX),
        {ui->label_pos_y->text(), ui->edtProjLinePosY->text()},
        PageTimeField(ui->label_start->text(), ui->edtAcqStartTime->text()),
        PageIntField(ui->label_harm->text(), ui->edtCalHarmNum->text(), 0, CSAMT_MAX_HARM),
        {ui->label_mn->text(), ui->edtMNLen->text(), true},
        {ui->label_first->text(), ui->edtFirstPolePosX->text()},
        // The saves keep the names held for one that would not fit: the copy's field tells a name
        // left as shown from one typed.
        PageNameField(ui->label_proj->text(), ui->edtProjName->text(), m->project_name, CSAMT_PRM_TEXT_SIZE),
        PageNameField(ui->label_file->text(), ui->edtFileName->text(), m->file_name, CSAMT_PRM_TEXT_SIZE),
    });
    if (!refused.isEmpty())
        return refused;
    const QString site = m_model_lay->CheckSites();
    if (!site.isEmpty())
        return site;
    // Each fits alone, yet a site's electrodes may lie past a float: the results and their files
    // would place the channel nowhere.
    float mn = 0.0f, first = 0.0f;
    TextToFloat(ui->edtMNLen->text(), &mn);
    TextToFloat(ui->edtFirstPolePosX->text(), &first);
    for (int i = 0; i < m_meas->GetGeoAcqCnt(); ++i) {
        const auto acq = m_meas->GetGeoAcqCsamt(i);
        if (!acq)
            continue;
        const CsamtPrmCh ch = acq->GetPrmCh();
        if (CsamtPubPolesFit(first, mn, &ch))
            continue;
        if (!CsamtPubPolesFit(0.0f, mn, &ch))
            return PageValueRefused(PageFieldName(ui->label_mn->text()), ui->edtMNLen->text());
        return PageValueRefused(PageFieldName(ui->label_first->text()), ui->edtFirstPolePosX->text());
    }
    return QString();
}

QString WdtCsamtParam::CheckFreqTable(bool empty_ok) const
{
    const CsamtFreqTable &table = m_meas->GetParamMeasEdit()->freq_table;
    int bad = -1;
    switch (CsamtPubCheckStart(&table, &bad)) {
    case CSAMT_START_EMPTY:
        return empty_ok ? QString() : tr("频率表不能为空，请先设置频率表");
    case CSAMT_START_TOO_LONG:
        return tr("24000Hz采样率最多只能采集10S，请修改%1Hz信号的周期数！")
            .arg(double(table.items[bad].frequency), 0, 'g', 6);
    case CSAMT_START_BAD_FREQ:
        return tr("频率表第%1行的频率必须大于0！").arg(bad + 1);
    case CSAMT_START_BAD_CYCLES:
        return tr("频率表第%1行的周期数必须大于0！").arg(bad + 1);
    case CSAMT_START_BAD_SAMPLES:
        return tr("频率表第%1行的样点数超出范围！").arg(bad + 1);
    case CSAMT_START_OK:
        break;
    }
    return QString();
}

time_t WdtCsamtParam::StartTimeTyped() const
{
    // Asked once CheckParam passed: the text reads as a time.
    time_t t = 0;
    TextToTimeKeeping(ui->edtAcqStartTime->text(), time_t(m_meas->GetParamMeasEdit()->start_time), &t);
    return t;
}

QString WdtCsamtParam::SetStartTime(time_t t)
{
    // Written as the stations could not take it, the text would be refused at the start, or read
    // back as another time.
    const QString text = TimeToText(t);
    const QString refused = PageCheckFields({PageTimeField(ui->label_start->text(), text)});
    if (refused.isEmpty())
        ui->edtAcqStartTime->setText(text);
    return refused;
}

void WdtCsamtParam::UpdateGpsTime()
{
    ui->lbGpsTime->setText(TimeToText(time_t(m_meas->GetMaxGpsTime())));
}

void WdtCsamtParam::RecalGaps()
{
    CsamtPubCalGapAll(HarmTyped(), &m_meas->GetParamMeasEdit()->freq_table);
}

void WdtCsamtParam::ShowTotalTime()
{
    ui->lbFreqTbTotalTime->setText(SecsToText(CsamtPubGetTotalSecs(&m_meas->GetParamMeasEdit()->freq_table)));
}

void WdtCsamtParam::ShowClcNum()
{
    ui->lbClcNum->setText(QString::number(m_meas->GetMgrClx()->GetCount()));
}

void WdtCsamtParam::Warn(const QString &text)
{
    UiMessage(this, text, QMessageBox::Warning, tr("警告"));
}

void WdtCsamtParam::onDataChangedDevLay()
{
    UpdateParam(true);
    ShowRefused();
    emit paramChanged();
    // The M positions follow the spacing and the first electrode.
    ui->tbChPos->viewport()->update();
}

void WdtCsamtParam::onDataChangedFreqTab()
{
    RecalGaps();
    ShowTotalTime();
    emit paramChanged();
    ui->tbFreqTable->viewport()->update();
}

void WdtCsamtParam::onDataChangedCalHarmNum()
{
    RecalGaps();
    ShowTotalTime();
    ui->tbFreqTable->viewport()->update();
    ui->tbFreqTable->resizeColumnsToContents();
}

void WdtCsamtParam::onFreqTableItemClicked(const QModelIndex &index)
{
    if (index.isValid())
        m_cur_row = index.row();
}

void WdtCsamtParam::onTableHeaderClicked(int logicIndex)
{
    if (logicIndex == ModelCsamtDevLay::COL_SITE) {
        m_meas->RenumberECh();
        // Every electric channel has its number now: a site typed as no number is replaced, and a
        // station whose reply was refused has the sites the operator chose (its other values still
        // to be given).
        m_model_lay->ForgetTypedSites();
        m_model_lay->NoteColumnTyped(ModelCsamtDevLay::COL_SITE);
        ShowRefused();
    } else if (logicIndex == ModelCsamtDevLay::COL_CAL_COIL) {
        m_meas->AssignCalCoils();
        m_model_lay->NoteColumnTyped(ModelCsamtDevLay::COL_CAL_COIL);
        ShowRefused();
    } else {
        return;
    }
    m_model_lay->Refresh();
    ui->tbChPos->resizeColumnsToContents();
}

void WdtCsamtParam::on_btnUpdateAcqStartTime_clicked()
{
    const time_t t = TextToTime(ui->lbGpsTime->text());
    const QString refused = SetStartTime(StartAtWholeMinute(t));
    if (!refused.isEmpty())
        Warn(refused);
}

void WdtCsamtParam::onBtnSetInterCycle()
{
    const time_t t = TextToTime(ui->lbGpsTime->text());
    time_t start = 0;
    // A table shorter than a second has no multiple to start on: the start time stays.
    if (!StartAtCycle(t, CsamtPubGetTotalSecs(&m_meas->GetParamMeasEdit()->freq_table), &start))
        return;
    const QString refused = SetStartTime(start);
    if (!refused.isEmpty())
        Warn(refused);
}

void WdtCsamtParam::AfterTableEdit()
{
    emit paramChanged();
    m_model_freq->Refresh();
    ShowTotalTime();
}

void WdtCsamtParam::on_btnAppendItem_clicked()
{
    if (CsamtPubFreqAppend(&m_meas->GetParamMeasEdit()->freq_table, CsamtPubNewFreqItem(HarmTyped())))
        AfterTableEdit();
}

void WdtCsamtParam::on_btnInsertItem_clicked()
{
    if (CsamtPubFreqInsert(&m_meas->GetParamMeasEdit()->freq_table, m_cur_row, CsamtPubNewFreqItem(HarmTyped())))
        AfterTableEdit();
}

void WdtCsamtParam::on_btnDeleteItem_clicked()
{
    CsamtFreqTable *table = &m_meas->GetParamMeasEdit()->freq_table;
    if (!CsamtPubFreqDelete(table, m_cur_row))
        return;
    if (m_cur_row >= table->freq_num)
        m_cur_row = -1;
    AfterTableEdit();
}

void WdtCsamtParam::on_btnClearItems_clicked()
{
    CsamtPubFreqClear(&m_meas->GetParamMeasEdit()->freq_table);
    m_cur_row = -1;
    AfterTableEdit();
}

void WdtCsamtParam::on_btnOutputFreqTable_clicked()
{
    // During a run the file holds the parameters the stations run with, untouched by what is typed
    // meanwhile. Otherwise it holds the whole edit copy: the page's fields are stored first, as a
    // start stores them, and refused by name as a start refuses them; a row of the table a start
    // refuses is refused by its row, for the page's own import would refuse the file by its key. An
    // empty table starts nothing but reads back as it was written.
    const bool running = m_meas->HasBusyDev();
    if (!running) {
        QString refused = CheckFreqTable(true);
        if (refused.isEmpty())
            refused = CheckParam();
        if (!refused.isEmpty()) {
            Warn(refused);
            return;
        }
        UpdateParam(true);
    }
    const CsamtPrmMeas written = running ? *m_meas->GetParamMeasApplied() : *m_meas->GetParamMeasEdit();
    const QString path = UiSaveFileName(this, tr("导出频率表"), QString(), FileFilter(), QStringLiteral("FTB"));
    if (path.isEmpty())
        return;
    // The file is written beside its name first: a folder that is not there cannot take it.
    if (!QFileInfo(path).absoluteDir().exists()) {
        Warn(tr("文件%1打开失败！").arg(path));
        return;
    }
    if (!CsamtFtbExport(QFile::encodeName(path).constData(), &written))
        Warn(tr("导出频率表失败！"));
}

void WdtCsamtParam::on_btnImportFreqTabel_clicked()
{
    QFileDialog dlg(this, tr("导入频率表"), QDir::currentPath(), FileFilter());
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return;
    const QString path = dlg.selectedFiles().value(0);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    std::string key, value;
    // An import brings the frequency table with its pauses; the other fields keep what the page
    // shows: they are stored first, as a save stores them, and the file is read beside the copy, so
    // that its spacing, first electrode or project never reach the copy behind fields that show
    // others (the layout's M column reads the copy).
    UpdateParam(true);
    CsamtPrmMeas *edit = m_meas->GetParamMeasEdit();
    CsamtPrmMeas read = *edit;
    if (!info.isFile() || !info.isReadable())
        Warn(tr("文件%1打开失败！").arg(path));
    else if (!CsamtFtbImport(QFile::encodeName(path).constData(), &read, &key, &value))
        // A value the page may not show is named by the file and its key: the edit copy keeps its own.
        Warn(key.empty() ? tr("导入频率表失败！")
                         : PageFileValueRefused(path, QString::fromStdString(key), QString::fromStdString(value)));
    else
        edit->freq_table = read.freq_table;
    // The page shows what the copy holds: a field whose text the save kept the copy's value for
    // shows that value again. The table shows the file's pauses; like every pause, they follow the
    // harmonics again at the next cell edit, harmonic change or reload of the page.
    ShowFields();
    m_model_lay->Refresh();
    AfterTableEdit();
}

void WdtCsamtParam::on_btnAddClc_clicked()
{
    QFileDialog dlg(this, tr("导入标定"), QString(), tr("files(*.CLC)"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    if (UiExecModal(&dlg) != QDialog::Accepted)
        return;
    const QStringList paths = dlg.selectedFiles();
    if (paths.isEmpty())
        return;
    const bool ok = m_meas->GetMgrClx()->DoLoadFiles(paths);
    // The files that loaded stay, whatever failed: the coils and the results follow them.
    ShowClcNum();
    m_model_lay->Refresh();
    m_meas->RecalAllResults();
    if (!ok)
        Warn(tr("导入标定文件失败！") + QLatin1Char('\n') + m_meas->GetMgrClx()->GetRefusals().join(QLatin1Char('\n')));
}

void WdtCsamtParam::on_btnEmptyClc_clicked()
{
    m_meas->GetMgrClx()->Clear();
    ShowClcNum();
    m_model_lay->Refresh();
    m_meas->RecalAllResults();
}
