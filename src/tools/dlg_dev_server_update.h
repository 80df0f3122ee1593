// The instrument server-program update dialog (title "仪器服务升级"). For now a titled, empty dialog.
#ifndef VEXA_TOOLS_DLG_DEV_SERVER_UPDATE_H
#define VEXA_TOOLS_DLG_DEV_SERVER_UPDATE_H

#include <QDialog>

class DlgDevServerUpdate : public QDialog {
    Q_OBJECT
public:
    explicit DlgDevServerUpdate(QWidget *parent = nullptr);
};

#endif
