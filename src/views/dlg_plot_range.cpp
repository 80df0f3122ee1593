/*
 * Edits two things per axis: the range now in view, held as a copy in the dialog, and the
 * fixed-range record, written through a borrowed pointer. The owner hands both in before the show;
 * UpdateParam(false) then fills the edits, and on OK UpdateParam(true) reads them back, after
 * which GetCurrRange gives the owner the edited range. The two radio buttons of an axis decide
 * whether its record's bounds can be edited and are stored.
 */
#include "views/dlg_plot_range.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <charconv>

#include "core/text_forms.h"

namespace {

// The edits stay narrow enough for both rows of a group to fit a small dialog.
constexpr int EDIT_MAX_WIDTH = 71;

QLineEdit *NewEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaximumWidth(EDIT_MAX_WIDTH);
    return e;
}

// A bound as the edit shows it: the shortest text that reads back as the very bound, so that OK on
// an untouched dialog moves no axis.
QString NumberText(double v)
{
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // 32 suffice and the error code needs no check. No terminator is written, hence the explicit
    // length below.
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Text that is not a number (TextToDouble: "nan" and "inf" are none) reads as 0.
double NumberOf(const QLineEdit *e)
{
    double v = 0.0;
    return TextToDouble(e->text().trimmed(), &v) ? v : 0.0;
}

} // namespace

CDlgPlotRange::CDlgPlotRange(QWidget *parent) : CDlgOkCancel(parent) {}

CDlgPlotRange::~CDlgPlotRange() = default;

void CDlgPlotRange::SetCurrRange(double x_lower, double x_upper, double y_lower, double y_upper)
{
    m_x.lower = x_lower;
    m_x.upper = x_upper;
    m_y.lower = y_lower;
    m_y.upper = y_upper;
}

void CDlgPlotRange::SetAxisSetting(int axis, PlotAxisRange *setting)
{
    (axis == 0 ? m_x : m_y).setting = setting;
}

// After Cancel these are still the bounds given to SetCurrRange, because only UpdateParam(true)
// changes them.
void CDlgPlotRange::GetCurrRange(double *x_lower, double *x_upper, double *y_lower, double *y_upper) const
{
    *x_lower = m_x.lower;
    *x_upper = m_x.upper;
    *y_lower = m_y.lower;
    *y_upper = m_y.upper;
}

void CDlgPlotRange::CreateContent(QWidget *content)
{
    setWindowTitle(tr("显示范围设置"));

    auto *grp_default = new QGroupBox(tr("默认范围"), content);
    grp_default->setObjectName(QStringLiteral("grpDefault"));
    auto *grid_default = new QGridLayout(grp_default);
    auto *grp_current = new QGroupBox(tr("当前范围"), content);
    grp_current->setObjectName(QStringLiteral("grpCurrent"));
    auto *grid_current = new QGridLayout(grp_current);

    struct Names {
        AxisCtl *ctl;
        QString label;
        const char *rd_auto, *rd_custom, *edt_min, *edt_max, *edt_lower, *edt_upper;
    } const axes[] = {
        {&m_x, tr("X轴:"), "rdXAuto", "rdXCustom", "edtXMin", "edtXMax", "edtXLower", "edtXUpper"},
        {&m_y, tr("Y轴:"), "rdYAuto", "rdYCustom", "edtYMin", "edtYMax", "edtYLower", "edtYUpper"},
    };
    int row = 0;
    for (const Names &a : axes) {
        AxisCtl &c = *a.ctl;
        c.rd_auto = new QRadioButton(tr("自适应"), grp_default);
        c.rd_auto->setObjectName(QLatin1String(a.rd_auto));
        c.rd_custom = new QRadioButton(tr("自定义"), grp_default);
        c.rd_custom->setObjectName(QLatin1String(a.rd_custom));
        // All four radio buttons share grp_default as parent, and Qt makes radio buttons of one
        // parent exclusive by default. A group per axis keeps a choice for x from clearing the one
        // for y.
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        group->addButton(c.rd_auto);
        group->addButton(c.rd_custom);
        c.edt_min = NewEdit(grp_default, a.edt_min);
        c.edt_max = NewEdit(grp_default, a.edt_max);
        grid_default->addWidget(new QLabel(a.label, grp_default), row, 0);
        grid_default->addWidget(c.rd_auto, row, 1);
        grid_default->addWidget(new QLabel(QStringLiteral(" "), grp_default), row, 2);
        grid_default->addWidget(c.rd_custom, row, 3);
        grid_default->addWidget(c.edt_min, row, 4);
        grid_default->addWidget(new QLabel(QStringLiteral("~"), grp_default), row, 5);
        grid_default->addWidget(c.edt_max, row, 6);

        c.edt_lower = NewEdit(grp_current, a.edt_lower);
        c.edt_upper = NewEdit(grp_current, a.edt_upper);
        grid_current->addWidget(new QLabel(a.label, grp_current), row, 0);
        grid_current->addWidget(c.edt_lower, row, 1);
        grid_current->addWidget(new QLabel(QStringLiteral("~"), grp_current), row, 2);
        grid_current->addWidget(c.edt_upper, row, 3);
        ++row;

        // The clicked signal comes from a click, not from setChecked, so UpdateParam sets the
        // enabled state itself.
        connect(c.rd_auto, &QRadioButton::clicked, this, &CDlgPlotRange::onRdClicked);
        connect(c.rd_custom, &QRadioButton::clicked, this, &CDlgPlotRange::onRdClicked);
    }
    // Column 4 is past the last used one and takes the spare width, which keeps the edits
    // together.
    grid_current->setColumnStretch(4, 1);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grp_default);
    layout->addWidget(grp_current);
}

void CDlgPlotRange::UpdateParam(bool save)
{
    for (AxisCtl *c : {&m_x, &m_y}) {
        if (save) {
            c->lower = NumberOf(c->edt_lower);
            c->upper = NumberOf(c->edt_upper);
        } else {
            c->edt_lower->setText(NumberText(c->lower));
            c->edt_upper->setText(NumberText(c->upper));
        }
        PlotAxisRange *s = c->setting;
        // An axis with no bound record still has its current range transferred above; only the
        // default-range part is skipped.
        if (s == nullptr)
            continue;
        if (save) {
            // Auto keeps the stored bounds, so "自定义" shows them again later.
            s->fixed = !c->rd_auto->isChecked();
            if (s->fixed) {
                s->lower = NumberOf(c->edt_min);
                s->upper = NumberOf(c->edt_max);
            }
        } else {
            // An exclusive group ignores unchecking its checked button; the button set to true is
            // what clears the other. Exactly one of these two calls passes true, so the pair ends
            // up right whichever was checked before.
            c->rd_auto->setChecked(!s->fixed);
            c->rd_custom->setChecked(s->fixed);
            c->edt_min->setEnabled(s->fixed);
            c->edt_max->setEnabled(s->fixed);
            c->edt_min->setText(NumberText(s->lower));
            c->edt_max->setText(NumberText(s->upper));
        }
    }
}

// One slot serves the four buttons, so it refreshes both axes instead of finding the sender. It
// changes only which edits accept input; the records stay untouched until OK.
void CDlgPlotRange::onRdClicked()
{
    for (AxisCtl *c : {&m_x, &m_y}) {
        const bool custom = !c->rd_auto->isChecked();
        c->edt_min->setEnabled(custom);
        c->edt_max->setEnabled(custom);
    }
}
