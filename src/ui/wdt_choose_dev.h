// The row with which a dialog working on one station at a time picks that station from a list the
// dialog holds: a combo of station names and the previous and next buttons. A refill keeps the
// position and never signals; only a change by the operator or the buttons does. GUI thread only.
#ifndef VEXA_UI_WDT_CHOOSE_DEV_H
#define VEXA_UI_WDT_CHOOSE_DEV_H

#include <QMetaType>
#include <QVector>
#include <QWidget>

#include "core/station/dev.h"

// Carried by devSelChanged, also through queued connections.
Q_DECLARE_METATYPE(CDevPtr)

namespace Ui {
class WdtChooseDev;
}

class WdtChooseDev : public QWidget {
    Q_OBJECT
public:
    explicit WdtChooseDev(QWidget *parent = nullptr);
    ~WdtChooseDev() override;

    // Borrows list (the owner's; it must live as long as the chooser uses it) and refills the combo.
    // Call again whenever the owner changes the list.
    void SetDevList(QVector<CDevPtr> *list);
    // The station at the combo's position; null without a list, a current entry or a station there.
    CDevPtr GetCurrDev() const;

signals:
    void devSelChanged(CDevPtr DevPtr);

private slots:
    void onCmbDevSelChanged(int idxSel);
    void on_btnPrevDev_clicked();
    void on_btnNextDev_clicked();

private:
    void UpdateList();

    Ui::WdtChooseDev *ui;
    QVector<CDevPtr> *m_list = nullptr;
};

#endif
