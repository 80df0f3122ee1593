// Base of the small modal dialogs that edit a set of values: a subclass builds its controls and moves
// values between them and its data; the base adds the OK and Cancel row and calls the transfer
// (values into the controls on every show, controls into the values on OK). GUI thread only.
#ifndef VEXA_VIEWS_DLG_OK_CANCEL_H
#define VEXA_VIEWS_DLG_OK_CANCEL_H

#include <QDialog>
#include <QString>

class QPushButton;
class QShowEvent;

class CDlgOkCancel : public QDialog {
    Q_OBJECT
public:
    explicit CDlgOkCancel(QWidget *parent = nullptr);
    ~CDlgOkCancel() override;

    // Called once by the owner right after construction (the subclass is complete only then).
    void InitLayout();

    // Builds the subclass's controls inside content.
    virtual void CreateContent(QWidget *content) = 0;
    // save: controls into the values; else the values into the controls.
    virtual void UpdateParam(bool save) = 0;
    virtual QString GetOkText() const;
    virtual QString GetCancelText() const;

public slots:
    void onBtnOk();
    void onBtnCancel();

protected:
    void showEvent(QShowEvent *event) override;

    QPushButton *m_btn_ok = nullptr;
    QPushButton *m_btn_cancel = nullptr;
};

#endif
