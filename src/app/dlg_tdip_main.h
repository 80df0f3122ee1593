// The TDIP method's dialog: a titled, empty window that nothing in the centre opens yet.
#ifndef VEXA_APP_DLG_TDIP_MAIN_H
#define VEXA_APP_DLG_TDIP_MAIN_H

#include <QDialog>

namespace Ui {
class DlgTdipMain;
}

class DlgTdipMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgTdipMain(QWidget *parent = nullptr);
    ~DlgTdipMain() override;

private:
    Ui::DlgTdipMain *ui;
};

#endif
