// The console dialog (title "CLI调试"): command lines for the stations' remote console. The main
// window keeps one, made on the first click with the window as parent. For now a titled, empty
// dialog; it hears its commands through the callback interface.
#ifndef VEXA_TOOLS_DLG_CLI_CMD_H
#define VEXA_TOOLS_DLG_CLI_CMD_H

#include <QDialog>

#include "core/cmd.h"

class DlgCliCmd : public QDialog, public CItfCmdInfo {
    Q_OBJECT
public:
    explicit DlgCliCmd(QWidget *parent = nullptr);
};

#endif
