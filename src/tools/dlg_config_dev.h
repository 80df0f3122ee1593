// The instrument configuration dialog (title "配置仪器"). For now a titled, empty dialog.
#ifndef VEXA_TOOLS_DLG_CONFIG_DEV_H
#define VEXA_TOOLS_DLG_CONFIG_DEV_H

#include <QDialog>

class DlgConfigDev : public QDialog {
    Q_OBJECT
public:
    explicit DlgConfigDev(QWidget *parent = nullptr);
};

#endif
