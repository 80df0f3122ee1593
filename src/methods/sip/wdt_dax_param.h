// The "参数设置" page of the single-station SIP (DAX) dialog: the project, the transmitted signal with
// its typed current, the A and B electrodes (their distances off the line typed only in place of a
// refused reply), and the measuring point of the one station with its
// spacing, its distance from the AB line, the channel mode and the data file name. The page shows
// the measurement's block and its own copies of the stations' records; the logic is the core's
// (core/acq/dax_page.h). GUI thread only.
#ifndef VEXA_METHODS_SIP_WDT_DAX_PARAM_H
#define VEXA_METHODS_SIP_WDT_DAX_PARAM_H

#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QVector>
#include <QWidget>

#include "core/acq/sip_tables.h"
#include "processing/sip_prm.h"

class CGeoMeasSip;
class QComboBox;
class QLineEdit;
class QPushButton;
struct DaxPageValues;

class WdtDaxParam : public QWidget {
    Q_OBJECT
public:
    explicit WdtDaxParam(QWidget *parent = nullptr);
    ~WdtDaxParam() override;

    // Binds the page (not owned), shows its block and writes the page back into the stations, so
    // that their records match the page from the start.
    void SetGeoMeas(CGeoMeasSip *meas);
    // save: the page into the measurement and its stations; else the measurement into the page.
    void UpdateParam(bool save);
    QString GetFileName() const;
    // What keeps a SIP start from giving a result, naming the field (DaxPageCheckValues); empty when
    // the start can go. for_ip false for a ground-resistance or self-potential start.
    QString CheckParam(bool for_ip = true) const;
    // What keeps a SIP start from going out at a time the stations can take: a start time the
    // instruments' seconds cannot hold (SipPageCheckStartTime); empty when it fits.
    QString CheckStartTime() const;
    // 0 single channel, 1 dual channel.
    int GetChMode() const;
    // A and B in the warning colour while they stand on a measuring electrode.
    void CheckPosWarnings();
    // Whether the operator has typed (or, for a list, chosen) every field of the page since it was
    // bound, the file name typed or proposed from them: then every value a start sends is the
    // operator's, and replaces a station's refused reply (CGeoAcq::ClearReplyRefused), which this
    // does for each station of the measurement. False, and nothing changed, while a field is left
    // as loaded.
    bool TakeTypedWhole();
    // A's and B's distances off the line open to typing while a station's reply stands refused (the
    // block then holds the centre's, which no station gave); otherwise read-only, showing the
    // block's. The dialog calls it as it shows the refusal.
    void UpdateOffLineState();

public slots:
    void onUpdateFileNameShow();
    void onUpdateChannel();
    void onPosAxEdited(const QString &text);
    void onPosBxEdited(const QString &text);
    void onPosFirstPoleEdited(const QString &text);
    void onMNEdited(const QString &text);
    void onDistLine2ABEdited(const QString &text);
    void onBtnApplyLineParam();
    void on_btnNext_clicked();
    void on_btnUp_clicked();

private:
    void ConnectSignals();
    void DisconnectSignals();
    void CheckPosOnElectrode(QLineEdit *edit);
    DaxPageValues PageValues() const;
    float BaseFreq() const;
    void StepPoint(int step);
    void NoteTyped(QWidget *field);
    bool AnyReplyRefused() const;
    void onOffLineEdited(QLineEdit *edit);

    QLineEdit *m_edt_proj_name = nullptr;
    QComboBox *m_cmb_sig_type = nullptr;
    QComboBox *m_cmb_sig_base_freq = nullptr;
    QLineEdit *m_edt_curr_value = nullptr;
    QLineEdit *m_edt_pos_ax = nullptr;
    QLineEdit *m_edt_pos_bx = nullptr;
    QLineEdit *m_edt_pos_ay = nullptr;
    QLineEdit *m_edt_pos_by = nullptr;
    QLineEdit *m_edt_line_no = nullptr;
    QLineEdit *m_edt_mn = nullptr;
    QLineEdit *m_edt_pos_first_pole = nullptr;
    QLineEdit *m_edt_dist_line2ab = nullptr;
    QComboBox *m_cmb_dax_chnnel = nullptr;
    QPushButton *m_btn_up = nullptr;
    QPushButton *m_btn_next = nullptr;
    QLineEdit *m_edt_file_name = nullptr;
    // The line edit whose keystroke runs the save and reload under way; a load leaves its text as
    // typed while it reads as the loaded number, and any number field's text that is no number.
    QLineEdit *m_typing = nullptr;
    // The last save kept the block's spacing and first electrode: the point typed does not fit it.
    bool m_point_refused = false;
    // The fields the operator typed or chose since the page was bound (TakeTypedWhole).
    QSet<QWidget *> m_typed;

    QVector<SipPrmCh> m_vt_prm_ch;
    QVector<SipWaveType> m_vt_wave;
    QVector<float> m_vt_base_freq;
    CGeoMeasSip *m_geo_meas = nullptr;
    QVector<QMetaObject::Connection> m_connections;
};

#endif
