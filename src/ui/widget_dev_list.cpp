/*
 * Keeps one tick box per station name in m_boxes, in the order added, which also fixes each box's
 * grid cell. Program changes go through setChecked, which does not raise clicked and so does not
 * reach onCheckDev. The title is not bound to the boxes: each operation that changes a box or the
 * list calls UpdateTitle afterwards, RemoveAll excepted.
 */
#include "ui/widget_dev_list.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

WidgetDevList::WidgetDevList(QWidget *parent) : QGroupBox(parent)
{
    InitUi();
}

WidgetDevList::WidgetDevList(const QString &title, QWidget *parent) : QGroupBox(parent), m_title(title)
{
    // The title is only stored as a prefix; the group box shows it from the first UpdateTitle on.
    InitUi();
}

WidgetDevList::~WidgetDevList() = default;

void WidgetDevList::InitUi()
{
    m_layout = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_inner = new QWidget(m_scroll);
    m_grid = new QGridLayout(m_inner);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_scroll->setWidget(m_inner);
    m_layout->addWidget(m_scroll);

    m_btn_layout = new QHBoxLayout();
    m_btn_layout->setAlignment(Qt::AlignRight);
    m_btn_sel_all = new QPushButton(tr("选中所有"), this);
    m_btn_desel_all = new QPushButton(tr("取消选中"), this);
    m_btn_clear = new QPushButton(tr("清空"), this);
    m_btn_layout->addWidget(m_btn_sel_all);
    m_btn_layout->addWidget(m_btn_desel_all);
    m_btn_layout->addWidget(m_btn_clear);
    m_layout->addLayout(m_btn_layout);

    connect(m_btn_sel_all, &QPushButton::clicked, this, &WidgetDevList::onBtnSelAll);
    connect(m_btn_desel_all, &QPushButton::clicked, this, &WidgetDevList::onBtnDeSelAll);
    connect(m_btn_clear, &QPushButton::clicked, this, &WidgetDevList::onBtnClear);
}

QCheckBox *WidgetDevList::FindBox(const QString &name) const
{
    for (QCheckBox *box : m_boxes) {
        if (box->text() == name)
            return box;
    }
    return nullptr;
}

bool WidgetDevList::HasDev(const QString &name) const
{
    return FindBox(name) != nullptr;
}

void WidgetDevList::AddDev(const QString &name, bool checked)
{
    if (FindBox(name) == nullptr) {
        auto *box = new QCheckBox(name, m_inner);
        connect(box, &QCheckBox::clicked, this, &WidgetDevList::onCheckDev);
        box->setChecked(checked);
        // The count before the insertion is the new box's position: the eighth box has n = 7 and
        // goes to row 1, column 2.
        const int n = m_boxes.size();
        m_boxes.push_back(box);
        m_grid->addWidget(box, n / WIDGET_DEV_LIST_COLS, n % WIDGET_DEV_LIST_COLS);
    }
    UpdateTitle();
}

void WidgetDevList::SetDevChecked(const QString &name, bool checked)
{
    if (QCheckBox *box = FindBox(name))
        box->setChecked(checked);
    UpdateTitle();
}

void WidgetDevList::MergeDevs(const QStringList &names, bool checked)
{
    for (const QString &name : names) {
        // The trimmed text serves the blank test only: a name with spaces around it is added as it
        // stands and differs from the bare name.
        if (!name.trimmed().isEmpty() && FindBox(name) == nullptr)
            AddDev(name, checked);
    }
    UpdateTitle();
}

void WidgetDevList::SetDevs(const QStringList &names, bool checked)
{
    // The ticks of the old boxes are lost: a name in both lists gets a new box with the given
    // state.
    RemoveAll();
    MergeDevs(names, checked);
    UpdateTitle();
}

void WidgetDevList::CheckDevs(const QStringList &names)
{
    for (const QString &name : names) {
        if (QCheckBox *box = FindBox(name))
            box->setChecked(true);
    }
    UpdateTitle();
}

QStringList WidgetDevList::GetNames(int mode) const
{
    QStringList names;
    for (const QCheckBox *box : m_boxes) {
        // For modes other than NAMES_ALL a box is taken if its state equals mode == NAMES_CHECKED,
        // so a value outside the enum acts as NAMES_UNCHECKED.
        if (mode == NAMES_ALL || box->isChecked() == (mode == NAMES_CHECKED))
            names << box->text();
    }
    return names;
}

int WidgetDevList::CheckedCount() const
{
    int n = 0;
    for (const QCheckBox *box : m_boxes)
        n += box->isChecked() ? 1 : 0;
    return n;
}

void WidgetDevList::SetAllChecked(bool checked)
{
    for (QCheckBox *box : m_boxes) {
        const QSignalBlocker quiet(box);
        box->setChecked(checked);
    }
    UpdateTitle();
}

void WidgetDevList::RemoveAll()
{
    for (QCheckBox *box : m_boxes) {
        disconnect(box, &QCheckBox::clicked, this, &WidgetDevList::onCheckDev);
        m_grid->removeWidget(box);
        // The box is deleted at once, so m_boxes holds dangling pointers until the clear below;
        // nothing may walk it in between.
        delete box;
    }
    m_boxes.clear();
}

void WidgetDevList::UpdateTitle()
{
    // With m_title “A” and two of five boxes ticked, the title reads “A(选中2台, 共5台)”.
    setTitle(m_title + tr("(选中") + QString::number(CheckedCount()) + tr("台, 共") + QString::number(m_boxes.size()) +
             tr("台)"));
}

void WidgetDevList::HideClearButton(bool hide)
{
    m_btn_clear->setHidden(hide);
}

void WidgetDevList::HideSelAllButton(bool hide)
{
    m_btn_sel_all->setHidden(hide);
}

void WidgetDevList::HideDeSelAllButton(bool hide)
{
    m_btn_desel_all->setHidden(hide);
}

void WidgetDevList::onCheckDev(bool checked)
{
    // The box is known only through sender(), so the slot has an effect only when a tick box's
    // signal runs it.
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (box == nullptr)
        return;
    UpdateTitle();
    emit signalClickCheck(box->text(), checked);
}

void WidgetDevList::SetAllAndSignal(bool checked)
{
    for (QCheckBox *box : m_boxes) {
        box->setChecked(checked);
        // Sent with the title still at its old count, and while the loop runs over m_boxes: a
        // receiver must not add or remove boxes here.
        emit signalClickCheck(box->text(), checked);
    }
    UpdateTitle();
}

void WidgetDevList::onBtnSelAll()
{
    SetAllAndSignal(true);
}

void WidgetDevList::onBtnDeSelAll()
{
    SetAllAndSignal(false);
}

void WidgetDevList::onBtnResverd()
{
    for (QCheckBox *box : m_boxes) {
        const bool checked = !box->isChecked();
        box->setChecked(checked);
        emit signalClickCheck(box->text(), checked);
    }
    UpdateTitle();
}

void WidgetDevList::onBtnClear()
{
    RemoveAll();
    UpdateTitle();
    // The list is already empty when this goes out, and no signalClickCheck is sent for the boxes
    // removed.
    emit signalCleared();
}
