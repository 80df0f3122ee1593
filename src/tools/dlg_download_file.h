// The file transfer dialog (title "文件传输"): mode -1 is the stand-alone dialog with its own station
// choice, any other the method mode of a dialog that embeds it. So far it holds the station choice
// that an embedding dialog keeps in step with its own.
#ifndef VEXA_TOOLS_DLG_DOWNLOAD_FILE_H
#define VEXA_TOOLS_DLG_DOWNLOAD_FILE_H

#include <QDialog>
#include <QVector>

#include "core/station/dev.h"

class QComboBox;

class DlgDownloadFile : public QDialog {
    Q_OBJECT
public:
    DlgDownloadFile(int mode, QWidget *parent = nullptr);

    int GetMode() const { return m_mode; }
    // Refills the station combo from devs (an offline station's name followed by "(offline)") and
    // selects curr.
    void SetDevs(const CDevPtr &curr, const QVector<CDevPtr> &devs);
    // Selects dev when the combo holds it.
    void SelectDev(const CDevPtr &dev);
    // The station the combo shows; null when it is empty.
    CDevPtr GetCurrDev() const;

private:
    int m_mode;
    QComboBox *m_cmb_dev;
    QVector<CDevPtr> m_devs;
};

#endif
