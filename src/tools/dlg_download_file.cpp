/*
 * Lists the files of a station's directory and downloads or deletes a batch of them. One job runs
 * at a time: StartJob records it in m_running with the button that began it, and that button then
 * serves to interrupt it. Job callbacks touch no widget; they emit signals whose queued slots run
 * on the GUI thread and mostly set flags. The show timer moves the bar and acts on those flags
 * through ApplyFilesGot, which carries finished files into the tables. A job ends either in
 * onUpdateWhenJobFinsihed or in Interrupt, and both drop m_running before ShowJobEnd restores the
 * controls.
 */
#include "tools/dlg_download_file.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include "core/cmd_catalog.h"
#include "core/file/job_files.h"
#include "core/file/trans_select.h"
#include "core/station/dev_mgr.h"
#include "core/text_forms.h"
#include "platform/plat_clock.h"
#include "ui/ui_modal.h"
#include "ui_dlg_download_file.h"

namespace {

const char kOffline[] = "(offline)";

// Columns of the folder tree besides the name: size, type, date.
constexpr int kLocalColFirstHidden = 1;
constexpr int kLocalColCount = 4;

}  // namespace

// With mode -1 the dialog takes its stations from the program's manager and may list at once. With
// another mode the list comes from SetDevs or SelectDev's caller, and listing is enabled when the
// dialog is shown.
DlgDownloadFile::DlgDownloadFile(int mode, QWidget *parent)
    : QDialog(parent), ui(new Ui::DlgDownloadFile), m_mode(mode)
{
    // Queued signals copy their arguments by registered type; without these two names Qt could not
    // deliver the job signals.
    qRegisterMetaType<CCmd *>("CCmd*");
    qRegisterMetaType<CJob *>("CJob*");
    ui->setupUi(this);
    setWindowTitle(tr("文件传输"));
    setWindowFlags((windowFlags() | Qt::WindowMaximizeButtonHint) & ~Qt::WindowContextHelpButtonHint);

    // The models work on the addresses of m_dev_files and m_batch, so changes to those lists must
    // stand between BeginChange and the matching EndChange call, or the views keep stale rows.
    m_model_dev = new ModelTransFile(&m_dev_files, this);
    m_model_trans = new ModelTransFile(&m_batch, this);
    m_model_local = new QFileSystemModel(this);
    m_timer_show = new QTimer(this);
    m_timer_show->setInterval(DLG_DOWNLOAD_SHOW_MS);

    ui->tableDevDir->setModel(m_model_dev);
    ui->tableDevDir->setColumnHidden(ModelTransFile::COL_DIR, true);
    ui->tableTransFile->setModel(m_model_trans);
    ui->tableTransFile->setColumnHidden(ModelTransFile::COL_TIME, true);
    ui->btnAddTransFile->hide();

    if (m_mode == -1) {
        m_refresh_enabled = true;
        std::vector<CDevPtr> devs;
        CDevMgr::Instance()->GetDevs(devs);
        for (const CDevPtr &dev : devs)
            AddDevItem(dev);
        ui->cmbDevName->setCurrentIndex(m_devs.isEmpty() ? -1 : 0);
    }

    // Today by the program's wall clock.
    const QDate today = QDateTime::fromMSecsSinceEpoch(plat_wall_us() / 1000).date();
    const QString form = QString::fromLatin1(TRANS_DATE_FORMAT);
    ui->edtStartDate->setText(today.addDays(-1).toString(form));
    ui->edtEndDate->setText(today.toString(form));

    // m_dirs runs parallel to the combo box: the item at index i stands for the directory
    // m_dirs[i], so both are filled together.
    for (const TransDirEntry &e : TransDirEntries(m_mode)) {
        ui->cmbGeoMethod->addItem(e.text);
        m_dirs.push_back(e.dir);
    }
    ui->cmbGeoMethod->setCurrentIndex(0);

    const QString cwd = QDir::currentPath();
    m_model_local->setRootPath(cwd);
    ui->treeLocalDir->setModel(m_model_local);
    for (int col = kLocalColFirstHidden; col < kLocalColCount; ++col)
        ui->treeLocalDir->setColumnHidden(col, true);
    // Selecting the working directory gives LocalFolder a target before the operator clicks in the
    // tree.
    ui->treeLocalDir->setCurrentIndex(m_model_local->index(cwd));

    ui->grpDevFiles->setTitle(TransFilesTitle(tr("仪器目录"), m_dev_files));
    ui->grpTransFiles->setTitle(TransFilesTitle(tr("批处理目标"), m_batch));
    ui->grpTransFiles->hide();

    connect(m_timer_show, &QTimer::timeout, this, &DlgDownloadFile::ontimerUpdateShow);
    // The callbacks that emit these signals may run on a job's own thread. A queued connection
    // moves the slots to the GUI thread and lets the callback return without waiting for them.
    connect(this, &DlgDownloadFile::transFilesFinished, this, &DlgDownloadFile::onTransFilesFinished,
            Qt::QueuedConnection);
    connect(this, &DlgDownloadFile::updateCmdInfo, this, &DlgDownloadFile::onUpdateCmdInfo, Qt::QueuedConnection);
    connect(this, &DlgDownloadFile::updateWhenJobFinsihed, this, &DlgDownloadFile::onUpdateWhenJobFinsihed,
            Qt::QueuedConnection);
    connect(ui->treeLocalDir, &QTreeView::expanded, this, &DlgDownloadFile::onLocalTreeExpanded,
            Qt::QueuedConnection);
    connect(m_model_dev, &ModelTransFile::signalCheckChanged, this, &DlgDownloadFile::onFilesChangedDev);
    connect(m_model_trans, &ModelTransFile::signalCheckChanged, this, &DlgDownloadFile::onFilesChangedTrans);
    connect(ui->tableDevDir->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &DlgDownloadFile::onTableHeaderClickedDev);
    connect(ui->tableTransFile->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &DlgDownloadFile::onTableHeaderClickedTrans);
    // Connected after both combo boxes were filled and set, so building the dialog starts no
    // listing; showEvent asks for the first one.
    connect(ui->cmbDevName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DlgDownloadFile::on_cmbDevNameCurrentIndexChanged);
    connect(ui->cmbGeoMethod, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DlgDownloadFile::on_cmbGeoMethodCurrentIndexChanged);
    connect(ui->cbDate, &QCheckBox::stateChanged, this, &DlgDownloadFile::onDateCheckStateChanged);
}

DlgDownloadFile::~DlgDownloadFile()
{
    m_timer_show->stop();
    // No job may call into a dialog that is gone: every job lets go of it, the running one is
    // cleared, and each job goes with its holder here (its send thread stopped) while the
    // dialog still stands, so a cancel reported meanwhile still finds it.
    for (CJob *job : {static_cast<CJob *>(m_job_dir.get()), static_cast<CJob *>(m_job_download.get()),
                      static_cast<CJob *>(m_job_delete.get())}) {
        if (job)
            job->SetItfCmdInfo(nullptr);
    }
    if (m_running)
        m_running->ClearCmds();
    // m_running shares ownership with one of the three holders, so it has to let go first for that
    // job to end with its holder.
    m_running.reset();
    m_job_dir.reset();
    m_job_download.reset();
    m_job_delete.reset();
    delete ui;
}

// --- stations --------------------------------------------------------------------------------

void DlgDownloadFile::AddDevItem(const CDevPtr &dev)
{
    // A null station is skipped in the list and the combo box alike, which keeps their indexes
    // equal; GetCurrDev relies on that.
    if (!dev)
        return;
    QString name = QString::fromStdString(dev->m_name);
    // The mark reflects the state at this moment and is not renewed when the station later comes
    // or goes.
    if (!dev->IsOnline())
        name += QLatin1String(kOffline);
    m_devs.append(dev);
    ui->cmbDevName->addItem(name);
}

// Replaces the stations and selects the one named like curr. The match is by name, so curr may be
// a different object from the one in devs. Without a match the first station is taken, and an
// empty list selects none.
void DlgDownloadFile::SetDevs(const CDevPtr &curr, const QVector<CDevPtr> &devs)
{
    {
        // Clearing and refilling the box changes its index several times, and each change could
        // start a listing.
        const QSignalBlocker block(ui->cmbDevName);
        m_devs.clear();
        ui->cmbDevName->clear();
        for (const CDevPtr &dev : devs)
            AddDevItem(dev);
        int idx = m_devs.isEmpty() ? -1 : 0;
        for (int i = 0; curr && i < m_devs.size(); ++i) {
            if (m_devs[i]->m_name == curr->m_name) {
                idx = i;
                break;
            }
        }
        ui->cmbDevName->setCurrentIndex(idx);
    }
    // Listing stays off until showEvent turns it on again, so stations can be set on a hidden page
    // without traffic.
    m_refresh_enabled = false;
    m_dev_change_ignored = true;
}

// Looks for the same pointer, not the same name. A station outside the list leaves the selection
// alone, and the blocked signal means that selecting starts no listing.
void DlgDownloadFile::SelectDev(const CDevPtr &dev)
{
    if (!dev)
        return;
    const int idx = m_devs.indexOf(dev);
    if (idx >= 0) {
        const QSignalBlocker block(ui->cmbDevName);
        ui->cmbDevName->setCurrentIndex(idx);
    }
}

CDevPtr DlgDownloadFile::GetCurrDev() const
{
    const int idx = ui->cmbDevName->currentIndex();
    return idx >= 0 && idx < m_devs.size() ? m_devs[idx] : nullptr;
}

// --- callbacks ---------------------------------------------------------------------------------

void DlgDownloadFile::OnCmdInfo(const QString &text)
{
    emit updateCmdInfo(text);
}

// exchange returns the old value, so of 50 commands finishing before the slot runs, the first one
// posts a signal and the other 49 find the flag already set.
void DlgDownloadFile::OnCmdFinished(CCmd *cmd, bool ok)
{
    // One signal waits at a time: the slot reads the job, not the command, so a download's chunks
    // need not wake the GUI thread one by one.
    if (!m_finished_posted.exchange(true))
        emit transFilesFinished(cmd, ok);
}

void DlgDownloadFile::OnJobFinished(CJob *job, bool ok)
{
    emit updateWhenJobFinsihed(job, ok);
}

// --- listing and jobs --------------------------------------------------------------------------

void DlgDownloadFile::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_refresh_enabled = true;
    // A job keeps running when the page comes back: a listing now would cut a download short.
    if (m_running)
        m_list_after_job = true;
    else
        Listing();
    // Cleared after the listing, so from now on a station picked by the operator is listed.
    m_dev_change_ignored = false;
}

// Unticking reaches onDateCheckStateChanged with state 0, which returns at once, so the files keep
// their ticks.
void DlgDownloadFile::UncheckDate()
{
    if (ui->cbDate->isChecked())
        ui->cbDate->setChecked(false);
}

// Acts as a toggle: with a job running it interrupts that job and starts nothing new. Otherwise it
// empties the station table and asks the current station for the chosen directory.
void DlgDownloadFile::Listing()
{
    if (!m_refresh_enabled)
        return;
    CUiCursorGuard cursor;
    UncheckDate();
    if (m_running) {
        Interrupt();
        return;
    }
    const CDevPtr dev = GetCurrDev();
    const int dir_idx = ui->cmbGeoMethod->currentIndex();
    if (!dev || dir_idx < 0 || size_t(dir_idx) >= m_dirs.size())
        return;
    // The table is emptied before the online check, so an offline station shows an empty table and
    // not the files of the station before it.
    BeginChange(m_model_dev);
    m_dev_files.clear();
    EndChangeDev();
    if (!dev->IsOnline())
        return;
    m_job_dir = std::make_shared<CJobFilesGetDir>(dev->GetAddr(), QString::fromStdString(dev->m_name),
                                                  m_dirs[size_t(dir_idx)]);
    // The callback target is set before the start, so no early report is lost.
    m_job_dir->SetItfCmdInfo(this);
    StartJob(m_job_dir, ui->btnFlushDevDir);
}

void DlgDownloadFile::SetJobCtrlsEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ui->btnAddTransFile, ui->btnDownLoad, ui->btnFlushDevDir,
                                                       ui->btnRemoteDel, ui->btnStationDel, ui->btnStationDownload,
                                                       ui->btnRemoveTransFile, ui->cmbDevName, ui->cmbGeoMethod,
                                                       ui->cbDate})
        w->setEnabled(on);
}

// Makes job the running one and turns button into its interrupt button. The counters, flags and
// m_running are set before Start, because callbacks may arrive as soon as it is called.
void DlgDownloadFile::StartJob(const std::shared_ptr<CJobFiles> &job, QPushButton *button)
{
    ui->progressBarTrans->setMaximum(job->GetProgressTotal());
    ui->progressBarTrans->setValue(0);
    m_applied = 0;
    m_files_pending = false;
    m_end_pending = false;
    m_running = job;
    m_active = button;
    // The caption is kept so that ShowJobEnd can put it back whichever button began the job.
    m_active_caption = button->text();
    button->setText(tr("中 断"));
    // The button is itself among the controls disabled here, so it is enabled again afterwards; in
    // the other order the job could not be interrupted.
    SetJobCtrlsEnabled(false);
    button->setEnabled(true);
    m_timer_show->start();
    job->Start(false);
}

// Needs a running job: callers test m_running first. The commands are cleared, then the files
// already finished are carried into the tables while m_running and m_active still tell which job
// they came from.
void DlgDownloadFile::Interrupt()
{
    CUiCursorGuard cursor;
    m_running->ClearCmds();
    ApplyFilesGot();
    // A download cut short shows the files it brought whole out of all, never a full bar.
    const bool download = m_running == m_job_download;
    // Both counts are read while the job is still held. A download stopped after 3 whole files of
    // 10 leaves the bar at 3 of 10.
    const int total = m_running->GetFileTotal();
    const int whole = m_running->GetFilesGotCnt();
    m_running.reset();
    // The operator ended it: nothing waits to be listed after it.
    m_list_after_job = false;
    if (download && total > 0) {
        ui->progressBarTrans->setMaximum(total);
        ShowJobEnd(whole);
    } else {
        ShowJobEnd();
    }
}

// A negative done fills the bar, another value is shown as it is. Callers have released m_running
// by now, and m_list_after_job is theirs to handle.
void DlgDownloadFile::ShowJobEnd(int done)
{
    // A range of 0 draws as a busy bar: a job that ended before its total was known is shown full.
    if (ui->progressBarTrans->maximum() <= 0)
        ui->progressBarTrans->setMaximum(1);
    ui->progressBarTrans->setValue(done < 0 ? ui->progressBarTrans->maximum() : done);
    if (m_active) {
        m_active->setText(m_active_caption);
        m_active = nullptr;
    }
    SetJobCtrlsEnabled(true);
    m_timer_show->stop();
    // Returns at once since m_running is empty, so the bar keeps the value set above.
    ontimerUpdateShow();
    ui->tableDevDir->resizeColumnsToContents();
    ui->tableTransFile->resizeColumnsToContents();
}

// Carries over the files the running job has finished since the last call. What happens to them
// depends on the button that began the job, so both m_running and m_active must be set.
void DlgDownloadFile::ApplyFilesGot()
{
    m_files_pending = false;
    if (!m_running || !m_active)
        return;
    const CTransFileList got = m_running->GetFilesGot();
    // The job's list grows as it works and m_applied remembers how much of it was handled, so a
    // call with nothing new leaves the tables untouched.
    if (got.size() <= m_applied)
        return;
    const size_t from = m_applied;
    m_applied = got.size();
    // A listing replaces the whole station table with everything got so far, not just the new
    // part.
    if (m_active == ui->btnFlushDevDir) {
        BeginChange(m_model_dev);
        m_dev_files.assign(got.begin(), got.end());
        EndChangeDev();
        ui->tableDevDir->resizeColumnsToContents();
        return;
    }
    // With 3 files applied earlier and 5 got now, from is 3 and fresh holds the last two.
    CTransFileList fresh(std::next(got.begin(), std::ptrdiff_t(from)), got.end());
    // Deleted files leave the station table as well as the batch. Downloaded ones still exist on
    // the station, so they leave the batch alone.
    if (m_active == ui->btnRemoteDel || m_active == ui->btnStationDel) {
        BeginChange(m_model_dev);
        TransRemoveSame(&m_dev_files, fresh);
        EndChangeDev();
    }
    BeginChange(m_model_trans);
    TransRemoveSame(&m_batch, fresh);
    EndChangeTrans();
}

void DlgDownloadFile::onUpdateCmdInfo(QString info)
{
    ui->labelTransInfo->setText(info);
}

void DlgDownloadFile::onUpdateWhenJobFinsihed(CJob *job, bool succeed)
{
    (void)job;
    (void)succeed;
    // The slot looks at m_running and not at its arguments, so a signal queued before an interrupt
    // finds no job and does nothing.
    if (!m_running)
        return;
    // The signal can arrive before the job counts as finished, or stem from an earlier job while a
    // new one runs. The flag makes the timer ask again at its next tick.
    if (!m_running->IsFinished()) {
        m_end_pending = true;
        return;
    }
    m_end_pending = false;
    // The last files are applied before m_running is released, since ApplyFilesGot does nothing
    // without it.
    ApplyFilesGot();
    ui->progressBarTrans->setMaximum(m_running->GetProgressTotal());
    // A delete whose names were refused in part ends short of its total, and the bar shows so.
    const int done = m_running == m_job_delete ? m_running->GetProgressDone() : -1;
    m_running.reset();
    ShowJobEnd(done);
    // A listing put off by showEvent is made up for here, once the finished job is out of the way;
    // otherwise Listing would interrupt it.
    if (m_list_after_job) {
        m_list_after_job = false;
        Listing();
        m_dev_change_ignored = false;
    }
}

void DlgDownloadFile::onTransFilesFinished(CCmd *cmd, bool succeed)
{
    (void)cmd;
    (void)succeed;
    // Cleared before the job is read, so a command that finishes from here on posts a new signal.
    m_finished_posted = false;
    // The tables follow at the next tick: a listing of thousands of files finishes a command per
    // file, and a refresh per file costs the whole table each time.
    if (m_running)
        m_files_pending = true;
}

void DlgDownloadFile::ontimerUpdateShow()
{
    // With no job the bar keeps what ShowJobEnd set.
    if (!m_running)
        return;
    // The total is read again at each tick because a job may not know it when it starts.
    ui->progressBarTrans->setMaximum(m_running->GetProgressTotal());
    ui->progressBarTrans->setValue(m_running->GetProgressDone());
    if (m_files_pending)
        ApplyFilesGot();
    // This retries an end that came too early; the slot ignores both arguments, so null and false
    // do no harm.
    if (m_end_pending)
        onUpdateWhenJobFinsihed(nullptr, false);
}

void DlgDownloadFile::onLocalTreeExpanded(QModelIndex index)
{
    ui->treeLocalDir->resizeColumnToContents(index.column());
}

// --- the two tables ----------------------------------------------------------------------------

void DlgDownloadFile::BeginChange(ModelTransFile *model)
{
    emit model->layoutAboutToBeChanged();
}

void DlgDownloadFile::EndChangeDev()
{
    ui->grpDevFiles->setTitle(TransFilesTitle(tr("仪器目录"), m_dev_files));
    emit m_model_dev->layoutChanged();
}

void DlgDownloadFile::EndChangeTrans()
{
    ui->grpTransFiles->setTitle(TransFilesTitle(tr("批处理目标"), m_batch));
    emit m_model_trans->layoutChanged();
    // The batch group is visible just while it holds files, so an emptied batch hides it.
    ui->grpTransFiles->setVisible(!m_batch.empty());
}

// A tick changed in the table alters the counts in the title, so an empty change is run to renew
// the title and redraw the rows.
void DlgDownloadFile::onFilesChangedDev()
{
    BeginChange(m_model_dev);
    EndChangeDev();
}

void DlgDownloadFile::onFilesChangedTrans()
{
    BeginChange(m_model_trans);
    EndChangeTrans();
}

void DlgDownloadFile::onTableHeaderClickedDev(int Col)
{
    UncheckDate();
    if (m_dev_files.empty())
        return;
    // The check column's header toggles the ticks, while the columns from COL_NAME to COL_TIME
    // sort. Other columns are ignored.
    if (Col == ModelTransFile::COL_CHECK) {
        TransToggleAll(m_dev_files);
        onFilesChangedDev();
        return;
    }
    if (Col < ModelTransFile::COL_NAME || Col > ModelTransFile::COL_TIME)
        return;
    BeginChange(m_model_dev);
    m_model_dev->SortCol(Col);
    EndChangeDev();
    ui->tableDevDir->reset();
}

void DlgDownloadFile::onTableHeaderClickedTrans(int Col)
{
    if (Col != ModelTransFile::COL_CHECK || m_batch.empty())
        return;
    TransToggleAll(m_batch);
    onFilesChangedTrans();
}

void DlgDownloadFile::onDateCheckStateChanged(int state)
{
    // Unticking the box leaves the files as they are ticked.
    if (state <= 0 || m_dev_files.empty())
        return;
    if (!TransSelectByDate(m_dev_files, ui->edtStartDate->text(), ui->edtEndDate->text())) {
        // A range that cannot be applied takes the tick off again. That calls this slot once more
        // with state 0, which ends at the first test.
        ui->cbDate->setChecked(false);
        return;
    }
    onFilesChangedDev();
}

// --- buttons -----------------------------------------------------------------------------------

void DlgDownloadFile::on_btnFlushDevDir_clicked()
{
    // The button reads "中 断" while its listing runs, whatever the embedding dialog did meanwhile.
    if (m_running && m_active == ui->btnFlushDevDir) {
        // Handled here because Listing returns early while refreshing is off, as it is after
        // SetDevs, and the click would then not stop the job.
        UncheckDate();
        Interrupt();
        return;
    }
    Listing();
}

// An index of -1 means no station. The ignore flag covers one change: it is cleared here whether
// or not it held back a listing.
void DlgDownloadFile::on_cmbDevNameCurrentIndexChanged(int index)
{
    if (index >= 0 && !m_dev_change_ignored)
        Listing();
    m_dev_change_ignored = false;
}

void DlgDownloadFile::on_cmbGeoMethodCurrentIndexChanged(int index)
{
    if (index >= 0)
        Listing();
}

void DlgDownloadFile::on_btnAddTransFile_clicked()
{
    // Adds to what the batch already holds, where BatchFromListing starts from an empty one.
    BeginChange(m_model_trans);
    TransBatchAdd(&m_batch, m_dev_files);
    EndChangeTrans();
    ui->tableTransFile->resizeColumnsToContents();
}

void DlgDownloadFile::on_btnRemoveTransFile_clicked()
{
    BeginChange(m_model_trans);
    TransBatchRemoveSelected(&m_batch);
    EndChangeTrans();
    ui->tableTransFile->resizeColumnsToContents();
}

void DlgDownloadFile::BatchFromListing()
{
    BeginChange(m_model_trans);
    m_batch.clear();
    TransBatchAdd(&m_batch, m_dev_files);
    EndChangeTrans();
    ui->tableTransFile->resizeColumnsToContents();
}

void DlgDownloadFile::on_btnStationDel_clicked()
{
    BatchFromListing();
    Delete(ui->btnStationDel);
}

// While its own download runs, this click is an interrupt: the batch is still rebuilt first, but
// Download empties it again after stopping the job.
void DlgDownloadFile::on_btnStationDownload_clicked()
{
    BatchFromListing();
    Download(ui->btnStationDownload);
}

void DlgDownloadFile::on_btnRemoteDel_clicked()
{
    Delete(ui->btnRemoteDel);
}

void DlgDownloadFile::on_btnDownLoad_clicked()
{
    Download(ui->btnDownLoad);
}

// A click during a job stops it and keeps the rest of the batch, unlike Download. Otherwise the
// batch is copied and deleted from the stations once the operator agrees.
void DlgDownloadFile::Delete(QPushButton *button)
{
    if (m_running) {
        Interrupt();
        return;
    }
    const CTransFileList files = TransToList(m_batch);
    const int n = CJobFiles::CountSelected(files);
    const int answer = UiMessage(this, tr("文件删除后无法恢复，确定删除仪器中的%1个文件？").arg(n), QMessageBox::Warning,
                                 tr("删除提示"), QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    // Taken after the question, so the box is answered with the normal cursor.
    CUiCursorGuard cursor;
    m_job_delete = std::make_shared<CJobFilesDeal>(CMD_CODE_FILE_DELETE, files, QString::fromUtf8(JOB_FILES_NAME_DELETE));
    m_job_delete->SetItfCmdInfo(this);
    StartJob(m_job_delete, button);
}

// A selected file stands for the folder that holds it: /data/a.txt gives /data. With nothing
// selected the result is an empty string.
QString DlgDownloadFile::LocalFolder() const
{
    const QModelIndex idx = ui->treeLocalDir->currentIndex();
    if (!idx.isValid())
        return QString();
    const QFileInfo info(m_model_local->filePath(idx));
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

// During a job the click stops it and drops the whole batch. Otherwise the batch goes to the
// folder selected in the local tree.
void DlgDownloadFile::Download(QPushButton *button)
{
    if (m_running) {
        Interrupt();
        BeginChange(m_model_trans);
        m_batch.clear();
        EndChangeTrans();
        return;
    }
    const QString folder = LocalFolder();
    const CTransFileList files = TransToList(m_batch);
    const bool sub_dir = ui->chkAutoMakeDir->isChecked();
    // Counted with the same folder and sub-folder choice the job gets below, so the question
    // concerns the paths it will write.
    const int existing = CJobFilesDownload::CountLocalExisting(files, folder, sub_dir);
    bool overwrite = false;
    if (existing > 0) {
        QMessageBox box(this);
        box.setIcon(QMessageBox::NoIcon);
        box.setText(tr("本地目录中%1存在%2个重复的文件！").arg(folder).arg(existing));
        box.setInformativeText(tr("是否需要覆盖?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        const int answer = UiExecModal(&box);
        // Yes overwrites and No downloads with overwriting off. Cancel or closing the box ends
        // here, before a job is made.
        if (answer == QMessageBox::Yes)
            overwrite = true;
        else if (answer != QMessageBox::No)
            return;
    }
    CUiCursorGuard cursor;
    m_job_download = std::make_shared<CJobFilesDownload>(folder, files, this);
    // Both options are set before StartJob, which starts the job as its last step.
    m_job_download->SetSubDirPerDev(sub_dir);
    m_job_download->SetOverwrite(overwrite);
    StartJob(m_job_download, button);
}
