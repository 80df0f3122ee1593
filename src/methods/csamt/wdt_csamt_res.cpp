#include "methods/csamt/wdt_csamt_res.h"

#include "ui_wdt_csamt_res.h"

#include <vector>

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QShowEvent>
#include <QSignalBlocker>

#include "core/file_path.h"
#include "core/meas/geo_meas_csamt.h"
#include "core/meas/meas_hold.h"
#include "core/text_forms.h"
#include "core/wait_run.h"
#include "core/wait_watch.h"
#include "methods/csamt/wdt_csamt_show_freq.h"
#include "methods/csamt/wdt_csamt_show_space.h"
#include "processing/csamt_prm.h"
#include "processing/csamt_show.h"
#include "ui/ui_modal.h"
#include "ui/ui_press.h"
#include "views/model_res.h"

namespace {

enum : int { kTimerMs = 1000 };

} // namespace

WdtCsamtRes::WdtCsamtRes(CGeoMeas *meas, QWidget *parent)
    : QWidget(parent), ui(new Ui::WdtCsamtRes), m_geo_meas(meas), m_timer(this)
{
    ui->setupUi(this);

    m_model_res = new ModelRes(this);
    m_model_res->SetGeoMeas(meas);
    m_model_res->SetDisplayItems(ModelRes::CsamtDisplayItems());
    ui->tbResult->setModel(m_model_res);
    connect(ui->cmbFreq, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WdtCsamtRes::onUpdateResList);

    m_show_freq = new CWdtCsamtShowFreq(meas, this);
    m_show_freq->setObjectName(QStringLiteral("wdtShowFreq"));
    ui->splitter->addWidget(m_show_freq);
    m_show_space = new CWdtCsamtShowSpace(meas, this);
    m_show_space->setObjectName(QStringLiteral("wdtShowSpace"));
    ui->splitter->addWidget(m_show_space);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 3);

    ui->cmbShowType->addItem(tr("数据表格"));
    ui->cmbShowType->addItem(tr("频域视图"));
    ui->cmbShowType->addItem(tr("空间视图"));
    m_pages = {ui->grbShowTable, m_show_freq, m_show_space};
    ui->cmbShowType->setCurrentIndex(PAGE_FREQ);
    onSwitchShowPage();

    m_timer.start(kTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &WdtCsamtRes::onTimer1S);
    if (meas != nullptr) {
        connect(meas, &CGeoMeas::resultUpdated, this, &WdtCsamtRes::onResultUpdated);
        connect(meas, &CGeoMeas::resAllCalOk, this, &WdtCsamtRes::onSaveResToFile);
    }
    connect(ui->cmbShowType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WdtCsamtRes::onSwitchShowPage);
}

WdtCsamtRes::~WdtCsamtRes()
{
    m_timer.stop();
    delete ui;
}

CGeoMeasCsamt *WdtCsamtRes::MeasCsamt() const
{
    return qobject_cast<CGeoMeasCsamt *>(m_geo_meas);
}

void WdtCsamtRes::UpdateFreqCombo()
{
    const int remembered = ui->cmbFreq->currentIndex();
    m_cmbFreqVt.clear();
    const QSignalBlocker block(ui->cmbFreq);
    ui->cmbFreq->clear();
    if (CGeoMeasCsamt *csamt = MeasCsamt()) {
        std::vector<CsamtHarmEntry> harms;
        CsamtListValidHarms(*csamt->GetParamMeasApplied(), &harms);
        for (const CsamtHarmEntry &h : harms) {
            m_cmbFreqVt.append(qMakePair(h.idx_freq, h.idx_harm));
            ui->cmbFreq->addItem(QString::fromStdString(CsamtFreqBoxText(h)));
        }
    }
    // A list that became shorter than the remembered entry starts again from its first.
    if (ui->cmbFreq->count() > 0)
        ui->cmbFreq->setCurrentIndex(remembered >= 0 && remembered < ui->cmbFreq->count() ? remembered : 0);
}

void WdtCsamtRes::onUpdateResList()
{
    const int idx = ui->cmbFreq->currentIndex();
    if (idx >= 0 && idx < m_cmbFreqVt.size()) {
        m_model_res->SetFreqIndex(m_cmbFreqVt[idx].first);
        m_model_res->SetHarmIndex(m_cmbFreqVt[idx].second);
    }
    // Without a pair the table keeps the point it showed; rows beyond the result show nothing.
    emit m_model_res->layoutChanged();
    SizeTableColumns();
    m_stale &= ~(1u << PAGE_TABLE);
}

void WdtCsamtRes::SizeTableColumns()
{
    ui->tbResult->resizeColumnsToContents();
    m_sized_rows = m_model_res->rowCount();
}

void WdtCsamtRes::onSwitchShowPage()
{
    const int current = ui->cmbShowType->currentIndex();
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(i == current);
    RedrawStale();
}

void WdtCsamtRes::ResetShow()
{
    if (CGeoMeasCsamt *csamt = MeasCsamt())
        ui->lbTotalTime->setText(SecsToText(CsamtPubGetTotalSecs(&csamt->GetParamMeasApplied()->freq_table)));
    UpdateFreqCombo();
    m_show_space->UpdateFreqSelList();
    m_show_freq->ResetPositions();
}

void WdtCsamtRes::onResetShow()
{
    ResetShow();
}

void WdtCsamtRes::showEvent(QShowEvent *event)
{
    if (event->type() == QEvent::Show) {
        ResetShow();
        // Else the form's placeholder stands for up to a second beside a finished survey's total.
        UpdateLeftTime();
        onUpdateResList();
        onUpdateShowResult();
    }
    QWidget::showEvent(event);
}

void WdtCsamtRes::onResultUpdated()
{
    // Drawn at the next tick: every station that reported meanwhile costs one redraw together.
    m_stale = (1u << PAGE_NUM) - 1;
}

void WdtCsamtRes::onUpdateShowResult()
{
    m_stale = (1u << PAGE_NUM) - 1;
    RedrawStale();
}

void WdtCsamtRes::RedrawStale()
{
    const int current = ui->cmbShowType->currentIndex();
    // A page out of sight keeps its mark and is drawn when it is shown.
    if (!isVisible() || current < 0 || current >= PAGE_NUM || !(m_stale & (1u << current)))
        return;
    ++m_redraw_count;
    m_stale &= ~(1u << current);
    if (current == PAGE_TABLE) {
        emit m_model_res->layoutChanged();
        // New rows may need wider columns; the values of later updates fit the same ones.
        if (m_model_res->rowCount() != m_sized_rows)
            SizeTableColumns();
        return;
    }
    (current == PAGE_FREQ ? static_cast<CWdtResPlot *>(m_show_freq) : m_show_space)->UpdateResPlotPaced();
}

void WdtCsamtRes::UpdateLeftTime()
{
    int64_t left = 0;
    if (CGeoMeasCsamt *csamt = MeasCsamt()) {
        const CsamtPrmMeas *prm = csamt->GetParamMeasApplied();
        left = CsamtPubGetLeftSecs(&prm->freq_table, csamt->HasBusyDev(), int64_t(csamt->GetMaxGpsTime()),
                                   int64_t(prm->start_time));
    }
    ui->lbLeftTime->setText(SecsToText(left > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(left)));
}

void WdtCsamtRes::onTimer1S()
{
    UpdateLeftTime();
    if (m_press != nullptr && m_press->IsBusy())
        return;
    // The poll first: a redraw never holds back the fetching it waits for.
    if (m_geo_meas != nullptr)
        m_geo_meas->PollResults(false);
    RedrawStale();
}

void WdtCsamtRes::on_btnSaveToFile_clicked()
{
    onSaveResToFile();
}

void WdtCsamtRes::onSaveResToFile()
{
    CGeoMeasCsamt *csamt = MeasCsamt();
    if (csamt == nullptr || m_saving)
        return;
    m_saving = true;
    // file_name comes from the stations: only its last component is proposed, inside the working folder.
    const QString file = FileNameOf(QString::fromUtf8(csamt->GetParamMeasApplied()->file_name));
    const QString proposed = QDir::currentPath() + QStringLiteral("/") + file;
    const QString name = UiSaveFileName(this, tr("保存CRS文件"), proposed, tr("CRS文件 (*.CRS)"), QStringLiteral("CRS"));
    m_saving = false;
    if (name.isEmpty())
        return;
    bool opened = false;
    bool saved = false;
    {
        // Many stations' points are written on a thread of their own; no new block changes them
        // meanwhile.
        const CWaitStep step(tr("保存文件"));
        const CMeasResultHold hold(csamt);
        saved = wait_watched_run([csamt, &name, &opened] {
            return SaveFileAt(name, [csamt, &opened](FILE *f) {
                opened = true;
                return csamt->SaveResToFile(f);
            });
        });
    }
    if (!opened) {
        UiMessage(this, tr("文件%1打开失败！").arg(name), QMessageBox::Warning, tr("提示"));
        return;
    }
    // The results stay in the measurement for another save.
    if (!saved) {
        UiMessage(this, tr("文件%1写入失败！").arg(name), QMessageBox::Warning, tr("提示"));
        return;
    }
    UiMessage(this, tr("文件保存成功！"), QMessageBox::Information, tr("提示"));
}
