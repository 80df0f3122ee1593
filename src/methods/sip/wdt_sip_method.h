// A survey-array chooser form kept with the SIP results page; no window creates it and it has no
// behaviour of its own.
#ifndef VEXA_METHODS_SIP_WDT_SIP_METHOD_H
#define VEXA_METHODS_SIP_WDT_SIP_METHOD_H

#include <QWidget>

namespace Ui {
class WdtSipMethod;
}

class WdtSipMethod : public QWidget {
    Q_OBJECT
public:
    explicit WdtSipMethod(QWidget *parent = nullptr);
    ~WdtSipMethod() override;

private:
    Ui::WdtSipMethod *ui;
};

#endif
