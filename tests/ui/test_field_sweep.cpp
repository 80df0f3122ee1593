// The field sweep on a small page of its own: which fields it finds, and that it tells a field
// refused by name from one that sends whatever was typed.
#include "field_sweep.h"

#include <gtest/gtest.h>

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <set>

#include "core/text_forms.h"
#include "ui/ui_modal.h"
#include "ui/ui_util.h"

namespace {

// A page with a strict field, a lax one, a table with one editable column, and fields the sweep
// must leave alone.
struct TestPage {
    // Builds the widgets off screen; a test shows root itself when it needs to. The layouts hand
    // their widgets to root as children, so the local pointers need no delete.
    TestPage()
    {
        auto *outer = new QVBoxLayout(&root);
        auto *form = new QFormLayout;
        strict = new QLineEdit(QStringLiteral("12"));
        strict->setObjectName(QStringLiteral("edtStrict"));
        form->addRow(QStringLiteral("Length (m):"), strict);
        auto *ro = new QLineEdit(QStringLiteral("7"));
        ro->setObjectName(QStringLiteral("edtReadOnly"));
        ro->setReadOnly(true);
        form->addRow(QStringLiteral("Shown:"), ro);
        auto *off = new QLineEdit(QStringLiteral("7"));
        off->setObjectName(QStringLiteral("edtDisabled"));
        off->setEnabled(false);
        form->addRow(QStringLiteral("Off:"), off);
        // Hidden by an explicit hide(), which a later show() of root does not undo. It goes into
        // the grid without a label of its own.
        auto *hidden = new QLineEdit(QStringLiteral("7"));
        hidden->setObjectName(QStringLiteral("edtHidden"));
        hidden->hide();
        outer->addLayout(form);

        auto *grid = new QGridLayout;
        lax = new QLineEdit(QStringLiteral("3"));
        lax->setObjectName(QStringLiteral("edtLax"));
        // The grid has no link between a label and its field: "Count" merely stands in the cell to
        // the left. The form above pairs them by row, so the page offers the sweep both ways of
        // finding a label.
        grid->addWidget(new QLabel(QStringLiteral("Count")), 0, 0);
        grid->addWidget(lax, 0, 1);
        spin = new QSpinBox;
        spin->setObjectName(QStringLiteral("spinGain"));
        grid->addWidget(new QLabel(QStringLiteral("Gain")), 1, 0);
        grid->addWidget(spin, 1, 1);
        outer->addLayout(grid);
        grid->addWidget(hidden, 2, 1);

        // Column 0 is locked item by item and column 1 keeps the default, editable. Rows 0 and 1
        // hold the sites 10 and 11, so two cells of the table are fields.
        model.setColumnCount(2);
        model.setHorizontalHeaderLabels({QStringLiteral("No."), QStringLiteral("Site")});
        for (int r = 0; r < 2; ++r) {
            auto *no = new QStandardItem(QString::number(r + 1));
            no->setEditable(false);
            model.appendRow({no, new QStandardItem(QString::number(10 + r))});
        }
        table = new QTableView;
        table->setObjectName(QStringLiteral("tableSites"));
        table->setModel(&model);
        outer->addWidget(table);

        // A second page nested in root. Its line edit is as editable as the others, so nothing but
        // the skip list keeps it out of the sweep.
        other = new QWidget;
        auto *other_lay = new QHBoxLayout(other);
        auto *foreign = new QLineEdit(QStringLiteral("1"));
        foreign->setObjectName(QStringLiteral("edtOtherPage"));
        other_lay->addWidget(foreign);
        outer->addWidget(other);

        send = new QPushButton(QStringLiteral("Send"));
        send->setObjectName(QStringLiteral("btnSend"));
        outer->addWidget(send);
        QObject::connect(send, &QPushButton::clicked, [this] { Send(); });
    }

    // Refuses the strict field and the cells by name; the lax field goes out as toInt reads it.
    void Send()
    {
        // The parsed value is dropped: what counts is whether the text parses. The message repeats
        // the label and the typed text, which makes this a refusal by name, and the return leaves
        // sent as it was.
        float v = 0.0f;
        if (!TextToFloat(strict->text(), &v)) {
            UiMessage(&root, QStringLiteral("Length (m) \"%1\" is no number").arg(strict->text()));
            return;
        }
        for (int r = 0; r < model.rowCount(); ++r) {
            int site = 0;
            const QString t = model.index(r, 1).data().toString();
            // A site must lie in 0 to 9999. The message counts rows from 1, so a bad text in the
            // cell tableSites[1,1] is reported as row 2.
            if (!TextToInt(t, 0, 9999, &site)) {
                UiMessage(&root, QStringLiteral("Site of row %1 \"%2\" is no number").arg(r + 1).arg(t));
                return;
            }
        }
        // Reached whatever the lax field and the spin box hold, as neither takes part in the
        // checks above. A rise of this count is how the page reports that something went out.
        ++sent;
    }

    // Declared first and so destroyed last, taking its child widgets along. The pointers below own
    // nothing, while the model is a plain member and no child of root.
    QWidget root;
    QLineEdit *strict = nullptr;
    QLineEdit *lax = nullptr;
    QSpinBox *spin = nullptr;
    QStandardItemModel model;
    QTableView *table = nullptr;
    QWidget *other = nullptr;
    QPushButton *send = nullptr;
    size_t sent = 0;
};

TEST(FieldSweep, FindsTheEditableFieldsOfThePageItselfWithTheirLabels)
{
    TestPage p;
    p.root.show();
    // Keyed by field name, so the comparison does not depend on the order in which the fields are
    // found.
    std::map<std::string, std::string> found;
    for (const field_sweep::Field &f : field_sweep::Find(&p.root, {p.other}))
        found[f.name.toStdString()] = f.label.toStdString();
    // The read-only, disabled and hidden edits, the other page's edit and the "No." column are
    // absent. Cells are named by row and column from 0 and labelled by their column header, and
    // "Length (m):" loses its colon.
    const std::map<std::string, std::string> expected = {
        {"edtStrict", "Length (m)"},
        {"edtLax", "Count"},
        {"spinGain", "Gain"},
        {"tableSites[0,1]", "Site"},
        {"tableSites[1,1]", "Site"},
    };
    EXPECT_EQ(found, expected);
}

TEST(FieldSweep, TellsARefusalByNameFromAValueSentAsNobodyTypedIt)
{
    TestPage p;
    field_sweep::Page page;
    page.root = &p.root;
    page.skip = {p.other};
    page.buttons = {p.send};
    // Read through a callback, so that the sweep gets the count of the moment and not a copy taken
    // before the buttons are pressed.
    page.sent = [&p] { return p.sent; };
    // The spin box takes no letters: what it shows is a number, sent as such.
    page.allowed = [](const field_sweep::Field &f, const QString &) { return f.name == QStringLiteral("spinGain"); };
    const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    // The five fields of the test above, each with eight texts: 40 outcomes.
    ASSERT_EQ(outcomes.size(), 5u * 8u);

    // The set gathers the distinct verdicts of a field: {true} when all its texts passed, {false}
    // when all failed, both values when they were mixed.
    std::map<std::string, std::set<bool>> results;
    for (const field_sweep::Outcome &o : outcomes) {
        results[o.field.toStdString()].insert(o.ok);
        if (o.field == QStringLiteral("edtStrict")) {
            EXPECT_TRUE(o.ok) << o.Describe();
            EXPECT_EQ(o.kept, o.text) << "the field keeps what was typed, the empty text too";
        }
    }
    EXPECT_EQ(results["edtLax"], std::set<bool>({false})) << "every text went out";
    EXPECT_EQ(results["tableSites[1,1]"], std::set<bool>({true}));
    // The sweep must leave the page as it found it: 12 is the text the constructor gave the field,
    // and 11 the site of row 1, 10 + 1.
    EXPECT_EQ(p.strict->text(), QStringLiteral("12")) << "each field gets its text back";
    EXPECT_EQ(p.model.index(1, 1).data().toString(), QStringLiteral("11"));
}

// A table the page fills only after it shows is waited for; one that never shows an editable cell
// fails the sweep by name rather than leaving its cells untried.
TEST(FieldSweep, WaitsForTheTablesItIsToldOfAndFailsOnOneThatStaysEmpty)
{
    TestPage p;
    // takeRow() gives the items to the caller, so until appendRow() hands them back they belong to
    // this list. Taking row 0 each time keeps their order.
    QList<QList<QStandardItem *>> rows;
    while (p.model.rowCount() > 0)
        rows.append(p.model.takeRow(0));
    p.root.show();
    // Runs while AwaitTables() below is waiting, when p and rows are both still alive. With root
    // as the context, the timer's call is dropped if root goes first.
    QTimer::singleShot(300, &p.root, [&p, &rows] {
        for (const QList<QStandardItem *> &r : rows)
            p.model.appendRow(r);
    });
    field_sweep::Page page;
    page.root = &p.root;
    page.skip = {p.other};
    page.tables = QStringList{QStringLiteral("tableSites")};
    EXPECT_TRUE(field_sweep::AwaitTables(page).isEmpty());
    // Both rows are there, so the call did wait for the timer instead of returning at once on the
    // empty table.
    EXPECT_EQ(p.model.rowCount(), 2);

    // No widget of the page is named tableNone. The limit of 300 ms keeps the wait for it short.
    page.tables = QStringList{QStringLiteral("tableSites"), QStringLiteral("tableNone")};
    page.tables_ms = 300;
    // Leaves out every field that is found, so the one outcome expected below can come from
    // nothing but the missing table.
    page.leave = [](const field_sweep::Field &) { return true; };
    const std::vector<field_sweep::Outcome> outcomes = field_sweep::Sweep(page);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].field, QStringLiteral("tableNone"));
    EXPECT_FALSE(outcomes[0].ok) << outcomes[0].Describe();
}

}  // namespace
