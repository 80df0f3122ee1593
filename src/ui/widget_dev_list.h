// A group box of station names as tick boxes in a grid of five columns, with buttons to tick all,
// untick all and clear, and a title counting the ticked and the listed stations. The device manager
// dialog couples two of them through the two signals. A box changed by the operator signals; a state
// set by a program operation does not, except through the tick-all, untick-all and invert slots,
// which signal for every box. GUI thread only.
#ifndef VEXA_UI_WIDGET_DEV_LIST_H
#define VEXA_UI_WIDGET_DEV_LIST_H

#include <QGroupBox>
#include <QString>
#include <QStringList>
#include <QVector>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

constexpr int WIDGET_DEV_LIST_COLS = 5;

class WidgetDevList : public QGroupBox {
    Q_OBJECT
public:
    // Which names GetNames gives.
    enum NameMode : int { NAMES_UNCHECKED = 0, NAMES_CHECKED = 1, NAMES_ALL = 2 };

    explicit WidgetDevList(QWidget *parent = nullptr);
    WidgetDevList(const QString &title, QWidget *parent = nullptr);
    ~WidgetDevList() override;

    bool HasDev(const QString &name) const;
    // A new tick box unless one has that text; the title is refreshed either way.
    void AddDev(const QString &name, bool checked);
    void SetDevChecked(const QString &name, bool checked);
    // AddDev for each name not blank and not listed yet (a name of spaces is skipped here only).
    void MergeDevs(const QStringList &names, bool checked);
    void SetDevs(const QStringList &names, bool checked);
    // Ticks the first box of each name; the others keep their state.
    void CheckDevs(const QStringList &names);
    QStringList GetNames(int mode) const;
    int CheckedCount() const;
    void SetAllChecked(bool checked);
    // The title is left to the caller.
    void RemoveAll();
    void UpdateTitle();
    void HideClearButton(bool hide);
    void HideSelAllButton(bool hide);
    void HideDeSelAllButton(bool hide);
    void SetTitle(const QString &title) { m_title = title; }

    // For tests: the tick boxes in the order they were added, and the grid.
    const QVector<QCheckBox *> &Boxes() const { return m_boxes; }
    QGridLayout *Grid() const { return m_grid; }
    QPushButton *SelAllButton() const { return m_btn_sel_all; }
    QPushButton *DeSelAllButton() const { return m_btn_desel_all; }
    QPushButton *ClearButton() const { return m_btn_clear; }

signals:
    void signalClickCheck(QString dev, bool checked);
    void signalCleared();

public slots:
    void onCheckDev(bool checked);
    void onBtnSelAll();
    void onBtnDeSelAll();
    void onBtnResverd();
    void onBtnClear();

private:
    void InitUi();
    QCheckBox *FindBox(const QString &name) const;
    void SetAllAndSignal(bool checked);

    QString m_title;
    QVBoxLayout *m_layout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_inner = nullptr;
    QGridLayout *m_grid = nullptr;
    QVector<QCheckBox *> m_boxes;
    QHBoxLayout *m_btn_layout = nullptr;
    QPushButton *m_btn_sel_all = nullptr;
    QPushButton *m_btn_desel_all = nullptr;
    QPushButton *m_btn_clear = nullptr;
};

#endif
