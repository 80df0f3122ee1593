#include "views/wdt_comm_res.h"

#include "ui_wdt_comm_res.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>
#include <QSignalBlocker>

#include "core/acq/acq_run.h"
#include "core/cmd_catalog.h"
#include "core/file_path.h"
#include "core/meas/geo_meas.h"
#include "core/meas/model_comm_res.h"
#include "core/press.h"
#include "core/station/dev.h"
#include "core/wait_watch.h"
#include "foundation/clog.h"
#include "ui/ui_cursor.h"
#include "ui/ui_modal.h"

namespace {

// The self-potential start of a calibration: at once (start time 0), with the calibration byte.
constexpr int32_t kCalStartTime = 0;
constexpr uint8_t kCalFlag = 1;

const char *const kSaveBaseName = "sp101";

bool CanCalibrate(const CGeoAcq *acq)
{
    const CDevPtr dev = acq != nullptr ? acq->GetDev() : nullptr;
    return dev != nullptr && dev->IsTaskIdle() && dev->IsOnline();
}

}  // namespace

CWdtCommRes::CWdtCommRes(QWidget *parent) : QWidget(parent), ui(new Ui::CWdtCommRes), m_model(new CModelCommRes(this))
{
    ui->setupUi(this);
    ui->tbCommRes->setModel(m_model);
    // A measurement has a few dozen channels at most: every refresh may fit the columns to their texts.
    ui->tbCommRes->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->btnCalibrateCh, &QPushButton::clicked, this, &CWdtCommRes::onBtnCalibrateCh);
    connect(ui->btnSaveToFile, &QPushButton::clicked, this, &CWdtCommRes::onBtnSaveToFile);
    connect(ui->cmbStations, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CWdtCommRes::onCmbStationSel);
}

CWdtCommRes::~CWdtCommRes()
{
    delete ui;
}

CGeoMeas *CWdtCommRes::GetGeoMeas() const
{
    return m_geo_meas;
}

void CWdtCommRes::SetGeoMeas(CGeoMeas *meas)
{
    CGeoMeas *prev = m_geo_meas;
    m_geo_meas = meas;
    QVector<CGeoAcqPtr> list;
    if (meas != nullptr)
        meas->GetGeoAcqs(list);
    m_model->SetGeoMeas(meas);
    m_model->SetGeoAcqs(list);
    if (meas != prev) {
        if (prev != nullptr)
            disconnect(prev, &CGeoMeas::commResUpdated, this, &CWdtCommRes::onUpdateShow);
        if (meas != nullptr)
            connect(meas, &CGeoMeas::commResUpdated, this, &CWdtCommRes::onUpdateShow);
    }
    RefillStations();
    onUpdateShow();
}

void CWdtCommRes::RefillStations()
{
    const int noted = ui->cmbStations->currentIndex();
    const int n = m_geo_meas != nullptr ? m_geo_meas->GetGeoAcqCnt() : 0;
    QSignalBlocker block(ui->cmbStations);
    ui->cmbStations->clear();
    for (int i = 0; i < n; ++i) {
        const CGeoAcqPtr acq = m_geo_meas->GetGeoAcq(i);
        const CDevPtr dev = acq ? acq->GetDev() : nullptr;
        ui->cmbStations->addItem(tr("%1").arg(dev != nullptr ? QString::fromStdString(dev->m_name) : QString()));
    }
    const int sel = noted < 0 || noted >= n ? 0 : noted;
    ui->cmbStations->setCurrentIndex(sel);
    block.unblock();
    onCmbStationSel(sel);
}

void CWdtCommRes::onUpdateShow()
{
    emit m_model->layoutChanged();
}

void CWdtCommRes::showEvent(QShowEvent *event)
{
    if (event->type() == QEvent::Show)
        SetGeoMeas(m_geo_meas);
    QWidget::showEvent(event);
}

void CWdtCommRes::onCmbStationSel(int sel)
{
    const bool any = m_geo_meas != nullptr && m_geo_meas->GetGeoAcqCnt() > 0;
    ui->btnCalibrateCh->setEnabled(any && sel >= 0 && CanCalibrate(m_geo_meas->GetGeoAcq(sel).get()));
}

void CWdtCommRes::onBtnCalibrateCh()
{
    // A click queued while the last calibration's start waited.
    if (m_press.IsBusy())
        return;
    CUiPress press(m_press, {ui->btnCalibrateCh});
    const int sel = ui->cmbStations->currentIndex();
    const CGeoAcqPtr acq = m_geo_meas != nullptr && sel >= 0 ? m_geo_meas->GetGeoAcq(sel) : nullptr;
    // Checked again: the station may have gone offline or started a task since it was chosen.
    if (!CanCalibrate(acq.get()))
        return;
    QMessageBox ask(QMessageBox::Warning, tr("警告"), tr("本次测量会覆盖仪器中的校准文件！是否需要继续校准？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    // Overwriting the instrument's calibration takes a deliberate Yes: Enter, Escape and closing the
    // box all leave it alone.
    ask.setDefaultButton(QMessageBox::No);
    ask.setEscapeButton(QMessageBox::No);
    if (UiExecModal(&ask) != QMessageBox::Yes)
        return;

    const QString step = tr("启动通道校准");
    const CDevPtr dev = acq->GetDev();
    AcqRunReport report;
    bool fetched = false;
    {
        CUiCursorGuard cursor;
        CWaitStep wait(step, {QString::fromStdString(dev->m_name)});
        // From the ask to the answer of the start, one press: the periodic poll stays out of its
        // way, and a cancel in the fetch holds for the start.
        const CPress acq_press;
        acq->ClearDevCmds();
        AcqCommPrm prm = acq->GetCommPrm();
        prm.sp_start_time = kCalStartTime;
        prm.sp_flag_g = kCalFlag;
        acq->SetCommPrm(prm);
        // What the station holds of the kind (and the blocks of its other objects' runs) is fetched
        // first, for whichever run made it: a station that did not give it up would lose it to the
        // calibration, so the start is not sent then.
        const uint16_t held = AcqFetchHeld(*acq, ACQ_COMM_VOLT);
        if (held != 0) {
            CLOG_WARN("channel calibration of %s not sent: fetching what it holds ended with %u", dev->m_name.c_str(),
                      unsigned(held));
            report.code = held;
            report.fails.push_back({dev, held, AcqFail::NotSent});
        } else {
            fetched = true;
            // The station's own task state follows through the result poll: the press waits for
            // the answer to the start only.
            report = AcqRun(
                {dev}, [&acq](const CDevPtr &, CCmdPtr *queued) { return acq->StartSelfPotential(false, queued); },
                ACQ_WANT_BUSY, AcqRunOpts::Start(ACQ_RUN_POLL_MS, 0));
        }
    }
    // The dc and ac values shown until now are the old calibration's: empty until the station is
    // seen to give the new one's. A calibration the station did not take started nothing: the page
    // keeps what the run before left, and what the station may calibrate unseen is nobody's.
    if (!report.acked.empty())
        m_geo_meas->TakeCommKind(*acq, ACQ_COMM_VOLT, false);
    else if (!report.Unanswered().empty())
        acq->OnStartUnanswered(CMD_CODE_ACQ_START_SELF_POTENTIAL);
    onUpdateShow();
    if (fetched)
        acq->SetRetPoll(true);
    // Told once, naming the station, as every other start that did not begin is.
    if (!report.Ok())
        UiMessage(this, CAcqRun::FailText(step, report), QMessageBox::Warning, tr("提示"));
}

void CWdtCommRes::onBtnSaveToFile()
{
    if (m_geo_meas == nullptr)
        return;
    const QString proposed = QDir::currentPath() + QStringLiteral("/") + tr("%1.txt").arg(QLatin1String(kSaveBaseName));
    const QString name = UiSaveFileName(this, tr("保存自电数据"), proposed, tr("自电文件 (*.txt)"), QStringLiteral("txt"));
    if (name.isEmpty())
        return;
    if (!SaveFileAt(name, [this](FILE *f) {
            m_geo_meas->SaveCommResFile(f);
            return true;
        })) {
        UiMessage(this, tr("文件%1写入失败！").arg(name), QMessageBox::Warning, tr("提示"));
        return;
    }
    UiMessage(this, tr("文件保存成功！"), QMessageBox::Information, tr("提示"));
}
