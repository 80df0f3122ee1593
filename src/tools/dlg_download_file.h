// The file transfer dialog (title "文件传输"): lists one directory of one station, lets the operator
// tick files by hand or by date, and downloads the ticked files into a local folder or deletes them
// on the station, one file job (core/file/job_files.h) at a time, with its progress and messages.
// Mode -1 is the stand-alone dialog over the stations in use; any other mode is the method of a
// dialog that embeds it as a page and hands it its stations (SetDevs, SelectDev).
//
// GUI thread only. The jobs report on their own threads through the CItfCmdInfo callbacks, which
// only emit queued signals; the lists, the tables and the widgets change in the slots. A job's
// records are the batch list's own, so a tick in the batch table reaches a running download (the
// flag is atomic).
#ifndef VEXA_TOOLS_DLG_DOWNLOAD_FILE_H
#define VEXA_TOOLS_DLG_DOWNLOAD_FILE_H

#include <atomic>
#include <memory>
#include <vector>

#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QVector>

#include "core/cmd.h"
#include "core/file/model_trans_file.h"
#include "core/job.h"
#include "core/station/dev.h"
#include "ui/ui_cursor.h"

class CJobFiles;
class CJobFilesDeal;
class CJobFilesDownload;
class CJobFilesGetDir;
class QFileSystemModel;
class QPushButton;
class QTimer;

namespace Ui {
class DlgDownloadFile;
}

// The callbacks' arguments cross threads in queued signals.
Q_DECLARE_METATYPE(CCmd *)
Q_DECLARE_METATYPE(CJob *)

enum : int {
    DLG_DOWNLOAD_SHOW_MS = 50,  // progress, and the tables following a running job
};

class DlgDownloadFile : public QDialog, public CItfCmdInfo, public CUiCursor {
    Q_OBJECT
public:
    // Mode -1 takes the stations in use now and lists when shown; other modes wait for SetDevs.
    DlgDownloadFile(int mode, QWidget *parent = nullptr);
    // Detaches itself from every job and interrupts the running one first: no callback comes after.
    ~DlgDownloadFile() override;

    int GetMode() const { return m_mode; }
    // Refills the station combo from devs (an offline station's name followed by "(offline)"),
    // makes curr current (by name; the first when none matches) and lists nothing until the page
    // is next shown.
    void SetDevs(const CDevPtr &curr, const QVector<CDevPtr> &devs);
    // Makes dev current when the combo holds it.
    void SelectDev(const CDevPtr &dev);
    // The station the combo shows, from the dialog's own list; null when it is empty.
    CDevPtr GetCurrDev() const;
    // Whether a listing, download or delete runs.
    bool IsJobRunning() const { return m_running != nullptr; }

    // CItfCmdInfo, on job threads: each only emits its queued signal.
    void OnCmdInfo(const QString &text) override;
    void OnCmdFinished(CCmd *cmd, bool ok) override;
    void OnJobFinished(CJob *job, bool ok) override;

signals:
    void updateCmdInfo(QString info);
    void transFilesFinished(CCmd *cmd, bool succeed);
    void updateWhenJobFinsihed(CJob *job, bool succeed);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onUpdateCmdInfo(QString info);
    void onUpdateWhenJobFinsihed(CJob *job, bool succeed);
    void onTransFilesFinished(CCmd *cmd, bool succeed);
    void ontimerUpdateShow();
    void onLocalTreeExpanded(QModelIndex index);
    void onFilesChangedDev();
    void onFilesChangedTrans();
    void onTableHeaderClickedDev(int Col);
    void onTableHeaderClickedTrans(int Col);
    void on_btnFlushDevDir_clicked();
    void on_btnAddTransFile_clicked();
    void on_btnRemoveTransFile_clicked();
    void on_btnRemoteDel_clicked();
    void on_btnDownLoad_clicked();
    void on_cmbDevNameCurrentIndexChanged(int index);
    void on_cmbGeoMethodCurrentIndexChanged(int index);
    void on_btnStationDel_clicked();
    void on_btnStationDownload_clicked();
    void onDateCheckStateChanged(int state);

private:
    void AddDevItem(const CDevPtr &dev);
    void Listing();
    void StartJob(const std::shared_ptr<CJobFiles> &job, QPushButton *button);
    void Interrupt();
    // The bar at done of its range, or full when done is below 0.
    void ShowJobEnd(int done = -1);
    void SetJobCtrlsEnabled(bool on);
    // The running job's files got since the last call, applied to the lists as its button asks.
    void ApplyFilesGot();
    // Empties the batch list and fills it with copies of the ticked files of the listing.
    void BatchFromListing();
    void Delete(QPushButton *button);
    void Download(QPushButton *button);
    QString LocalFolder() const;
    // Around a change of a list's records: the views hear of it as a layout change.
    void BeginChange(ModelTransFile *model);
    void EndChangeDev();
    void EndChangeTrans();
    void UncheckDate();

    Ui::DlgDownloadFile *ui;
    const int m_mode;
    std::vector<QString> m_dirs;
    // The stations behind the combo's entries, in the same order.
    QVector<CDevPtr> m_devs;
    CTransFileVector m_dev_files;
    CTransFileVector m_batch;
    size_t m_applied = 0;
    std::shared_ptr<CJobFilesDownload> m_job_download;
    std::shared_ptr<CJobFilesDeal> m_job_delete;
    std::shared_ptr<CJobFilesGetDir> m_job_dir;
    std::shared_ptr<CJobFiles> m_running;
    QPushButton *m_active = nullptr;
    QString m_active_caption;
    ModelTransFile *m_model_dev;
    ModelTransFile *m_model_trans;
    QFileSystemModel *m_model_local;
    QTimer *m_timer_show;
    bool m_refresh_enabled = false;
    bool m_dev_change_ignored = true;
    // Files finished since the tables last followed the running job.
    bool m_files_pending = false;
    // A transFilesFinished is on its way (job threads set it, the slot clears it).
    std::atomic<bool> m_finished_posted{false};
    // The job told its end before its last command had left it: the next tick looks again.
    bool m_end_pending = false;
    // Shown while a job ran: the listing comes when the job ends.
    bool m_list_after_job = false;
};

#endif
