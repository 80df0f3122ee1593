// The KEL method's dialog in one mode, AMT or MT. The main window keeps one per mode for the whole
// run, made on the first entry, hands it the stations that entered before every run and runs it
// modally. Until its pages come, it is a titled window that keeps the stations.
#ifndef VEXA_METHODS_KEL_DLG_KEL_MAIN_H
#define VEXA_METHODS_KEL_DLG_KEL_MAIN_H

#include <QDialog>
#include <QList>

#include "core/station/dev.h"

class DlgKelMain : public QDialog {
    Q_OBJECT
public:
    explicit DlgKelMain(bool isAmt, QWidget *parent = nullptr);

    bool IsAmt() const { return m_is_amt; }
    // The stations that entered the mode; the first is the current one.
    void SetDevList(const QList<CDevPtr> &devs) { m_devs = devs; }
    const QList<CDevPtr> &GetDevList() const { return m_devs; }

private:
    const bool m_is_amt;
    QList<CDevPtr> m_devs;
};

#endif
