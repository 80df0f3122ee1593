// A labelled one-line input with a unit: name label, line edit and unit label in a row. Part of the
// shared widget kit; no window of the centre builds one yet.
#ifndef VEXA_UI_LABEL_EDIT_H
#define VEXA_UI_LABEL_EDIT_H

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QValidator;

class LabelEdit : public QWidget {
    Q_OBJECT
public:
    LabelEdit(const QString &name, const QString &text, const QString &unit, QWidget *parent = nullptr);
    LabelEdit(const QString &name, const QString &text, QWidget *parent = nullptr);
    explicit LabelEdit(const QString &name, QWidget *parent = nullptr);
    ~LabelEdit() override;

    // Not owned: the caller keeps the validator alive as long as the edit uses it.
    void SetValidator(QValidator *validator);
    // Qt::AlignRight alone (the row starts with right and vertically centred).
    void SetNameAlignRight();
    void SetNameWidth(int width);
    void SetText(const QString &text);
    QString GetText() const;

private:
    // The unit label takes the spare width, so the edit keeps its natural size.
    void InitUi(const QString &name, const QString &unit, const QString &text);

    QHBoxLayout *m_layout = nullptr;
    QLabel *m_name = nullptr;
    QLineEdit *m_edit = nullptr;
    QLabel *m_unit = nullptr;
};

#endif
