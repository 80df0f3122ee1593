// The instrument information dialog (title "仪器信息"). For now a titled, empty dialog.
#ifndef VEXA_TOOLS_DLG_DEV_INFO_H
#define VEXA_TOOLS_DLG_DEV_INFO_H

#include <QDialog>

class DlgDevInfo : public QDialog {
    Q_OBJECT
public:
    explicit DlgDevInfo(QWidget *parent = nullptr);
};

#endif
