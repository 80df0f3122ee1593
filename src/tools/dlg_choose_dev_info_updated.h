// The chooser of the information blocks an on-demand update asks for (title "更新设备信息"). It
// sends nothing; it keeps four check states, which therefore persist from one run to the next.
#ifndef VEXA_TOOLS_DLG_CHOOSE_DEV_INFO_UPDATED_H
#define VEXA_TOOLS_DLG_CHOOSE_DEV_INFO_UPDATED_H

#include <QDialog>

class QCheckBox;

class DlgChooseDevInfoUpdated : public QDialog {
    Q_OBJECT
public:
    // Base, system and GPS checked, version not.
    explicit DlgChooseDevInfoUpdated(QWidget *parent = nullptr);

    // Get-info blocks 3 (status), 0, 1 and 2.
    bool IsBaseInfoChecked() const;
    bool IsSystemInfoChecked() const;
    bool IsGpsInfoChecked() const;
    bool IsVerInfoChecked() const;

private slots:
    void on_btnOk_clicked();
    void on_btnCancel_clicked();

private:
    QCheckBox *m_chk_base;
    QCheckBox *m_chk_system;
    QCheckBox *m_chk_gps;
    QCheckBox *m_chk_ver;
};

#endif
