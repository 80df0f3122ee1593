// The TEM method's dialog: a titled, empty window. The main window's TEM entry opens one after the
// mode switch, runs it modally and destroys it.
#ifndef VEXA_APP_DLG_TEM_MAIN_H
#define VEXA_APP_DLG_TEM_MAIN_H

#include <QDialog>

namespace Ui {
class DlgTemMain;
}

class DlgTemMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgTemMain(QWidget *parent = nullptr);
    ~DlgTemMain() override;

private:
    Ui::DlgTemMain *ui;
};

#endif
