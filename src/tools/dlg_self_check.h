// The instrument self-check dialog (title "仪器自检"). The main window keeps one, made without
// parent on first use, and hands it the stations before every run. For now a titled dialog that
// keeps the stations it is given.
#ifndef VEXA_TOOLS_DLG_SELF_CHECK_H
#define VEXA_TOOLS_DLG_SELF_CHECK_H

#include <QDialog>

#include <vector>

#include "core/station/dev.h"

class DlgSelfCheck : public QDialog {
    Q_OBJECT
public:
    explicit DlgSelfCheck(QWidget *parent = nullptr);

    // Replaces the stations of the chooser; the first becomes the current one.
    void SetDevs(const std::vector<CDevPtr> &devs);
    const std::vector<CDevPtr> &GetDevs() const { return m_devs; }
    CDevPtr GetCurrDev() const { return m_curr; }

private:
    std::vector<CDevPtr> m_devs;
    CDevPtr m_curr;
};

#endif
