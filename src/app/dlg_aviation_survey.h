// The aviation electromagnetic survey's dialog. The main window keeps one for the whole run, made on
// the first entry into the survey, hands it the stations that entered before every run and runs it
// modally. Until its pages come, it is a titled window that keeps the stations.
#ifndef VEXA_APP_DLG_AVIATION_SURVEY_H
#define VEXA_APP_DLG_AVIATION_SURVEY_H

#include <QDialog>

#include <vector>

#include "core/station/dev.h"

class DlgAviationSurvey : public QDialog {
    Q_OBJECT
public:
    explicit DlgAviationSurvey(QWidget *parent = nullptr);

    void SetDevs(const std::vector<CDevPtr> &devs) { m_devs = devs; }
    const std::vector<CDevPtr> &GetDevs() const { return m_devs; }

private:
    std::vector<CDevPtr> m_devs;
};

#endif
