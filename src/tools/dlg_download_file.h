// The file transfer dialog (title "文件传输"): mode -1 is the stand-alone dialog with its own station
// choice, any other the method mode of a dialog that embeds it. For now a titled, empty dialog.
#ifndef VEXA_TOOLS_DLG_DOWNLOAD_FILE_H
#define VEXA_TOOLS_DLG_DOWNLOAD_FILE_H

#include <QDialog>

class DlgDownloadFile : public QDialog {
    Q_OBJECT
public:
    DlgDownloadFile(int mode, QWidget *parent = nullptr);

private:
    int m_mode;
};

#endif
