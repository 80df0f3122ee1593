/*
 * Shows a borrowed station list in a combo whose index is also the index into the list, so the
 * buttons only move that index and the combo's own change signal leads to devSelChanged.
 */
#include "ui/wdt_choose_dev.h"

#include "ui_wdt_choose_dev.h"

WdtChooseDev::WdtChooseDev(QWidget *parent) : QWidget(parent), ui(new Ui::WdtChooseDev)
{
    qRegisterMetaType<CDevPtr>("CDevPtr");
    ui->setupUi(this);
    connect(ui->cmbDevList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WdtChooseDev::onCmbDevSelChanged);
}

WdtChooseDev::~WdtChooseDev()
{
    delete ui;
}

void WdtChooseDev::SetDevList(QVector<CDevPtr> *list)
{
    m_list = list;
    UpdateList();
}

CDevPtr WdtChooseDev::GetCurrDev() const
{
    const int idx = ui->cmbDevList->currentIndex();
    // The owner may have shortened the list since the last fill, so the index is checked against
    // the list, not the combo.
    if (m_list == nullptr || idx < 0 || idx >= m_list->size())
        return nullptr;
    return m_list->at(idx);
}

void WdtChooseDev::UpdateList()
{
    // Read before clear, which resets the index to -1. With index 2, a refill of two stations
    // selects nothing and one of three keeps index 2.
    const int pos = ui->cmbDevList->currentIndex();
    const QSignalBlocker quiet(ui->cmbDevList);
    ui->cmbDevList->clear();
    if (m_list == nullptr)
        return;
    for (const CDevPtr &dev : *m_list)
        ui->cmbDevList->addItem(dev ? QString::fromStdString(dev->m_name) : QString());
    // The first fill selects the first station; a position past the new end selects nothing.
    if (!m_list->isEmpty())
        ui->cmbDevList->setCurrentIndex(pos < 0 ? 0 : (pos < m_list->size() ? pos : -1));
}

void WdtChooseDev::onCmbDevSelChanged(int idxSel)
{
    if (m_list != nullptr && idxSel >= 0 && idxSel < m_list->size())
        emit devSelChanged(m_list->at(idxSel));
}

void WdtChooseDev::on_btnPrevDev_clicked()
{
    const int idx = ui->cmbDevList->currentIndex() - 1;
    // No wrap at the first entry: from index 0 the button does nothing.
    if (idx >= 0)
        ui->cmbDevList->setCurrentIndex(idx);
}

void WdtChooseDev::on_btnNextDev_clicked()
{
    const int idx = ui->cmbDevList->currentIndex() + 1;
    if (idx < ui->cmbDevList->count())
        ui->cmbDevList->setCurrentIndex(idx);
}
