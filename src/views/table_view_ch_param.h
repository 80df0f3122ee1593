// The view of the channel table (views/model_ch_param.h): every cell is chosen from a list through
// one combo delegate, which serves the input, the attenuation and each gain column the board has.
// GUI thread only.
#ifndef VEXA_VIEWS_TABLE_VIEW_CH_PARAM_H
#define VEXA_VIEWS_TABLE_VIEW_CH_PARAM_H

#include <QTableView>

class CItemCmb;

class CTableViewChParam : public QTableView {
    Q_OBJECT
public:
    explicit CTableViewChParam(QWidget *parent = nullptr);

    // The delegate on the first count gain columns too. Only adds: a column served before keeps it,
    // so a board with fewer stages leaves the further columns served (they are simply not shown).
    void SetGainCount(uint8_t count);

private:
    CItemCmb *m_cmb;
};

#endif
