#include "methods/kel/dlg_kel_set_param.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QFileDialog>
#include <QValidator>
#include <QTimer>

#include "core/acq/geo_acq_kel.h"
#include "core/acq/page_check.h"
#include "core/job.h"
#include "core/station/board.h"
#include "core/text_forms.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "processing/kel_param.h"
#include "processing/kel_schedule.h"
#include "processing/tbl_file.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"
#include "ui_dlg_kel_set_param.h"

namespace {

constexpr int kTimerMs = 1000;
constexpr int kCoilCodeLen = KEL_COIL_CODE_LEN;
constexpr int kTchnSixElectric = 6;
constexpr int kTchnFiveChannels = 5;
constexpr uint32_t kTaskTimeSeries = 2;
constexpr uint32_t kTaskAutoGain = 3;
// A stop time must lie more than this after the start for the instrument to record anything.
constexpr time_t kMinRecordSecs = 4;
constexpr int kAutoGainRows = 5;
constexpr uint8_t kFieldMax8 = 0xFF;
constexpr uint16_t kFieldMax16 = 0xFFFF;
// The angles of the filter block, in degrees either way round, as a table read takes them.
constexpr float kTurnDeg = 360.0f;

// The gain-stage count of the board the status block names: two on the 10 kHz board.
int GainStages(const CDev &dev)
{
    return dev.m_info->GetStatus().BoardType() == BOARD_TYPE_AK5576 ? 2 : 1;
}

QString Utf8Field(const char *field)
{
    return FieldToText(field, KEL_STR_SIZE);
}

// A typed name into its field of the block, which keeps its own when the text would not fit whole:
// the start refuses such a name by its field, and nothing stored meanwhile may be a name cut short.
void StoreName(const QLineEdit *edit, char (&field)[KEL_STR_SIZE])
{
    if (FieldTakesText(field, sizeof field, edit->text()))
        LineEditToField(edit, field, sizeof field);
}

// A text read as a whole number (TextToInt); 0 when it is none.
qlonglong TextNumber(const QString &text)
{
    int v = 0;
    return TextToInt(text, INT_MIN, INT_MAX, &v) ? v : 0;
}

// What a number edit stores in a field of max: the edits accept only that range, so a text that
// still lies outside it is held at the nearest end rather than wrapped.
uint32_t FieldNumber(const QString &text, uint32_t max)
{
    const qlonglong v = TextNumber(text);
    return v < 0 ? 0 : v > qlonglong(max) ? max : uint32_t(v);
}

// Digits up to the largest value a parameter field holds: a number that would not fit cannot be
// typed at all (QIntValidator lets a too-large number of as many digits stand as "intermediate").
class FieldValidator : public QValidator {
public:
    FieldValidator(uint32_t max, QObject *parent) : QValidator(parent), m_max(max) {}
    State validate(QString &input, int &pos) const override
    {
        (void)pos;
        if (input.isEmpty())
            return Intermediate;
        for (const QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
        }
        bool ok = false;
        const qulonglong v = input.toULongLong(&ok, 10);
        return ok && v <= m_max ? Acceptable : Invalid;
    }

private:
    const uint32_t m_max;
};

// The value of a typed number into *field, which keeps its own when the text is no number: the
// start refuses such text by name, and nothing stored in the meantime may be a number nobody typed.
template <class T>
void StoreInt(const QString &text, uint32_t max, T *field)
{
    int v = 0;
    if (TextToInt(text, 0, int(max), &v))
        *field = T(v);
}

void StoreFloat(const QString &text, float *field)
{
    float v = 0.0f;
    if (TextToFloat(text, &v))
        *field = v;
}

void StoreTime(const QString &text, int32_t *field)
{
    time_t t = 0;
    if (TextToTimeKeeping(text, time_t(*field) + TIME_8H_SECS, &t))
        *field = int32_t(t - TIME_8H_SECS);
}

QString AttText(uint8_t att)
{
    return att == 0 || att == 1 ? DlgKelSetParam::tr("不衰减") : DlgKelSetParam::tr("衰减1/%1").arg(att);
}

// Each item of a choice box carries the value it stands for as its data. A value a block holds that
// the list lacks (a station's own choice) gets one item of its own, marked by this role, so that the
// box shows what is held and a store without a new choice writes the same value back.
constexpr int kHeldRole = Qt::UserRole + 1;

void ShowChoice(QComboBox *cmb, int value, const QString &heldText)
{
    for (int i = cmb->count() - 1; i >= 0; --i) {
        if (cmb->itemData(i, kHeldRole).toBool() && cmb->itemData(i).toInt() != value)
            cmb->removeItem(i);
    }
    int at = cmb->findData(value);
    if (at < 0) {
        cmb->addItem(heldText, value);
        at = cmb->count() - 1;
        cmb->setItemData(at, true, kHeldRole);
    }
    cmb->setCurrentIndex(at);
}

// The value the box shows; held when it shows none (an empty list).
int ChoiceShown(const QComboBox *cmb, int held)
{
    const QVariant v = cmb->currentData();
    return v.isValid() ? v.toInt() : held;
}

// A code of a list of names that no name stands for is shown as the number the block holds: a name
// of the list would be a choice nobody made.
QString CodeText(int code)
{
    return QString::number(code);
}

// A coil type as the coil list names it: its code, then its model.
QString CoilText(const KelCoilType &t)
{
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(t.code), QString::fromLatin1(t.model));
}

// Only six electric channels leave the magnetic fields without use; any other layout keeps them.
bool ThreeMagnetic(const QComboBox *inputMode)
{
    return ChoiceShown(inputMode, kTchnFiveChannels) != kTchnSixElectric;
}

// Why the TBL import refused a file (KelParamReadTbl's answer), by the key; empty for a file taken
// or one refused without a key (no TBL, unreadable).
QString TblRefusal(int n, const QString &key, const QString &value)
{
    switch (n) {
    case TBL_READ_BAD_VALUE:
        return PageValueRefused(key, value);
    case TBL_READ_CUT:
        return DlgKelSetParam::tr("文件在%1的记录中截断！").arg(key);
    case TBL_READ_TWICE:
        return DlgKelSetParam::tr("%1在文件中出现了两次！").arg(key);
    case TBL_READ_LACKS:
        return DlgKelSetParam::tr("缺少%1，或其类型不对！").arg(key);
    case TBL_READ_TOO_LONG: {
        // As a name typed into the page one byte too long is refused.
        const char held[KEL_STR_SIZE] = {};
        return PageCheckFields({PageNameField(key, value, held, KEL_STR_SIZE)});
    }
    default:
        return QString();
    }
}

// The parameters the TBL file functions take, from the object's locked blocks.
KelParam ParamOf(const CGeoAcqKel &acq)
{
    KelParam p = {};
    p.survey = acq.GetSurveyBlock();
    p.gain = acq.GetGainBlock();
    p.time = acq.GetTimeBlock();
    p.filter = acq.GetFilterBlock();
    p.AUTH = acq.GetAuth() ? 1 : 0;
    p.AUMT = acq.GetAumt() ? 1 : 0;
    p.TIME = acq.GetAumtTime();
    return p;
}

} // namespace

DlgKelSetParam::DlgKelSetParam(bool isAmt, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgKelSetParam), m_isAmt(isAmt), m_timer(nullptr)
{
    ui->setupUi(this);
    // The notch filter's codes are its items' positions (50 Hz, 60 Hz, none).
    for (int i = 0; i < ui->cmbNotchFilter->count(); ++i)
        ui->cmbNotchFilter->setItemData(i, i);
    ui->cmbInputMode->setItemData(0, kTchnFiveChannels);
    ui->cmbInputMode->setItemData(1, kTchnSixElectric);
    FillCoilTypes(isAmt);
    FillFrequencyPresets(isAmt);
    ui->edtHightFreq->setValidator(new FieldValidator(kFieldMax8, ui->edtHightFreq));
    ui->edtMidFreq->setValidator(new FieldValidator(kFieldMax8, ui->edtMidFreq));
    ui->edtInterval->setValidator(new FieldValidator(kFieldMax16, ui->edtInterval));
    connect(ui->btnSyncTimeStart, &QPushButton::clicked, this, &DlgKelSetParam::onBtnSyncTimeStart);
    connect(ui->btnSyncTimeStop, &QPushButton::clicked, this, &DlgKelSetParam::onBtnSyncTimeStop);
    connect(ui->cmbGainAuth, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DlgKelSetParam::onGainAuthSelected);
    connect(ui->cmbFrequency, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DlgKelSetParam::onFrequencySelected);
    m_lb_refused = new QLabel(this);
    m_lb_refused->setObjectName(QStringLiteral("lbReplyRefused"));
    m_lb_refused->setWordWrap(true);
    SetWarnStyle(m_lb_refused, true);
    m_lb_refused->hide();
    ui->verticalLayout->insertWidget(0, m_lb_refused);
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerMs);
    connect(m_timer, &QTimer::timeout, this, &DlgKelSetParam::onTimer1S);
}

DlgKelSetParam::~DlgKelSetParam()
{
    m_timer->stop();
    delete ui;
}

void DlgKelSetParam::SetDev(const CDevPtr &dev)
{
    m_dev = dev;
    m_acq = dev ? dev->GetGeoAcqKel(m_isAmt) : nullptr;
    FillAttCombo();
    FillGainCombos();
    ExchangeParam(false);
    UpdateEnables();
    NoteGainShown();
}

void DlgKelSetParam::NoteGainShown()
{
    // As first shown, with what the input mode forces: a station in six-electric mode shows manual
    // gain, which nobody chose.
    m_startAuthShown = ui->cmbStartAuth->currentIndex();
    m_gainAuthShown = ui->cmbGainAuth->currentIndex();
}

void DlgKelSetParam::FillCoilTypes(bool isAmt)
{
    int n = 0;
    const int *ids = KelCoilTypeIds(isAmt, &n);
    for (int i = 0; i < n; ++i) {
        const KelCoilType *t = KelCoilTypeGet(ids[i]);
        if (!t)
            continue;
        ui->cmbCoilType->addItem(CoilText(*t), t->id);
    }
}

void DlgKelSetParam::on_cmbCoilType_currentIndexChanged(const QString &text)
{
    // A coil id that names no type has no code to give the probes.
    if (!KelCoilTypeGet(ChoiceShown(ui->cmbCoilType, -1)))
        return;
    const QString code = text.left(kCoilCodeLen);
    ui->edtCoilHx->setText(code);
    ui->edtCoilHy->setText(code);
    ui->edtCoilHz->setText(code);
}

void DlgKelSetParam::FillGainCombos()
{
    const std::shared_ptr<CBoard> board = m_acq ? m_acq->GetBoard() : nullptr;
    if (!board)
        return;
    const int step = board->GetBoardCode();
    for (QComboBox *cmb : {ui->cmbEGain, ui->cmbHGain}) {
        cmb->clear();
        for (const int gain : {1, step, step * step})
            cmb->addItem(QString::number(gain), gain);
    }
}

void DlgKelSetParam::FillAttCombo()
{
    if (!m_dev) {
        ui->cmbHAtt->clear();
        ui->cmbHAtt->addItem(tr("不衰减"), 1);
        return;
    }
    // The board whose attenuation a store writes, so that the item shown is the value sent.
    const std::shared_ptr<CBoard> board = m_acq ? m_acq->GetBoard() : nullptr;
    if (!board)
        return;
    ui->cmbHAtt->clear();
    ui->cmbHAtt->addItem(tr("不衰减"), 1);
    const uint8_t att = board->GetIniAtt();
    if (att != 1)
        ui->cmbHAtt->addItem(tr("衰减1/%1").arg(att), att);
}

void DlgKelSetParam::SetAutoGainText(int row, const QString &gain, const QString &att)
{
    QLineEdit *const gains[kAutoGainRows] = {ui->cmbHGainAuth_1, ui->cmbHGainAuth_2, ui->cmbHGainAuth_3,
                                             ui->cmbEGainAuth_1, ui->cmbEGainAuth_2};
    QLineEdit *const atts[kAutoGainRows] = {ui->cmbHAttAuth_1, ui->cmbHAttAuth_2, ui->cmbHAttAuth_3,
                                            ui->cmbEAttAuth_1, ui->cmbEAttAuth_2};
    if (row < 0 || row >= kAutoGainRows)
        return;
    gains[row]->setText(gain);
    atts[row]->setText(att);
}

void DlgKelSetParam::ResetAutoGainTexts()
{
    if (!m_dev || !m_acq)
        return;
    const QString gain = GainStages(*m_dev) == 2 ? QStringLiteral("1*1") : QStringLiteral("1");
    for (int row = 0; row < kAutoGainRows; ++row)
        SetAutoGainText(row, gain, tr("不衰减"));
}

void DlgKelSetParam::ShowGainWidgets(bool isAuto)
{
    ui->cmbNotchFilter->setEnabled(!isAuto);
    for (QWidget *w : {static_cast<QWidget *>(ui->labelEGain), static_cast<QWidget *>(ui->cmbEGain),
                       static_cast<QWidget *>(ui->labelHGain), static_cast<QWidget *>(ui->cmbHGain),
                       static_cast<QWidget *>(ui->cmbHAtt)})
        w->setVisible(!isAuto);
    for (QWidget *w : {static_cast<QWidget *>(ui->labelEGainAuth_1), static_cast<QWidget *>(ui->labelEGainAuth_2),
                       static_cast<QWidget *>(ui->labelHGainAuth_1), static_cast<QWidget *>(ui->labelHGainAuth_2),
                       static_cast<QWidget *>(ui->labelHGainAuth_3), static_cast<QWidget *>(ui->cmbHGainAuth_1),
                       static_cast<QWidget *>(ui->cmbHGainAuth_2), static_cast<QWidget *>(ui->cmbHGainAuth_3),
                       static_cast<QWidget *>(ui->cmbHAttAuth_1), static_cast<QWidget *>(ui->cmbHAttAuth_2),
                       static_cast<QWidget *>(ui->cmbHAttAuth_3), static_cast<QWidget *>(ui->cmbEGainAuth_1),
                       static_cast<QWidget *>(ui->cmbEGainAuth_2), static_cast<QWidget *>(ui->cmbEAttAuth_1),
                       static_cast<QWidget *>(ui->cmbEAttAuth_2)})
        w->setVisible(isAuto);
}

void DlgKelSetParam::onGainAuthSelected(int position)
{
    (void)position;
    ShowGainWidgets(ui->cmbGainAuth->currentIndex() != 0);
}

bool DlgKelSetParam::HasParamBlock() const
{
    return m_dev && m_acq && m_acq->GetBoard();
}

bool DlgKelSetParam::Refused(QString *said, KelParam *reply) const
{
    std::string key, value;
    if (!m_acq || !m_acq->GetReplyRefused(&key, &value, reply))
        return false;
    if (said)
        *said = tr("仪器%1回复的参数未被接受：%2\n本页没有该仪器的参数，请输入全部参数或导入TBL文件后再设置。")
                    .arg(QString::fromStdString(m_dev ? m_dev->m_name : std::string()),
                         PageValueRefused(QString::fromStdString(key), QString::fromStdString(value)));
    return true;
}

KelParam DlgKelSetParam::PageParam() const
{
    // While the station's last reply stands refused, the values the page does not show, and those
    // the operator leaves as the page shows them (nothing), are the station's own from that reply:
    // never the centre's defaults the blocks hold.
    KelParam reply = {};
    const bool refused = Refused(nullptr, &reply);
    KelParam p = refused ? reply : ParamOf(*m_acq);
    auto name = [refused](const QLineEdit *edit, char (&field)[KEL_STR_SIZE]) {
        if (!(refused && edit->text().isEmpty()))
            StoreName(edit, field);
    };
    KelSurveyBlock &sv = p.survey;
    name(ui->edtProjName, sv.SRVY);
    name(ui->edtPointName, sv.SITE);
    name(ui->edtFileName, sv.FILE);
    sv.coil_id = ChoiceShown(ui->cmbCoilType, sv.coil_id);
    name(ui->edtCoilHx, sv.HXSN);
    name(ui->edtCoilHy, sv.HYSN);
    name(ui->edtCoilHz, sv.HZSN);
    StoreFloat(ui->edtExLen->text(), &sv.EXLN);
    StoreFloat(ui->edtEyLen->text(), &sv.EYLN);
    // The angles are the station's orientation as the operator measured it: a reply refused for
    // one of them leaves nothing else to send.
    StoreFloat(ui->edtEazm->text(), &p.filter.EAZM);
    StoreFloat(ui->edtHazm->text(), &p.filter.HAZM);
    StoreFloat(ui->edtDecl->text(), &p.filter.DECL);

    KelTimeBlock &tm = p.time;
    tm.MTSR = m_isAmt ? 0 : 1;
    StoreTime(ui->edtStartTime->text(), &tm.STIM);
    StoreTime(ui->edtStopTime->text(), &tm.ETIM);
    StoreInt(ui->edtHightFreq->text(), kFieldMax8, &tm.smp_high);
    StoreInt(ui->edtMidFreq->text(), kFieldMax8, &tm.smp_mid);
    StoreInt(ui->edtInterval->text(), kFieldMax16, &tm.HSMP);

    KelGainBlock &gn = p.gain;
    gn.EGN = uint8_t(ChoiceShown(ui->cmbEGain, gn.EGN));
    gn.HGN = uint8_t(ChoiceShown(ui->cmbHGain, gn.HGN));
    gn.HATT = uint8_t(ChoiceShown(ui->cmbHAtt, gn.HATT));
    gn.LFRQ = uint8_t(ChoiceShown(ui->cmbNotchFilter, gn.LFRQ));
    memset(gn.gain1, 1, sizeof(gn.gain1));
    memset(gn.gain2, 1, sizeof(gn.gain2));
    memset(gn.att, 1, sizeof(gn.att));

    // The box shows automatic for the parameters' gain or the power-on one: left as shown, the
    // parameters keep their own; chosen, or forced to manual by an input mode without three
    // magnetic channels, it is what goes out.
    if (ui->cmbGainAuth->currentIndex() != m_gainAuthShown || !ThreeMagnetic(ui->cmbInputMode))
        p.AUTH = ui->cmbGainAuth->currentIndex() != 0 ? 1 : 0;

    p.filter.TCHN = uint8_t(ChoiceShown(ui->cmbInputMode, p.filter.TCHN));

    // The duration is taken from the page only with automatic MT, where the start checks it; off
    // (or on the MT page, which does not show it) the station's own goes back as it holds it. The
    // box shows neither while the station's reply stands refused: its own choice goes back then.
    float aumt = 0.0f;
    if (m_isAmt && ui->cbAutoMt->checkState() == Qt::Checked) {
        p.AUMT = 1;
        if (TextToFloat(ui->edtAcqTime->text(), &aumt) && aumt > 0.0f)
            p.TIME = aumt;
    } else if (!(m_isAmt && ui->cbAutoMt->checkState() == Qt::PartiallyChecked)) {
        p.AUMT = 0;
    }
    // Without automatic MT the duration has no use: a refused one is not sent back, nor asked for
    // (the page does not take it then), and the table readers' duration for automatic MT off goes
    // out in its place.
    std::string refused_key, refused_value;
    if (p.AUMT == 0 && refused && m_acq->GetReplyRefused(&refused_key, &refused_value) &&
        (refused_key == "TIME" || !std::isfinite(p.TIME)))
        p.TIME = kTblAumtOffMinutes;
    return p;
}

void DlgKelSetParam::ExchangeParam(bool toParam)
{
    if (!HasParamBlock())
        return;
    if (toParam) {
        // A page that holds none of the station's parameters stores only what the operator typed in
        // full: an empty number would keep the refused one.
        const bool refused = Refused();
        if (refused && !CheckFields().isEmpty())
            return;
        const KelParam p = PageParam();
        m_acq->SetAuth(p.AUTH != 0);
        m_acq->SetAumt(p.AUMT != 0, p.TIME);
        m_acq->SetTimeBlock(p.time);
        m_acq->SetGainBlock(p.gain);
        m_acq->SetSurveyBlock(p.survey);
        m_acq->SetFilterBlock(p.filter);
        if (refused)
            m_acq->ClearReplyRefused();
        ShowRefused();
        return;
    }

    const int stages = GainStages(*m_dev);

    const KelSurveyBlock sv = m_acq->GetSurveyBlock();
    ui->edtProjName->setText(Utf8Field(sv.SRVY));
    ui->edtPointName->setText(Utf8Field(sv.SITE));
    ui->edtFileName->setText(Utf8Field(sv.FILE));
    // A type of the other mode is named as such; an id that names no type shows as its number.
    const KelCoilType *coilType = KelCoilTypeGet(sv.coil_id);
    ShowChoice(ui->cmbCoilType, sv.coil_id, coilType ? CoilText(*coilType) : CodeText(sv.coil_id));
    ui->edtCoilHx->setText(Utf8Field(sv.HXSN));
    ui->edtCoilHy->setText(Utf8Field(sv.HYSN));
    ui->edtCoilHz->setText(Utf8Field(sv.HZSN));
    ui->edtExLen->setText(FloatToText(sv.EXLN));
    ui->edtEyLen->setText(FloatToText(sv.EYLN));

    const KelTimeBlock tm = m_acq->GetTimeBlock();
    ui->edtStartTime->setText(TimeToText(TimePlus8h(tm.STIM)));
    ui->edtStopTime->setText(TimeToText(TimePlus8h(tm.ETIM)));
    m_highFreq = QString::number(tm.smp_high);
    m_midFreq = QString::number(tm.smp_mid);
    m_interval = QString::number(tm.HSMP);
    ShowHeldSchedule();
    SyncFrequencyPreset(true);

    const KelGainBlock gn = m_acq->GetGainBlock();
    ShowChoice(ui->cmbEGain, gn.EGN, QString::number(gn.EGN));
    ShowChoice(ui->cmbHGain, gn.HGN, QString::number(gn.HGN));
    ShowChoice(ui->cmbHAtt, gn.HATT, AttText(gn.HATT));
    ShowChoice(ui->cmbNotchFilter, gn.LFRQ, CodeText(gn.LFRQ));

    const KelFilterBlock fl = m_acq->GetFilterBlock();
    ShowChoice(ui->cmbInputMode, fl.TCHN, CodeText(fl.TCHN));
    ui->edtEazm->setText(FloatToText(fl.EAZM));
    ui->edtHazm->setText(FloatToText(fl.HAZM));
    ui->edtDecl->setText(FloatToText(fl.DECL));

    const DevCfgInfo cfg = m_dev->m_info->GetCfgInfo();
    ui->cmbStartAuth->setCurrentIndex(cfg.PowerOnAcq() != 0 ? 1 : 0);
    const uint8_t autoGain = cfg.PowerOnAcq() != 0 ? cfg.PowerOnAutoGain() : 0;

    if (m_acq->GetAuth() || autoGain != 0) {
        ui->cmbGainAuth->setCurrentIndex(1);
        for (int ch = 0; ch < KEL_CH_NUM; ++ch) {
            const QString gain = stages == 2 ? QStringLiteral("%1*%2").arg(gn.gain1[ch]).arg(gn.gain2[ch])
                                             : QString::number(gn.gain1[ch]);
            SetAutoGainText(ch, gain, AttText(gn.att[ch]));
        }
    } else {
        ui->cmbGainAuth->setCurrentIndex(0);
    }
    m_startAuthShown = ui->cmbStartAuth->currentIndex();
    m_gainAuthShown = ui->cmbGainAuth->currentIndex();
    // Once the gain choice shows automatic: the watch starts only for it.
    if (autoGain != 0 && m_dev->GetTaskType() == kTaskAutoGain)
        StartAutoGainWatch();

    if (m_isAmt) {
        ui->cbAutoMt->setTristate(false);
        ui->edtAcqTime->setText(FloatToText(m_acq->GetAumtTime()));
        ui->cbAutoMt->setChecked(m_acq->GetAumt());
    }
    if (Refused())
        ShowNothingHeld(autoGain != 0);
    ShowRefused();
}

void DlgKelSetParam::ShowNothingHeld(bool powerOnAutoGain)
{
    // The blocks hold the centre's values, not the station's: nothing of them is shown as its own.
    for (QLineEdit *e : {ui->edtProjName, ui->edtPointName, ui->edtFileName, ui->edtCoilHx, ui->edtCoilHy,
                         ui->edtCoilHz, ui->edtExLen, ui->edtEyLen, ui->edtStartTime, ui->edtStopTime, ui->edtAcqTime,
                         ui->edtEazm, ui->edtHazm, ui->edtDecl})
        e->clear();
    m_highFreq.clear();
    m_midFreq.clear();
    m_interval.clear();
    ShowHeldSchedule();
    SyncFrequencyPreset(true);
    for (QComboBox *c : {ui->cmbCoilType, ui->cmbEGain, ui->cmbHGain, ui->cmbHAtt, ui->cmbNotchFilter, ui->cmbInputMode})
        c->setCurrentIndex(-1);
    ui->cmbGainAuth->setCurrentIndex(powerOnAutoGain ? 1 : 0);
    m_gainAuthShown = ui->cmbGainAuth->currentIndex();
    if (m_isAmt) {
        ui->cbAutoMt->setTristate(true);
        ui->cbAutoMt->setCheckState(Qt::PartiallyChecked);
    }
}

QString DlgKelSetParam::RefusedText() const
{
    QString said;
    Refused(&said);
    return said;
}

void DlgKelSetParam::ShowRefused()
{
    QString said;
    const bool refused = Refused(&said);
    m_lb_refused->setText(said);
    m_lb_refused->setVisible(refused);
    // The angles are the instrument's or a table's: the page edits them only to replace a reply
    // refused for them, the one way the page typed whole can stand in for that reply.
    for (QLineEdit *e : {ui->edtEazm, ui->edtHazm, ui->edtDecl})
        e->setReadOnly(!refused);
}

void DlgKelSetParam::UpdateEnables()
{
    ui->btnSetParam->setEnabled(m_dev && m_dev->IsOnline() && m_dev->IsTaskIdle() && !m_press.IsBusy() &&
                                !(m_outer_press && m_outer_press->IsBusy()));
    // A station that records keeps the block it was sent: a table cannot replace it then.
    ui->btnImportTbl->setEnabled(!m_dev || m_dev->IsTaskIdle());

    const bool threeMagnetic = ThreeMagnetic(ui->cmbInputMode);
    for (QWidget *w : {static_cast<QWidget *>(ui->cmbCoilType), static_cast<QWidget *>(ui->edtCoilHx),
                       static_cast<QWidget *>(ui->edtCoilHy), static_cast<QWidget *>(ui->edtCoilHz),
                       static_cast<QWidget *>(ui->cmbHGain), static_cast<QWidget *>(ui->cmbHAtt),
                       static_cast<QWidget *>(ui->edtEyLen)})
        w->setEnabled(threeMagnetic);

    if (!threeMagnetic) {
        ui->cmbGainAuth->setCurrentIndex(0);
        ui->cmbGainAuth->setEnabled(false);
        ShowGainWidgets(false);
    } else {
        ui->cmbGainAuth->setEnabled(true);
        ShowGainWidgets(ui->cmbGainAuth->currentIndex() != 0);
    }

    SetWarnStyle(ui->edtStopTime, StopTooEarly());

    ui->lbAcqTime->setVisible(m_isAmt);
    ui->edtAcqTime->setVisible(m_isAmt);
    ui->cbAutoMt->setVisible(m_isAmt);
}

bool DlgKelSetParam::StopTooEarly() const
{
    const time_t start = TextToTime(ui->edtStartTime->text());
    const time_t stop = TextToTime(ui->edtStopTime->text());
    return stop <= start + kMinRecordSecs;
}

QString DlgKelSetParam::CheckFields() const
{
    QVector<PageField> fields = {
        PageField{ui->label_9->text(), ui->edtExLen->text()},
        PageTimeField(ui->label_29->text(), ui->edtStartTime->text()),
        PageTimeField(ui->label_30->text(), ui->edtStopTime->text()),
        PageIntField(ui->label_32->text(), ui->edtHightFreq->text(), 0, kFieldMax8),
        PageIntField(ui->label_33->text(), ui->edtMidFreq->text(), 0, kFieldMax8),
        PageIntField(ui->label_34->text(), ui->edtInterval->text(), 0, kFieldMax16),
    };
    // The angles: while the station's reply stands refused, one left empty goes back as that reply
    // gave it (PageParam), and is judged with the values the page does not show.
    const std::pair<const QLabel *, const QLineEdit *> angles[] = {
        {ui->lbEazm, ui->edtEazm}, {ui->lbHazm, ui->edtHazm}, {ui->lbDecl, ui->edtDecl}};
    const bool refused_reply = Refused();
    for (const auto &a : angles) {
        if (!(refused_reply && a.second->text().isEmpty()))
            fields.append(PageField{a.first->text(), a.second->text()});
    }
    // Ey is typed only with two electric and three magnetic channels; the block keeps its own length
    // otherwise.
    if (ThreeMagnetic(ui->cmbInputMode))
        fields.insert(1, PageField{ui->label_10->text(), ui->edtEyLen->text()});
    // The duration goes out only with automatic MT; a run of no minutes records nothing. The box
    // partly checked (a refused reply) sends the station's own choice and duration, not the field.
    if (m_isAmt && ui->cbAutoMt->checkState() == Qt::Checked)
        fields.append(PageField{ui->lbAcqTime->text(), ui->edtAcqTime->text(), true});
    // A typed name longer than its field is refused, not cut to one nobody typed; the names the block
    // holds go back as they are.
    if (m_acq) {
        const KelSurveyBlock sv = m_acq->GetSurveyBlock();
        const struct {
            const QLabel *label;
            const QLineEdit *edit;
            const char *field;
            bool shown;
        } names[] = {
            {ui->label_6, ui->edtProjName, sv.SRVY, true},
            {ui->label_7, ui->edtPointName, sv.SITE, true},
            {ui->label_8, ui->edtFileName, sv.FILE, true},
            {ui->label_11, ui->edtCoilHx, sv.HXSN, ThreeMagnetic(ui->cmbInputMode)},
            {ui->label_12, ui->edtCoilHy, sv.HYSN, ThreeMagnetic(ui->cmbInputMode)},
            {ui->label_13, ui->edtCoilHz, sv.HZSN, ThreeMagnetic(ui->cmbInputMode)},
        };
        for (const auto &n : names) {
            if (n.shown)
                fields.append(PageNameField(n.label->text(), n.edit->text(), n.field, KEL_STR_SIZE));
        }
    }
    const QString refused = PageCheckFields(fields);
    if (!refused.isEmpty() || !m_acq)
        return refused;
    // An angle past a turn is no orientation: named by its field, as a table read names its key.
    for (const auto &a : angles) {
        float angle = 0.0f;
        if (TextToFloat(a.second->text(), &angle) && !(angle >= -kTurnDeg && angle <= kTurnDeg))
            return PageValueRefused(PageFieldName(a.first->text()), a.second->text());
    }
    // The values the page does not show go out as the block holds them (a station's reply may
    // have brought any): they pass the same ranges as a table read.
    std::string key;
    std::string value;
    if (HasParamBlock() && !KelParamCheckValues(PageParam(), &key, &value)) {
        // An angle the station's refused reply gave is named by the field that replaces it.
        const char *const keys[] = {"EAZM", "HAZM", "DECL"};
        for (size_t i = 0; i < 3; ++i) {
            if (key == keys[i])
                return PageValueRefused(PageFieldName(angles[i].first->text()), QString::fromStdString(value));
        }
        return PageValueRefused(QString::fromStdString(key), QString::fromStdString(value));
    }
    return QString();
}

void DlgKelSetParam::WarnFieldRefused(const QString &refusal)
{
    UiMessage(this, refusal, QMessageBox::Warning, tr("设置提示"));
}

void DlgKelSetParam::WarnStopTooEarly()
{
    UiMessage(this,
              tr("%1必须比%2晚%3秒以上！")
                  .arg(PageFieldName(ui->label_30->text()), PageFieldName(ui->label_29->text()))
                  .arg(qint64(kMinRecordSecs)),
              QMessageBox::Warning, tr("设置提示"));
}

void DlgKelSetParam::FillFrequencyPresets(bool isAmt)
{
    const KelFreqPreset *p = KelFreqPresets(isAmt);
    const QString names[KEL_FREQ_PRESET_NUM] = {tr("高(%1,%2,%3)"), tr("中(%1,%2,%3)"), tr("低(%1,%2,%3)")};
    for (int i = 0; i < KEL_FREQ_PRESET_NUM; ++i)
        ui->cmbFrequency->addItem(names[i].arg(p[i].high).arg(p[i].mid).arg(p[i].interval));
    ui->cmbFrequency->addItem(tr("自定义"));
}

void DlgKelSetParam::ShowHeldSchedule()
{
    ui->edtHightFreq->setText(m_highFreq);
    ui->edtMidFreq->setText(m_midFreq);
    ui->edtInterval->setText(m_interval);
}

int DlgKelSetParam::FindFrequencyPreset() const
{
    return KelFindFreqPreset(m_isAmt, TextNumber(m_highFreq), TextNumber(m_midFreq), TextNumber(m_interval));
}

void DlgKelSetParam::ApplyFrequencyPreset(int index)
{
    if (index >= 0 && index < KEL_FREQ_PRESET_NUM) {
        const KelFreqPreset &p = KelFreqPresets(m_isAmt)[index];
        m_highFreq = QString::number(p.high);
        m_midFreq = QString::number(p.mid);
        m_interval = QString::number(p.interval);
    }
    ShowHeldSchedule();
    const bool custom = index == KEL_FREQ_PRESET_CUSTOM;
    ui->edtHightFreq->setEnabled(custom);
    ui->edtMidFreq->setEnabled(custom);
    ui->edtInterval->setEnabled(custom);
}

void DlgKelSetParam::SyncFrequencyPreset(bool fromValues)
{
    if (fromValues) {
        const int index = FindFrequencyPreset();
        if (ui->cmbFrequency->currentIndex() != index)
            ui->cmbFrequency->setCurrentIndex(index);
    } else {
        ApplyFrequencyPreset(ui->cmbFrequency->currentIndex());
    }
    onUpdateDataSizeEachHour();
}

void DlgKelSetParam::onFrequencySelected(int position)
{
    (void)position;
    SyncFrequencyPreset(false);
}

void DlgKelSetParam::onUpdateDataSizeEachHour()
{
    // The rates come from the board; without one the label keeps what it showed.
    if (!m_acq || !m_acq->GetBoard())
        return;
    const std::vector<uint32_t> rates = m_acq->GetSampleRates();
    if (rates.size() < KEL_SAMPLE_RATE_NUM)
        return;
    const uint32_t r[KEL_SAMPLE_RATE_NUM] = {rates[0], rates[1], rates[2]};
    const uint64_t bytes = KelDataSizePerHour(m_isAmt, r, FieldNumber(m_highFreq, kFieldMax8),
                                              FieldNumber(m_midFreq, kFieldMax8),
                                              FieldNumber(m_interval, kFieldMax16));
    ui->lbDataSizeEachHour->setText(SizeToText(double(bytes)));
}

void DlgKelSetParam::onBtnSyncTimeStart()
{
    if (m_dev)
        ui->edtStartTime->setText(TimeToText(NextMinutePlus8h(m_dev->m_info->GetGpsInfo().Time())));
}

void DlgKelSetParam::onBtnSyncTimeStop()
{
    if (m_dev)
        ui->edtStopTime->setText(TimeToText(NextMinutePlus8h(m_dev->m_info->GetGpsInfo().Time())));
}

void DlgKelSetParam::WarnCmdFailed(const QStringList &fails)
{
    if (!fails.isEmpty())
        UiMessage(this, fails.join(QLatin1Char('\n')), QMessageBox::Warning, tr("设置提示"));
}

QString DlgKelSetParam::CmdFailText(const QString &what, uint16_t code) const
{
    return what.arg(QString::fromStdString(m_dev->m_name), ErrCodeText(code));
}

void DlgKelSetParam::on_btnSetParam_clicked()
{
    if (!m_dev || m_press.IsBusy())
        return;
    const QString refused = CheckFields();
    if (!refused.isEmpty()) {
        WarnFieldRefused(refused);
        return;
    }
    // A station sent such a stop would record nothing.
    if (StopTooEarly()) {
        WarnStopTooEarly();
        return;
    }
    CUiPress press(m_press, {ui->btnSetParam});
    CWaitStep step(tr("设置参数", "progress window step"), {QString::fromStdString(m_dev->m_name)});
    CUiCursorGuard cursor;
    const DevStatus status = m_dev->m_info->GetStatus();
    const QString name = QString::fromStdString(m_dev->m_name);
    if (!m_dev->IsOnline()) {
        cursor.Restore();
        UiMessage(this, tr("无法设置,仪器%1已离线！").arg(name), QMessageBox::Warning, tr("设置提示"));
        return;
    }
    if (status.JobState() != 0) {
        cursor.Restore();
        UiMessage(this, tr("无法设置仪器%1，请先停止任务！").arg(name), QMessageBox::Warning, tr("设置提示"));
        return;
    }
    cursor.Restore();
    ApplyParam();
}

void DlgKelSetParam::ApplyParam()
{
    if (!HasParamBlock())
        return;
    const bool powerOnAcq = ui->cmbStartAuth->currentIndex() == 1;
    // Without acquisition at power-on the gain box shows the parameters' gain, not the power-on one:
    // that stays as the station holds it, as it does while both boxes are left as they were shown.
    // The gain shown goes out once the operator chooses acquisition at power-on or another gain.
    const bool touched = ui->cmbStartAuth->currentIndex() != m_startAuthShown ||
                         ui->cmbGainAuth->currentIndex() != m_gainAuthShown;
    const std::optional<bool> autoGain =
        powerOnAcq && touched ? std::optional<bool>(ui->cmbGainAuth->currentIndex() == 1) : std::nullopt;
    // Power-on settings for a station whose configuration never arrived would carry its GPS antenna
    // and default method as zeros nobody chose: refused, and nothing goes out.
    if (!m_dev->m_info->m_cfg_valid.load() && m_acq->ConfigWanted(powerOnAcq, autoGain)) {
        UiMessage(this, tr("仪器%1：%2").arg(QString::fromStdString(m_dev->m_name), tr("尚未收到配置")),
                  QMessageBox::Warning, tr("设置提示"));
        return;
    }
    QStringList fails;
    CUiCursorGuard cursor;
    const uint16_t rc = m_acq->ApplyConfig(powerOnAcq, autoGain);
    if (rc != 0)
        fails << CmdFailText(tr("仪器%1的开机设置失败：%2"), rc);
    // The parameters go out all the same when the station refused only the power-on settings; a
    // station that did not answer is not kept waited on a second time.
    if (CmdOutcomeAnswered(rc))
        fails << SendParamWaited();
    cursor.Restore();
    WarnCmdFailed(fails);
}

void DlgKelSetParam::SendParam()
{
    if (!HasParamBlock())
        return;
    CUiCursorGuard cursor;
    const QStringList fails = SendParamWaited();
    cursor.Restore();
    WarnCmdFailed(fails);
}

QStringList DlgKelSetParam::SendParamWaited()
{
    ExchangeParam(true);
    const uint16_t rc = m_acq->SendCmdSetParam(true);
    if (rc != 0)
        return {CmdFailText(tr("仪器%1的参数设置失败：%2"), rc)};
    return {};
}

void DlgKelSetParam::StartAutoGainWatch()
{
    if (ui->cmbGainAuth->currentIndex() == 0)
        return;
    ResetAutoGainTexts();
    if (!m_timer->isActive())
        m_timer->start();
}

bool DlgKelSetParam::IsWatchingAutoGain() const
{
    return m_timer->isActive();
}

void DlgKelSetParam::onTimer1S()
{
    if (!m_dev || m_dev->GetTaskType() != kTaskTimeSeries || m_press.IsBusy() ||
        (m_outer_press && m_outer_press->IsBusy()))
        return;
    m_timer->stop();
    if (!m_acq)
        return;
    CUiCursorGuard cursor;
    CWaitStep step(tr("读取自动增益"), {QString::fromStdString(m_dev->m_name)});
    m_acq->SendCmdGetParam(true);
    FillAttCombo();
    FillGainCombos();
    ExchangeParam(false);
    UpdateEnables();
    NoteGainShown();
}

bool DlgKelSetParam::IsSameFileName() const
{
    if (!m_acq)
        return false;
    const std::string last = m_acq->GetLastFileName();
    if (last.empty())
        return false;
    // The bytes the block would hold: a name left as shown is the station's own; one too long for
    // its field is refused before this is asked, and would not be the name recorded under.
    char name[KEL_STR_SIZE];
    memcpy(name, m_acq->GetSurveyBlock().FILE, sizeof name);
    if (!FieldTakesText(name, sizeof name, ui->edtFileName->text()))
        return false;
    LineEditToField(ui->edtFileName, name, sizeof name);
    return strncmp(name, last.c_str(), KEL_STR_SIZE) == 0;
}

QString DlgKelSetParam::FileNameText() const
{
    return ui->edtFileName->text();
}

QString DlgKelSetParam::ChooseTblPath(bool save)
{
    const QString filter = tr("TBL文件 (*.TBL)");
    if (save)
        return UiSaveFileName(this, tr("保存TBL文件"), QDir::currentPath(), filter, QStringLiteral("TBL"));
    QFileDialog dlg(this, tr("打开TBL文件"), QDir::currentPath(), filter);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (UiExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

void DlgKelSetParam::on_btnImportTbl_clicked()
{
    // The block of a station that records is what it was sent (the export writes it): a table
    // would replace it under the run.
    const auto refused_recording = [this] {
        if (!m_dev || m_dev->IsTaskIdle())
            return false;
        UiMessage(this, tr("无法设置仪器%1，请先停止任务！").arg(QString::fromStdString(m_dev->m_name)),
                  QMessageBox::Warning, tr("TBL导入提示信息"));
        return true;
    };
    if (refused_recording())
        return;
    const QString path = ChooseTblPath(false);
    if (path.isEmpty() || !HasParamBlock())
        return;
    // The station may have begun recording while the file was chosen (a scheduled start, or its
    // acquisition after a restart), and the status poll runs under the dialog: asked again before
    // anything is taken.
    if (refused_recording())
        return;
    CUiCursorGuard cursor;
    KelParam prm = ParamOf(*m_acq);
    std::string key, value;
    int n = KelParamReadTbl(QFile::encodeName(path).constData(), &prm, &key, &value);
    // A table of the other mode brings that mode's sample rate and schedule, which this page would
    // send under its own mode.
    if (n > 0 && prm.time.MTSR != (m_isAmt ? 0 : 1)) {
        CLOG_WARN("TBL import refused: a table of the %s mode on the %s page", m_isAmt ? "MT" : "AMT",
                  m_isAmt ? "AMT" : "MT");
        n = -1;
    }
    if (n > 0) {
        m_acq->SetAuth(prm.AUTH != 0);
        m_acq->SetAumt(prm.AUMT != 0, prm.TIME);
        m_acq->SetTimeBlock(prm.time);
        m_acq->SetGainBlock(prm.gain);
        m_acq->SetSurveyBlock(prm.survey);
        m_acq->SetFilterBlock(prm.filter);
        // A file taken whole gives every value: the blocks hold the operator's.
        m_acq->ClearReplyRefused();
        ExchangeParam(false);
    }
    cursor.Restore();
    // A file refused is named with its key, whether the page shows that value or not: the block
    // keeps its own, every value of it.
    const QString refusal = TblRefusal(n, QString::fromStdString(key), QString::fromStdString(value));
    if (!refusal.isEmpty())
        UiMessage(this, tr("导入失败！") + QLatin1Char('\n') + PageFileRefused(path, refusal), QMessageBox::Warning,
                  tr("TBL导入提示信息"));
    else if (n <= 0)
        UiMessage(this, tr("导入失败！"), QMessageBox::Warning, tr("TBL导入提示信息"));
}

void DlgKelSetParam::on_btnOutputTbl_clicked()
{
    // A table holds what a station would be sent: the same fields are refused before a file is chosen.
    const QString refused = HasParamBlock() ? CheckFields() : QString();
    if (!refused.isEmpty()) {
        WarnFieldRefused(refused);
        return;
    }
    const QString path = ChooseTblPath(true);
    if (path.isEmpty() || !HasParamBlock())
        return;
    CUiCursorGuard cursor;
    // A station that records keeps what it was sent: the file holds that, and the block stays.
    if (m_dev->m_info->GetStatus().JobState() == 0)
        ExchangeParam(true);
    // A station's own choice may lie outside the lists a table keeps its codes in: the file would
    // hold another, so nothing is written and the code is named.
    const KelParam prm = ParamOf(*m_acq);
    std::string key;
    std::string value;
    if (!KelParamTblHolds(prm, &key, &value)) {
        cursor.Restore();
        UiMessage(this,
                  tr("导出失败！") + QLatin1Char('\n') +
                      PageFileValueRefused(path, QString::fromStdString(key), QString::fromStdString(value)),
                  QMessageBox::Warning, tr("TBL导出提示信息"));
        return;
    }
    const bool ok = KelParamWriteTbl(QFile::encodeName(path).constData(), prm);
    cursor.Restore();
    if (ok)
        UiMessage(this, tr("导出成功！"), QMessageBox::Information, tr("TBL导出提示信息"));
    else
        UiMessage(this, tr("导出失败！"), QMessageBox::Warning, tr("TBL导出提示信息"));
}
