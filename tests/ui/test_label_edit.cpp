// The labelled one-line input: its three constructors and the row it lays out.
#include "ui/label_edit.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <memory>

namespace {

// Borrowed pointers into the row. One stays null when the widget at its place is missing or of
// another class.
struct Parts {
    QLabel *name = nullptr;
    QLineEdit *edit = nullptr;
    QLabel *unit = nullptr;
};

// The row's widgets in layout order.
Parts PartsOf(LabelEdit &w)
{
    auto *layout = qobject_cast<QHBoxLayout *>(w.layout());
    EXPECT_NE(layout, nullptr);
    // Any other number of items gives empty Parts, so a caller can stop on a null unit before it
    // touches the rest.
    if (layout == nullptr || layout->count() != 3)
        return {};
    return {qobject_cast<QLabel *>(layout->itemAt(0)->widget()), qobject_cast<QLineEdit *>(layout->itemAt(1)->widget()),
            qobject_cast<QLabel *>(layout->itemAt(2)->widget())};
}

TEST(LabelEdit, ThreeConstructors)
{
    const QString name = QString::fromUtf8("频率");
    struct Row {
        const char *what;
        std::function<LabelEdit *()> make;
        QString text;
        QString unit;
    } cases[] = {
        {"name only", [&] { return new LabelEdit(name); }, QString(), QString()},
        {"name and text", [&] { return new LabelEdit(name, QStringLiteral("50")); }, QStringLiteral("50"), QString()},
        {"name, text and unit", [&] { return new LabelEdit(name, QStringLiteral("50"), QStringLiteral("Hz")); },
         QStringLiteral("50"), QStringLiteral("Hz")},
    };
    for (const Row &c : cases) {
        // Made without a parent, so the test owns the widget and deletes it with its row.
        std::unique_ptr<LabelEdit> w(c.make());
        const Parts p = PartsOf(*w);
        ASSERT_NE(p.unit, nullptr) << c.what;
        EXPECT_EQ(p.name->text(), name) << c.what;
        EXPECT_EQ(p.name->alignment(), Qt::AlignRight | Qt::AlignVCenter) << c.what;
        EXPECT_EQ(p.edit->text(), c.text) << c.what;
        EXPECT_EQ(w->GetText(), c.text) << c.what;
        EXPECT_EQ(p.unit->text(), c.unit) << c.what;
        // A default QMargins is zero on all four sides: the row adds no border of its own.
        EXPECT_EQ(w->layout()->contentsMargins(), QMargins()) << c.what;
    }
}

TEST(LabelEdit, TheUnitTakesTheSpareWidth)
{
    LabelEdit w(QString::fromUtf8("电压"));
    const Parts p = PartsOf(w);
    ASSERT_NE(p.unit, nullptr);
    auto *layout = static_cast<QHBoxLayout *>(w.layout());
    EXPECT_EQ(layout->stretch(0), 0);
    EXPECT_EQ(layout->stretch(1), 0);
    EXPECT_EQ(layout->stretch(2), 1);
    w.resize(800, 40);
    w.show();
    // Lays the row out at once; otherwise the widths below would depend on events not yet handled.
    layout->activate();
    // With a stretch of 0 the edit stays at its size hint, and the spare part of the 800 pixels
    // goes to the unit, even though its text is empty.
    EXPECT_EQ(p.edit->width(), p.edit->sizeHint().width());
    EXPECT_GT(p.unit->width(), 800 / 2);

    w.SetNameWidth(120);
    layout->activate();
    EXPECT_EQ(p.name->width(), 120);
    w.SetNameAlignRight();
    // Replaces the alignment as a whole: the vertical centring set by the constructor is gone.
    EXPECT_EQ(p.name->alignment(), Qt::Alignment(Qt::AlignRight));
    // Lives on the stack and stays the test's own, since a line edit does not take over its
    // validator. The check is that the very same object arrives.
    QIntValidator digits(0, 99);
    w.SetValidator(&digits);
    EXPECT_EQ(p.edit->validator(), &digits);
    w.SetText(QStringLiteral("42"));
    EXPECT_EQ(p.edit->text(), QStringLiteral("42"));
    EXPECT_EQ(w.GetText(), QStringLiteral("42"));
}

} // namespace
