#include "methods/sip/wdt_sip_res.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <cstring>

#include "core/config/cfg_data_limit.h"
#include "core/config/cfg_xml.h"
#include "core/file_path.h"
#include "core/meas/geo_meas_sip.h"
#include "core/meas/meas_hold.h"
#include "core/meas/sip_res_save.h"
#include "core/wait_run.h"
#include "core/wait_watch.h"
#include "methods/sip/dlg_data_limit.h"
#include "methods/sip/wdt_res_plot_sip.h"
#include "methods/sip/wdt_sip_res_table.h"
#include "processing/sip_res_view.h"
#include "ui/ui_modal.h"
#include "ui_wdt_sip_res.h"

WdtSipRes::WdtSipRes(QWidget *parent) : QWidget(parent), ui(new Ui::WdtSipRes)
{
    m_limit.SetDefault();
    ui->setupUi(this);
    m_table = ui->wdtResTable;
    m_table->InitModel(&m_limit);
    m_plot = new CWdtResPlotSpaceSip(this);
    m_plot->Init();

    CfgLoadDataLimit(GetCfgCenter(), &m_limit);
    m_dlg_limit = new CDlgDataLimit(&m_limit, this);

    ui->lytAppend->addWidget(m_plot);
    ui->cmbShowType->clear();
    ui->cmbShowType->addItem(tr("数据表格"));
    ui->cmbShowType->addItem(tr("空间视图"));
    m_show_pages = {m_table, m_plot};
    m_stale.assign(m_show_pages.size(), true);
    ui->cmbShowType->setCurrentIndex(0);
    ui->cmbCalType->addItem(tr("多频组合计算"));
    ui->cmbCalType->addItem(tr("单频计算"));
    ui->cmbStackType->addItem(tr("平均法"));
    ui->cmbStackType->addItem(tr("相关加权法"));

    onSwitchShowPage();
    connect(ui->cmbShowType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WdtSipRes::onSwitchShowPage);
    connect(ui->cmbCalType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WdtSipRes::onCmbCalTypeSelChanged);
    connect(ui->cmbStackType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WdtSipRes::onCmbStackTypeSelChanged);
    connect(ui->btnErrSet, &QPushButton::clicked, this, &WdtSipRes::onBtnSetCheckErr);
    UpdatePassRate();
}

WdtSipRes::~WdtSipRes() { delete ui; }

CWdtSipResTable *WdtSipRes::GetResTable() const { return m_table; }

void WdtSipRes::SetGeoMeas(CGeoMeasSip *meas)
{
    CGeoMeasSip *old = m_meas;
    m_meas = meas;
    m_table->SetGeoMeas(meas);
    m_plot->SetGeoMeas(meas);
    if (old != meas) {
        if (old)
            disconnect(old, &CGeoMeas::resultUpdated, this, &WdtSipRes::onResultUpdated);
        if (meas)
            connect(meas, &CGeoMeas::resultUpdated, this, &WdtSipRes::onResultUpdated);
    }
    if (meas) {
        const bool b1 = ui->cmbCalType->blockSignals(true);
        const bool b2 = ui->cmbStackType->blockSignals(true);
        ui->cmbCalType->setCurrentIndex(meas->GetSingleFreq() ? 1 : 0);
        ui->cmbStackType->setCurrentIndex(meas->GetStackType() != SIP_STACK_PLAIN ? 1 : 0);
        ui->cmbCalType->blockSignals(b1);
        ui->cmbStackType->blockSignals(b2);
    }
    onSwitchShowPage();
}

void WdtSipRes::onSwitchShowPage()
{
    const int idx = ui->cmbShowType->currentIndex();
    for (size_t i = 0; i < m_show_pages.size(); ++i)
        m_show_pages[i]->setVisible(int(i) == idx);
    RedrawStale();
}

void WdtSipRes::RedrawStale()
{
    const int idx = ui->cmbShowType->currentIndex();
    if (!isVisible() || idx < 0 || idx >= int(m_show_pages.size()) || !m_stale[size_t(idx)])
        return;
    m_stale[size_t(idx)] = false;
    if (m_show_pages[size_t(idx)] == m_table)
        m_table->onUpdateResList();
    else
        m_plot->onUpdateResPlot();
}

void WdtSipRes::UpdateControlState()
{
    ui->cmbCalType->setEnabled(m_meas && m_meas->GetRunParamSip()->waveform == SIP_WAVE_SPREAD_SPECTRUM);
    m_table->UpdateFreqList();
    m_plot->UpdateSelModel();
}

void WdtSipRes::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    UpdateControlState();
    onUpdateShowResult();
}

void WdtSipRes::onCmbCalTypeSelChanged(int index)
{
    if (m_meas)
        m_meas->SetSingleFreq(index != 0 ? 1 : 0);
    UpdateControlState();
    onUpdateShowResult();
}

void WdtSipRes::onCmbStackTypeSelChanged(int index)
{
    if (!m_meas)
        return;
    m_meas->SetStackType(index != 0 ? SIP_STACK_COHERENCE : SIP_STACK_PLAIN);
    // The recomputation announces itself when a result changed; the display follows in any case.
    m_meas->RecalAllResults();
    onResultUpdated();
}

void WdtSipRes::onResultUpdated()
{
    if (m_redraw_queued)
        return;
    m_redraw_queued = true;
    QMetaObject::invokeMethod(this, "onQueuedRedraw", Qt::QueuedConnection);
}

void WdtSipRes::onQueuedRedraw()
{
    m_redraw_queued = false;
    onUpdateShowResult();
}

void WdtSipRes::onUpdateShowResult()
{
    ++m_redraw_count;
    // A view out of sight (the other view, or the page behind another tab) costs nothing until it
    // is shown: at many stations a redraw of both weighs on every poll pass.
    m_stale.assign(m_show_pages.size(), true);
    RedrawStale();
    UpdatePassRate();
}

void WdtSipRes::UpdatePassRate()
{
    const double rate = m_meas ? SipPassRate(m_meas->GetResult(), m_limit) : 0.0;
    ui->lbPassRate->setText(tr("  合格率：%1%").arg(rate, 0, 'f', 1));
}

namespace {

bool SameLimits(const DataLimit &a, const DataLimit &b)
{
    if (a.Items().size() != b.Items().size())
        return false;
    for (size_t i = 0; i < a.Items().size(); ++i) {
        const DataLimitItem &x = a.Items()[i];
        const DataLimitItem &y = b.Items()[i];
        if (x.min_valid != y.min_valid || x.max_valid != y.max_valid || x.ratio_valid != y.ratio_valid ||
            x.err_valid != y.err_valid || std::memcmp(&x.min_value, &y.min_value, sizeof x.min_value) != 0 ||
            std::memcmp(&x.max_value, &y.max_value, sizeof x.max_value) != 0 ||
            std::memcmp(&x.ratio_value, &y.ratio_value, sizeof x.ratio_value) != 0 ||
            std::memcmp(&x.err_value, &y.err_value, sizeof x.err_value) != 0)
            return false;
    }
    return true;
}

} // namespace

void WdtSipRes::onBtnSetCheckErr()
{
    // "Restore defaults" takes the defaults at once, and a Cancel after it keeps them: the page
    // judges with the limits it holds, and the settings file says what they are.
    const DataLimit before = m_limit;
    if (UiExecModal(m_dlg_limit) != QDialog::Accepted && SameLimits(before, m_limit))
        return;
    UpdatePassRate();
    m_table->onUpdateResList();
    CfgSaveDataLimit(GetCfgCenter(), m_limit);
}

void WdtSipRes::on_btnSaveToFile_clicked() { onSaveResToFile(); }

QString WdtSipRes::NoSrsResultText() const
{
    return tr("结果中没有电场通道（或频点），SRS文件未保存：这样的文件无法再读入。");
}

void WdtSipRes::onSaveResToFile()
{
    if (!m_meas)
        return;
    // Asked before a name, which nothing would be written to.
    if (!m_meas->HasSrsResult()) {
        UiMessage(this, NoSrsResultText(), QMessageBox::Warning, tr("提示"));
        return;
    }
    const SipPrmMeas *prm = m_meas->GetRunParamSip();
    // The name comes from an instrument or a parameter file: only its last component is proposed.
    const QString name = FileNameOf(QString::fromUtf8(prm->file_name, int(strnlen(prm->file_name, sizeof prm->file_name))));
    // No folder chosen yet: the name alone, which the dialog places in its own folder, never the
    // root of the file system.
    const QString proposed = m_last_dir.isEmpty() ? name : m_last_dir + "/" + name;
    const QString path = UiSaveFileName(this, tr("保存SRS文件"), proposed, tr("SRS文件 (*.SRS)"), QStringLiteral("SRS"));
    if (path.isEmpty())
        return;
    m_last_dir = FilePathOf(path);
    // Thousands of blocks over many stations take seconds to write: the window repaints and shows
    // the wait meanwhile, and no new block changes the result under the writing thread.
    SipSaveOutcome out = SIP_SAVE_OPEN_FAILED;
    {
        const CWaitStep step(tr("保存文件"));
        const CMeasResultHold hold(m_meas);
        CGeoMeasSip *meas = m_meas;
        const std::string target = QFile::encodeName(path).toStdString();
        wait_watched_run([meas, &target, &out] {
            out = SipSaveResToPath(meas, target);
            return out == SIP_SAVE_OK;
        });
    }
    if (out == SIP_SAVE_OK)
        UiMessage(this, tr("文件保存成功！"), QMessageBox::Information, tr("提示"));
    else if (out == SIP_SAVE_NO_RESULT)
        UiMessage(this, NoSrsResultText(), QMessageBox::Warning, tr("提示"));
    else if (out == SIP_SAVE_WRITE_FAILED)
        UiMessage(this, tr("文件%1写入失败！").arg(path), QMessageBox::Warning, tr("提示"));
    else
        UiMessage(this, tr("文件%1打开失败！").arg(path), QMessageBox::Warning, tr("提示"));
}
