// The SIP data-limits dialog: the three limits an operator sets for qualified result channels (the
// apparent-resistivity error ratio, the phase-relation error and the frequency-effect error), shown
// in percent and milliradians. It edits the results page's DataLimit in place; the page opens it
// through UiExecModal and saves the limits after an OK. GUI thread only.
#ifndef VEXA_METHODS_SIP_DLG_DATA_LIMIT_H
#define VEXA_METHODS_SIP_DLG_DATA_LIMIT_H

#include <QDialog>

class DataLimit;

namespace Ui {
class CDlgDataLimit;
}

class CDlgDataLimit : public QDialog {
    Q_OBJECT
public:
    // threshold is the record edited (not owned; it must outlive the dialog).
    CDlgDataLimit(DataLimit *threshold, QWidget *parent = nullptr);
    ~CDlgDataLimit() override;

private slots:
    // Restores the defaults in the record at once (a later Cancel keeps them) and shows them.
    void onBtnRestoreDefault();
    // Takes the three rows into the record and accepts.
    void onBtnOk();
    // Rejects; the record keeps its limits.
    void onBtnCancel();
    void onChkAppErr(bool on);
    void onChkCpErr(bool on);
    void onChkFsErr(bool on);

public slots:
    // Cancel and Escape: the record keeps its limits, and the widgets show them again, so the
    // dialog, opened again, shows what the record holds and not the edits thrown away.
    void reject() override;

private:
    void FillWidgets();

    Ui::CDlgDataLimit *ui;
    DataLimit *m_threshold;
};

#endif
