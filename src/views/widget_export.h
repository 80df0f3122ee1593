// An export row for a dialog: the export button, the file name, the target folder with its chooser
// and a button that opens the folder in the desktop's file browser. The owner does the export in a
// receiver of signalExport(bool&, QString&) and the row reports the outcome. Built in code.
//
// GUI thread only; the receivers of the reference-carrying signal must be connected directly.
#ifndef VEXA_VIEWS_WIDGET_EXPORT_H
#define VEXA_VIEWS_WIDGET_EXPORT_H

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class WidgetExport : public QWidget {
    Q_OBJECT
public:
    explicit WidgetExport(QWidget *parent = nullptr);

    // A relative folder is shown under the current folder.
    void SetDir(const QString &dir);
    void SetFileName(const QString &name);
    // 0: the outcome of an export is not shown.
    void SetShowResult(int show) { m_show_result = show; }
    void SetDirReadOnly(bool read_only);
    QString GetFileName() const;
    QString GetDir() const;
    // The folder's text, "/" unless it ends in one, the file name.
    QString GetPath() const;

signals:
    void signalExport();
    // The receiver writes whether the export succeeded and, on failure, why.
    void signalExport(bool &export_ok, QString &err_msg);
    void signalSelDir(const QString &dir);

public slots:
    // Asks the receivers to export and shows the outcome; without a receiver nothing was exported,
    // which is reported as a failure.
    void onBtnExport();
    void onBtnSelDir();
    void onBtnOpen();

private:
    int m_show_result = 1;
    QHBoxLayout *m_layout;
    QPushButton *m_btn_export;
    QPushButton *m_btn_open;
    QLabel *m_lb_file_name;
    QLineEdit *m_edt_file_name;
    QPushButton *m_btn_sel_dir;
    QLineEdit *m_edt_dir;
};

#endif
