/*
 * Copies a station's test settings between the acquisition record and the page's widgets. Binding
 * refills the combo boxes, then UpdateParam(false) shows the record and UpdateCtrlState marks the
 * stop time; UpdateParam(true) goes the other way. CheckFields is a separate question that the
 * save does not ask: the save stores what it can and keeps the record's value for the rest. Record
 * fields are read and written here only between Lock and Unlock, and each method fetches the
 * record pointer again under its own lock.
 */
#include "views/wdt_dev_test.h"

#include "ui_wdt_dev_test.h"

#include <cstring>

#include "core/acq/acq_page_calc.h"
#include "core/acq/page_check.h"
#include "core/station/acq_ch_prm.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "core/text_forms.h"
#include "ui/ui_util.h"
#include "views/model_ch_param.h"

namespace {

// A stop time this close to the start leaves the instrument no acquisition.
constexpr time_t kMinSpanS = 4;

}  // namespace

CWdtDevTest::CWdtDevTest(QWidget *parent) : CWdtGeo(parent), ui(new Ui::CWdtDevTest), m_model(new CModelChParam)
{
    ui->setupUi(this);
    ui->tbChParam->setModel(m_model.get());
    // The slot takes the rate as text, so the index is turned into its item first. Index -1, as
    // after a clear, gives an empty text, which the slot parses as rate 0.
    connect(ui->cmbSampleRate, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int sel) { onCmbSamplerateChanged(ui->cmbSampleRate->itemText(sel)); });
    connect(ui->cmbAcqType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CWdtDevTest::onCmbAcqTypeChanged);
    connect(ui->cmbDataSave, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CWdtDevTest::onCmbDataSaveChanged);
    connect(ui->btnSyncTimeStart, &QPushButton::clicked, this, &CWdtDevTest::onBtnSyncTimeStart);
    connect(ui->btnSyncTimeStop, &QPushButton::clicked, this, &CWdtDevTest::onBtnSyncTimeStop);
}

CWdtDevTest::~CWdtDevTest()
{
    // The table is a child widget and goes only with the QWidget base, after m_model has been
    // destroyed as a member. Detaching it here keeps it from holding a model that is gone.
    ui->tbChParam->setModel(nullptr);
    delete ui;
}

void CWdtDevTest::OnGeoAcqChanged()
{
    if (!HasTestPrm())
        return;
    m_model->SetGeoAcq(m_geo_acq);
    const std::shared_ptr<CBoard> board = m_geo_acq->GetBoard();
    ui->tbChParam->SetGainCount(static_cast<uint8_t>(board->GetGainStageCnt()));

    QStringList rates;
    // Plain decimal text, the same form in which UpdateParam(false) later looks the record's rate
    // up.
    for (uint32_t rate : m_geo_acq->GetSampleRates())
        rates << QString::number(rate);
    ComboRefill(ui->cmbSampleRate, rates);
    // The item order is the stored value: dsp_notch becomes 0 for 50Hz, 1 for 60Hz and 2 for the
    // last item. Reordering the list would change what existing records mean.
    ComboRefill(ui->cmbDspNotch, {QStringLiteral("50Hz"), QStringLiteral("60Hz"), tr("无")});
    // This list and the next follow the order of AcqType and DataSave, whose values are compared
    // with the selected index.
    ComboRefill(ui->cmbAcqType, {tr("非同步采集"), tr("GPS同步采集")});
    ComboRefill(ui->cmbDataSave, {tr("不保存"), tr("保存测试数据")});
    ComboRefill(ui->cmbClbFreq, CalFreqItems());
}

void CWdtDevTest::UpdateParam(bool save)
{
    if (!HasTestPrm())
        return;
    if (save) {
        const QString rate_text = ui->cmbSampleRate->currentText();
        const int notch = ui->cmbDspNotch->currentIndex();
        const int acq_type = ui->cmbAcqType->currentIndex();
        const int data_save = ui->cmbDataSave->currentIndex();
        const QString start_text = ui->edtStartTime->text();
        const QString stop_text = ui->edtStopTime->text();
        const QString name = ui->edtDataSaveName->text();
        const int freq_sel = ui->cmbClbFreq->currentIndex();
        const float freq = ui->cmbClbFreq->currentText().toFloat();

        m_geo_acq->Lock();
        AcqChPrm *prm = m_geo_acq->GetTestPrm();
        // With nothing selected the index is -1 and the text is empty, which would parse as 0; the
        // test keeps that 0 out of the record.
        if (ui->cmbSampleRate->currentIndex() >= 0)
            prm->sample_rate = rate_text.toUInt(nullptr, 10);
        if (notch >= 0)
            prm->dsp_notch = static_cast<uint8_t>(notch);
        if (acq_type >= 0)
            prm->timed = acq_type != ACQ_FREE ? 1 : 0;
        if (data_save >= 0)
            prm->save = data_save != DATA_NOT_SAVED ? 1 : 0;
        time_t t = 0;
        // The record's time is moved to the shown clock before the call and the result is moved
        // back by the same 28800 s: a held 1000 is compared as 29800 and stored again as 1000.
        // When the call returns false the record's time stays.
        if (TextToTimeKeeping(start_text, time_t(prm->start_time) + TIME_8H_SECS, &t))
            prm->start_time = static_cast<int32_t>(t - TIME_8H_SECS);
        if (TextToTimeKeeping(stop_text, time_t(prm->end_time) + TIME_8H_SECS, &t))
            prm->end_time = static_cast<int32_t>(t - TIME_8H_SECS);
        // A name that would not fit whole keeps the record's: the start refuses it by its field, and
        // the station never writes under a name cut short.
        if (FieldTakesText(prm->file_name, sizeof(prm->file_name), name))
            StoreFieldText(prm->file_name, sizeof(prm->file_name), name);
        if (freq_sel >= 0)
            prm->cal_freq = freq;
        prm->extra_present = 0;
        m_geo_acq->Unlock();
        return;
    }

    // The values are copied out and the lock released before a widget is touched. Selecting a rate
    // can run onCmbSamplerateChanged, which takes the same lock itself.
    m_geo_acq->Lock();
    const AcqChPrm *prm = m_geo_acq->GetTestPrm();
    const uint32_t rate = prm->sample_rate;
    const uint8_t notch = prm->dsp_notch;
    const uint8_t timed = prm->timed;
    const uint8_t data_save = prm->save;
    const time_t start = prm->start_time;
    const time_t stop = prm->end_time;
    const QString name = FieldToText(prm->file_name, sizeof(prm->file_name));
    const float freq = prm->cal_freq;
    m_geo_acq->Unlock();

    ComboSelectText(ui->cmbSampleRate, QString::number(rate));
    ComboSelectIndex(ui->cmbDspNotch, notch);
    ComboSelectIndex(ui->cmbAcqType, timed);
    ComboSelectIndex(ui->cmbDataSave, data_save);
    ui->edtStartTime->setText(TimeToText(TimePlus8h(start)));
    ui->edtStopTime->setText(TimeToText(TimePlus8h(stop)));
    ui->edtDataSaveName->setText(name);
    // Within a relative tolerance: the float record no longer reads as the item's text.
    ComboSelectIndex(ui->cmbClbFreq, AcqCalFreqIndex(freq));
    // Makes the table ask the model for its cells again, as the record behind them may have
    // changed.
    emit m_model->layoutChanged();
}

void CWdtDevTest::UpdateCtrlState()
{
    // Judged from the texts alone, whatever the acquisition type. With a start of 10:00:00, a stop
    // of 10:00:04 is still marked and 10:00:05 is not.
    const time_t start = TextToTime(ui->edtStartTime->text());
    const time_t stop = TextToTime(ui->edtStopTime->text());
    SetWarnStyle(ui->edtStopTime, stop <= start + kMinSpanS);
}

// Returns the first refusal found: the name, then the two time texts, then the distance between
// them. The distance comes last because it means something only for texts that passed as times.
QString CWdtDevTest::CheckFields() const
{
    // The file name goes into the record whatever the acquisition type; the record's own bytes tell
    // a name left as shown from one typed.
    if (HasTestPrm()) {
        // A raw copy of the name bytes, so that the check below runs without the lock.
        char held[ACQ_CH_PRM_NAME_SIZE];
        m_geo_acq->Lock();
        memcpy(held, m_geo_acq->GetTestPrm()->file_name, sizeof held);
        m_geo_acq->Unlock();
        const QString refused =
            PageCheckFields({PageNameField(ui->label_6->text(), ui->edtDataSaveName->text(), held, sizeof held)});
        if (!refused.isEmpty())
            return refused;
    }
    // Unsynchronised acquisition ends the check here, so its times are not judged, although
    // UpdateParam(true) still stores those that parse.
    if (ui->cmbAcqType->currentIndex() != ACQ_GPS_SYNC)
        return QString();
    const QString refused = PageCheckFields({PageTimeField(ui->label_4->text(), ui->edtStartTime->text()),
                                             PageTimeField(ui->label_7->text(), ui->edtStopTime->text())});
    if (!refused.isEmpty())
        return refused;
    // The stop the page marks red: the station would record nothing.
    time_t held_start = 0;
    time_t held_stop = 0;
    if (HasTestPrm()) {
        m_geo_acq->Lock();
        held_start = time_t(m_geo_acq->GetTestPrm()->start_time) + TIME_8H_SECS;
        held_stop = time_t(m_geo_acq->GetTestPrm()->end_time) + TIME_8H_SECS;
        m_geo_acq->Unlock();
    }
    time_t start = 0;
    time_t stop = 0;
    // The same conversion as in UpdateParam(true), given the same held times, so the distance is
    // measured between the times a save would store. Both texts have passed PageTimeField by now.
    TextToTimeKeeping(ui->edtStartTime->text(), held_start, &start);
    TextToTimeKeeping(ui->edtStopTime->text(), held_stop, &stop);
    if (stop <= start + kMinSpanS) {
        return tr("%1必须比%2晚%3秒以上！")
            .arg(PageFieldName(ui->label_7->text()), PageFieldName(ui->label_4->text()))
            .arg(qint64(kMinSpanS));
    }
    return QString();
}

void CWdtDevTest::onCmbSamplerateChanged(const QString &strSamplerate)
{
    if (!HasTestPrm())
        return;
    m_geo_acq->Lock();
    // Only the channel count comes from the record; the rate is the one just selected, which the
    // record does not hold until the next save.
    const uint32_t ch_num = m_geo_acq->GetTestPrm()->ch_num;
    m_geo_acq->Unlock();
    ui->lbDataRate->setText(SizeToText(AcqDataPerHour(ch_num, strSamplerate.toUInt(nullptr, 10))));
}

void CWdtDevTest::onCmbAcqTypeChanged(int sel)
{
    // Index -1, with nothing selected, counts as unsynchronised and disables the four controls.
    const bool on = sel == ACQ_GPS_SYNC;
    ui->edtStartTime->setEnabled(on);
    ui->edtStopTime->setEnabled(on);
    ui->btnSyncTimeStart->setEnabled(on);
    ui->btnSyncTimeStop->setEnabled(on);
}

void CWdtDevTest::onCmbDataSaveChanged(int sel)
{
    ui->edtDataSaveName->setEnabled(sel == DATA_SAVED);
}

// Fills the field only; the record changes with the next UpdateParam(true). Without a record or
// station the text stays as it was.
void CWdtDevTest::onBtnSyncTimeStart()
{
    time_t t = 0;
    if (NextGpsMinute(&t))
        ui->edtStartTime->setText(TimeToText(t));
}

// Uses the same clock as the start button, so pressing both within one GPS minute gives equal
// times, which CheckFields refuses for a synchronised acquisition until the stop is moved on.
void CWdtDevTest::onBtnSyncTimeStop()
{
    time_t t = 0;
    if (NextGpsMinute(&t))
        ui->edtStopTime->setText(TimeToText(t));
}
