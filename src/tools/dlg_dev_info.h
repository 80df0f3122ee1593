// The instrument information dialog (title "仪器信息"): everything one station has reported about
// itself, refilled every 100 ms from what the periodic "get info" stored, with the fields that need
// attention in the warning colour. It sends nothing. GUI thread only.
#ifndef VEXA_TOOLS_DLG_DEV_INFO_H
#define VEXA_TOOLS_DLG_DEV_INFO_H

#include <array>

#include <QDialog>
#include <QVector>

#include "core/station/dev.h"
#include "core/station/dev_info_rows.h"

class CDevMgr;
class QLineEdit;
class QTimer;

namespace Ui {
class DlgDevInfo;
}

class DlgDevInfo : public QDialog {
    Q_OBJECT
public:
    // The stations of mgr's list in use (the program's manager when null), taken once.
    explicit DlgDevInfo(QWidget *parent = nullptr, CDevMgr *mgr = nullptr);
    ~DlgDevInfo() override;

    CDevPtr GetCurrDev() const { return m_curr; }
    // The edit that shows a field.
    QLineEdit *FieldEdit(DevInfoField field) const { return m_edits[field]; }

private slots:
    void onTimerUpdate();
    void onDevSelChanged(CDevPtr dev);
    void on_btnQuit_clicked();

private:
    void FillInfo();

    Ui::DlgDevInfo *ui;
    QVector<CDevPtr> m_devs;
    CDevPtr m_curr;
    QTimer *m_timer;
    QString m_locale_name;
    std::array<QLineEdit *, DEV_INFO_FIELD_NUM> m_edits{};
};

#endif
