#include "tools/dlg_download_file.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

DlgDownloadFile::DlgDownloadFile(int mode, QWidget *parent) : QDialog(parent), m_mode(mode)
{
    setWindowTitle(tr("文件传输"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("选择仪器"), this));
    m_cmb_dev = new QComboBox(this);
    m_cmb_dev->setObjectName(QStringLiteral("cmbDev"));
    m_cmb_dev->setMinimumContentsLength(16);
    row->addWidget(m_cmb_dev);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
}

void DlgDownloadFile::SetDevs(const CDevPtr &curr, const QVector<CDevPtr> &devs)
{
    const QSignalBlocker block(m_cmb_dev);
    m_devs.clear();
    m_cmb_dev->clear();
    for (const CDevPtr &dev : devs) {
        if (!dev)
            continue;
        QString name = QString::fromStdString(dev->m_name);
        if (!dev->IsOnline())
            name += QStringLiteral("(offline)");
        m_devs.append(dev);
        m_cmb_dev->addItem(name);
    }
    SelectDev(curr);
}

void DlgDownloadFile::SelectDev(const CDevPtr &dev)
{
    const int idx = m_devs.indexOf(dev);
    if (dev && idx >= 0) {
        const QSignalBlocker block(m_cmb_dev);
        m_cmb_dev->setCurrentIndex(idx);
    }
}

CDevPtr DlgDownloadFile::GetCurrDev() const
{
    const int idx = m_cmb_dev->currentIndex();
    return idx >= 0 && idx < m_devs.size() ? m_devs[idx] : nullptr;
}
