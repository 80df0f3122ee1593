// The KEL signal status window: two plot areas and a signal statistics table for one station. No
// screen opens it yet and nothing fills it; it keeps the form and the station binding in place.
// GUI thread only.
#ifndef VEXA_METHODS_KEL_DLG_KEL_STATUS_H
#define VEXA_METHODS_KEL_DLG_KEL_STATUS_H

#include <QDialog>

#include "core/station/dev.h"

namespace Ui {
class DlgKelStatus;
}

class DlgKelStatus : public QDialog {
    Q_OBJECT
public:
    explicit DlgKelStatus(QWidget *parent = nullptr);
    ~DlgKelStatus() override;

    void SetDev(const CDevPtr &dev) { m_dev = dev; }
    const CDevPtr &GetDev() const { return m_dev; }
    // Reads whether the bound station is online and idle; nothing depends on it yet.
    void UpdateStatus();
    void Clear();

private:
    Ui::DlgKelStatus *ui;
    CDevPtr m_dev;
};

#endif
