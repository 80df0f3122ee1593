// The "参数设置" page of the array SIP dialog: the transmitted signal, how the current is known, the
// array and its current electrodes, the project, line and file names, the line geometry with the
// per-station channel layout table, and for the arbitrary array the tables of named electrodes.
// The page shows the measurement's block and its own copies of the stations' records; a load takes
// fresh copies, a save hands them back. GUI thread only.
#ifndef VEXA_METHODS_SIP_WDT_SIP_PARAM_H
#define VEXA_METHODS_SIP_WDT_SIP_PARAM_H

#include <QMetaObject>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "core/acq/sip_page.h"
#include "core/acq/sip_tables.h"
#include "processing/sip_prm.h"

class CGeoMeasSip;
class ModelSipDevLay;
class QLabel;
class QLineEdit;
class QStandardItem;
class TableDevPoleModel;
class TablePoleModel;
namespace Ui {
class WdtSipParam;
}

class WdtSipParam : public QWidget {
    Q_OBJECT
public:
    explicit WdtSipParam(QWidget *parent = nullptr);
    ~WdtSipParam() override;

    // Binds the page (not owned) and shows its block.
    void SetGeoMeas(CGeoMeasSip *meas);
    // The enable and visibility rules; the dialog runs it on every refresh.
    void UpdateUiState();
    QString GetFileName() const;
    // save: the page into the measurement and its stations (never while a station acquires: the
    // run keeps what it started with); else the measurement into the page.
    void UpdateParam(bool save);
    // The refusal of the first typed value that is no number in its range (SipPageCheckValues, and
    // the arbitrary array's electrode coordinates a channel uses); what every press that stores
    // the page asks first. Empty when every value can be stored. for_ip false for a ground-resistance
    // or self-potential start, which uses no geometric factor (SipPageCheckValues).
    QString CheckValues(bool for_ip = true) const;
    // CheckValues, then what the arbitrary array still lacks, then a start time the instruments'
    // seconds cannot hold (SipPageCheckStartTime); empty when the start can go.
    QString CheckParam() const;
    // The station last switched to measure the current; -1 before any.
    int GetIdxCurrLast() const { return m_idx_curr_last; }

private slots:
    void onRdCurrClicked();
    void onTableHeaderClicked(int logicIndex);
    void onCmbCurrStationSel(int idx);
    void onCmbSigLayoutChanged();
    void onBtnImportPrm();
    void onBtnOutputPrm();
    void onTableDevLayoutEdited();
    void onTableDevPolePointLayoutEdited(QStandardItem *item);
    void onTableDevChannelLayoutEdited(QStandardItem *item);
    void onUpdateFileNameShow();
    void onPosAxEdited(const QString &text);
    void onPosBxEdited(const QString &text);
    void onPosFirstPoleEdited(const QString &text);
    void onMNEdited(const QString &text);
    void onDistLine2ABEdited(const QString &text);
    void onPosBStateChanged(int state);
    void onBtnApplyLineParam(bool isChangeDistAB);
    void on_btnImportPw_clicked();
    void on_btnImportPwPoint_clicked();
    void on_btnImportDevChannelCfg_clicked();
    void on_btnImportChannelPoleCfg_clicked();
    void on_cmbSipPw_currentIndexChanged(int index);

private:
    void ConnectSignals();
    void DisconnectSignals();
    void UpdateStationList();
    void ShowLineCtrls(bool arb);
    void UpdatePosBEnable();
    void CheckPosOnElectrode(QLineEdit *edit);
    void UpdateLayoutPos();
    void NumberElectrodes();
    void InitPoleTables();
    void ApplyCurrPoint(int index);
    void RefreshFromMeas();
    void RebuildRecords();
    void SyncLayoutToMeas();
    void ResetCommChannels(int i);
    void FillChPolePos(SipPrmCh *rec) const;
    SipPageValues PageValues() const;
    // The lines of the CSV file chosen, and its path into *chosen when given.
    bool ReadCsv(QStringList *lines, QString *chosen);
    // The refusal of a CSV file's row, with the file's path.
    void ShowFileRefused(const QString &path, const QString &refusal);
    QString ChooseSpm(bool save);
    void LoadParam();
    void SaveParam();
    void UpdateLayModel();
    int LayoutType() const;
    float BaseFreq() const;

    std::unique_ptr<Ui::WdtSipParam> ui;
    QVector<SipPrmCh> m_vt_prm_ch;
    CGeoMeasSip *m_geo_meas = nullptr;
    ModelSipDevLay *m_model_lay = nullptr;
    QVector<SipWaveType> m_vt_wave;
    QVector<float> m_vt_base_freq;
    QVector<float> m_vt_ui_ratio;
    int m_idx_curr_last = -1;
    QString m_last_dir;
    QVector<SipPwCfg> m_vt_pw_cfg;
    QVector<SipPolePoint> m_vt_pw_point;
    QVector<SipChPoleCfg> m_vt_ch_pole_cfg;
    TableDevPoleModel *m_model_dev_pole = nullptr;
    TablePoleModel *m_model_pole = nullptr;
    bool m_is_imported = false;
    QVector<SipPolePoint> m_vt_pole_point;
    // The line edit whose keystroke runs the save and reload under way; a load leaves its text as
    // typed while it reads as the loaded number.
    QLineEdit *m_typing = nullptr;
    QVector<QMetaObject::Connection> m_connections;
    // Stations whose record holds DAX's layout with no array layout known, named in the warning
    // colour above the layout table.
    QLabel *m_lb_dax_layout = nullptr;
    // The last load gave a station its array layout back in place of DAX's record.
    bool m_restored = false;
    // The array the page shows, as the last load or choice left it.
    int m_layout_shown = SIP_MID_GRADIENT;
};

#endif
