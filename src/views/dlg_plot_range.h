// The axis range dialog of the plot's context menu: the current ranges of both axes, and per axis
// whether the rescale fits the data ("自适应") or keeps a fixed range ("自定义"). The fixed-range records
// belong to the plot and are written only on OK. GUI thread only; built, run and destroyed per use.
#ifndef VEXA_VIEWS_DLG_PLOT_RANGE_H
#define VEXA_VIEWS_DLG_PLOT_RANGE_H

#include "processing/plot_data.h"
#include "views/dlg_ok_cancel.h"

class QLineEdit;
class QRadioButton;

class CDlgPlotRange : public CDlgOkCancel {
    Q_OBJECT
public:
    explicit CDlgPlotRange(QWidget *parent = nullptr);
    ~CDlgPlotRange() override;

    void SetCurrRange(double x_lower, double x_upper, double y_lower, double y_upper);
    // axis 0 binds the x record, 1 the y record; borrowed, and bound before the dialog shows.
    void SetAxisSetting(int axis, PlotAxisRange *setting);
    void GetCurrRange(double *x_lower, double *x_upper, double *y_lower, double *y_upper) const;

    void CreateContent(QWidget *content) override;
    void UpdateParam(bool save) override;

public slots:
    void onRdClicked();

private:
    // The controls of one axis.
    struct AxisCtl {
        PlotAxisRange *setting = nullptr;
        QRadioButton *rd_auto = nullptr;
        QRadioButton *rd_custom = nullptr;
        QLineEdit *edt_min = nullptr;
        QLineEdit *edt_max = nullptr;
        QLineEdit *edt_lower = nullptr;
        QLineEdit *edt_upper = nullptr;
        double lower = 1.0;
        double upper = 10.0;
    };

    AxisCtl m_x;
    AxisCtl m_y;
};

#endif
