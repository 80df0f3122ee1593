// The data and result file converter (title "文件转换"). For now a titled, empty dialog.
#ifndef VEXA_TOOLS_DLG_CONVERT_FILES_H
#define VEXA_TOOLS_DLG_CONVERT_FILES_H

#include <QDialog>

class DlgConvertFiles : public QDialog {
    Q_OBJECT
public:
    explicit DlgConvertFiles(QWidget *parent = nullptr);
};

#endif
