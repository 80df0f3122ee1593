// The data and result file converter (title "文件转换"): CRS, CMT, SRS and SMT files chosen by the
// operator are turned into text exports beside them, off the GUI thread inside the visible,
// cancellable wait, and one box at the end counts the files converted and failed and names each
// failure. GUI thread.
#ifndef VEXA_TOOLS_DLG_CONVERT_FILES_H
#define VEXA_TOOLS_DLG_CONVERT_FILES_H

#include <QDialog>

class CFormat;

namespace Ui {
class DlgConvertFiles;
}

class DlgConvertFiles : public QDialog {
    Q_OBJECT
public:
    explicit DlgConvertFiles(QWidget *parent = nullptr);
    ~DlgConvertFiles() override;

private slots:
    void onBtnConvertCRS2TXT();
    void onBtnConvertCMT2TXT();
    void onBtnConvertSRS2TXT();
    void onBtnConvertSMT2TXT();

private:
    // Asks for files of fmt's kind and converts each in the order chosen, fmt serving them all, one
    // file at a time on a worker thread.
    void ConvertToTxt(CFormat &fmt);

    Ui::DlgConvertFiles *ui;
};

#endif
