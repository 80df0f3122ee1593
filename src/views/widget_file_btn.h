// A path line with a button that opens a file or folder chooser, and an optional label in front:
// for dialogs that take one path. Built in code.
//
// GUI thread only.
#ifndef VEXA_VIEWS_WIDGET_FILE_BTN_H
#define VEXA_VIEWS_WIDGET_FILE_BTN_H

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class WidgetFileBtn : public QWidget {
    Q_OBJECT
public:
    enum Mode : int {
        MODE_FILE = 0,  // any value but MODE_DIR chooses a file
        MODE_DIR = 1,
    };

    explicit WidgetFileBtn(int mode, QWidget *parent = nullptr);

    void SetPath(const QString &path);
    QString GetPath() const;
    void SetLabel(const QString &text);
    void SetLabelHidden(bool hidden);
    void SetLabelWidth(int width);
    void SetButtonText(const QString &text);
    void SetButtonWidth(int width);
    // The file chooser's filter, e.g. "Text (*.txt)".
    void SetFilter(const QString &filter) { m_filter = filter; }

signals:
    // After every choice, also a cancelled one: the path line's text.
    void signalSelFile(const QString &path);

public slots:
    void onBtnSelFile();

private:
    int m_mode;
    QString m_filter;
    QHBoxLayout *m_layout;
    QLabel *m_label;
    QLineEdit *m_edt_path;
    QPushButton *m_btn;
};

#endif
