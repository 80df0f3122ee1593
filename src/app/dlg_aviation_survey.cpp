#include "app/dlg_aviation_survey.h"

DlgAviationSurvey::DlgAviationSurvey(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgAviationSurvey"));
    setWindowTitle(tr("航空电磁测量"));
}
