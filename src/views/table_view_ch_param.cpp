#include "views/table_view_ch_param.h"

#include <QHeaderView>

#include "ui/item_delegates.h"
#include "views/model_ch_param.h"

CTableViewChParam::CTableViewChParam(QWidget *parent) : QTableView(parent), m_cmb(new CItemCmb(this))
{
    setItemDelegateForColumn(CModelChParam::COL_INPUT, m_cmb);
    setItemDelegateForColumn(CModelChParam::COL_ATT, m_cmb);
    SetGainCount(1);
    // A few short columns: each as wide as its longest choice, also in English.
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void CTableViewChParam::SetGainCount(uint8_t count)
{
    for (int s = 0; s < count; ++s)
        setItemDelegateForColumn(CModelChParam::COL_GAIN + s, m_cmb);
}
