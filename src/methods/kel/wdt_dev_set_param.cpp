/*
 * Carries a station's test settings between the widgets and the record reached through m_geo_acq.
 * Binding an object refills the combo boxes and hands the object to the table model; UpdateParam
 * then copies in the direction asked for, and CheckFields judges the typed name against the
 * record's bytes. The record's fields are touched only between Lock and Unlock, and the widgets
 * outside that span, with locals carrying the values across. The combo boxes need their items
 * before a load, which selects among them.
 */
#include "methods/kel/wdt_dev_set_param.h"

#include "ui_wdt_dev_set_param.h"

#include <algorithm>
#include <cstring>

#include "core/acq/acq_page_calc.h"
#include "core/acq/page_check.h"
#include "core/station/acq_ch_prm.h"
#include "core/station/board.h"
#include "core/text_forms.h"
#include "ui/ui_util.h"
#include "views/model_ch_param.h"

CWdtDevSetParam::CWdtDevSetParam(QWidget *parent)
    : CWdtGeo(parent), ui(new Ui::CWdtDevSetParam), m_model(new CModelChParam)
{
    ui->setupUi(this);
    // The order is the channel order: box i stands for channel i of the record, so cb1 is channel
    // 0.
    m_save_ch = {ui->cb1, ui->cb2, ui->cb3, ui->cb4, ui->cb5, ui->cb6};
    ui->tbChParam_ali->setModel(m_model.get());
    // With nothing selected the index is -1, itemText gives an empty text, and the slot works with
    // a rate of 0.
    connect(ui->cmbSampleRate_ali, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int sel) { onCmbSamplerateChanged(ui->cmbSampleRate_ali->itemText(sel)); });
}

CWdtDevSetParam::~CWdtDevSetParam()
{
    // m_model goes with the members, before the QWidget base destructor deletes the table view, so
    // the view lets go of the model first.
    ui->tbChParam_ali->setModel(nullptr);
    delete ui;
}

AcqChPrm *CWdtDevSetParam::GetChPrm() const
{
    return m_geo_acq ? m_geo_acq->GetTestPrm() : nullptr;
}

void CWdtDevSetParam::OnGeoAcqChanged()
{
    if (!HasTestPrm())
        return;
    m_model->SetGeoAcq(m_geo_acq);
    ui->tbChParam_ali->SetGainCount(static_cast<uint8_t>(m_geo_acq->GetBoard()->GetGainStageCnt()));

    // The item's index is the value stored in dsp_notch: 50Hz is 0, 60Hz is 1 and the last item is
    // 2. Reordering the items would change what saved records mean.
    ComboRefill(ui->cmbDspNotch_ali, {QStringLiteral("50Hz"), QStringLiteral("60Hz"), tr("无")});
    ComboRefill(ui->cmbClbFreq_ali, CalFreqItems());
    QStringList rates;
    for (uint32_t rate : m_geo_acq->GetSampleRates())
        rates << QString::number(rate);
    ComboRefill(ui->cmbSampleRate_ali, rates);
}

void CWdtDevSetParam::UpdateParam(bool save)
{
    if (!HasTestPrm())
        return;
    if (save) {
        // The index is tested separately because an empty box would otherwise read as a rate of 0
        // and overwrite the record's.
        const bool has_rate = ui->cmbSampleRate_ali->currentIndex() >= 0;
        const uint32_t rate = ui->cmbSampleRate_ali->currentText().toUInt(nullptr, 10);
        const int notch = ui->cmbDspNotch_ali->currentIndex();
        const QString name = ui->edtDataSaveName_ali->text();
        std::array<bool, SAVE_CH_BOX_NUM> saved{};
        for (size_t i = 0; i < saved.size(); ++i)
            saved[i] = m_save_ch[i]->isChecked();
        const QString start_text = ui->edtStartTime->text();
        const bool has_freq = ui->cmbClbFreq_ali->currentIndex() >= 0;
        const float freq = ui->cmbClbFreq_ali->currentText().toFloat();

        m_geo_acq->Lock();
        AcqChPrm *prm = m_geo_acq->GetTestPrm();
        if (has_rate)
            prm->sample_rate = rate;
        if (notch >= 0)
            prm->dsp_notch = static_cast<uint8_t>(notch);
        prm->timed = 0;
        prm->save = 1;
        // A name that would not fit whole keeps the record's: the start refuses it by its field, and
        // the station never writes under a name cut short.
        if (FieldTakesText(prm->file_name, sizeof(prm->file_name), name))
            StoreFieldText(prm->file_name, sizeof(prm->file_name), name);
        // The smaller of the two counts bounds the loop: 4 channels write 4 flags, while 9
        // channels write 6 and leave the flags of channels 6 to 8 as they were.
        const uint8_t boxes = static_cast<uint8_t>(std::min<size_t>(prm->ch_num, saved.size()));
        for (uint8_t ch = 0; ch < boxes; ++ch)
            AcqChPrmSetExtra(prm, ch, saved[ch] ? 1 : 0);
        // The record's seconds go onto the shown clock for the call and the result comes back by
        // the same 8 hours. The cast comes before the addition so that the sum is made in time_t,
        // not in 32 bits.
        time_t start = 0;
        if (TextToTimeKeeping(start_text, time_t(prm->start_time) + TIME_8H_SECS, &start))
            prm->start_time = static_cast<int32_t>(start - TIME_8H_SECS);
        if (has_freq)
            prm->cal_freq = freq;
        prm->extra_present = 1;
        m_geo_acq->Unlock();
        return;
    }

    // The values are copied out and the lock released before a widget is set, because a change of
    // the sample-rate box can reach onCmbSamplerateChanged, which takes the same lock.
    m_geo_acq->Lock();
    const AcqChPrm *prm = m_geo_acq->GetTestPrm();
    const uint32_t rate = prm->sample_rate;
    const uint8_t notch = prm->dsp_notch;
    const QString name = FieldToText(prm->file_name, sizeof(prm->file_name));
    const float freq = prm->cal_freq;
    const time_t start = prm->start_time;
    std::array<bool, SAVE_CH_BOX_NUM> saved{};
    const uint8_t boxes = static_cast<uint8_t>(std::min<size_t>(prm->ch_num, saved.size()));
    for (uint8_t ch = 0; ch < boxes; ++ch)
        saved[ch] = AcqChPrmGetExtra(prm, ch) != 0;
    m_geo_acq->Unlock();

    ComboSelectText(ui->cmbSampleRate_ali, QString::number(rate));
    ComboSelectIndex(ui->cmbDspNotch_ali, notch);
    ui->edtDataSaveName_ali->setText(name);
    // Within a relative tolerance: the float record no longer reads as the item's text.
    ComboSelectIndex(ui->cmbClbFreq_ali, AcqCalFreqIndex(freq));
    ui->edtStartTime->setText(TimeToText(TimePlus8h(start)));
    // Boxes beyond the channel count are left as they are; a save passes over them too.
    for (uint8_t ch = 0; ch < boxes; ++ch)
        m_save_ch[ch]->setChecked(saved[ch]);
    // Makes the table view read the channel rows again, since the record may have changed behind
    // the model.
    emit m_model->layoutChanged();
}

void CWdtDevSetParam::UpdateCtrlState()
{
}

QString CWdtDevSetParam::CheckFields() const
{
    QVector<PageField> fields;
    // The record's own bytes tell a name left as shown from one typed.
    if (HasTestPrm()) {
        // A copy taken under the lock lets the check run after Unlock. The copy takes the full
        // array, so file_name must hold at least ACQ_CH_PRM_NAME_SIZE bytes.
        char held[ACQ_CH_PRM_NAME_SIZE];
        m_geo_acq->Lock();
        memcpy(held, m_geo_acq->GetTestPrm()->file_name, sizeof held);
        m_geo_acq->Unlock();
        fields.append(PageNameField(ui->label_4->text(), ui->edtDataSaveName_ali->text(), held, sizeof held));
    }
    fields.append(PageTimeField(ui->lbStartTime->text(), ui->edtStartTime->text()));
    return PageCheckFields(fields);
}

void CWdtDevSetParam::onCmbSamplerateChanged(const QString &strSamplerate)
{
    if (!HasTestPrm())
        return;
    m_geo_acq->Lock();
    const uint32_t ch_num = m_geo_acq->GetTestPrm()->ch_num;
    m_geo_acq->Unlock();
    ui->lbDataRate_2->setText(SizeToText(AcqDataPerHour(ch_num, strSamplerate.toUInt(nullptr, 10))));
}

void CWdtDevSetParam::on_btnTimeSync_clicked()
{
    time_t t = 0;
    // When no GPS minute can be had, the field keeps its text.
    if (NextGpsMinute(&t))
        ui->edtStartTime->setText(TimeToText(t));
}
