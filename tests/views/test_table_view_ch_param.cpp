// The channel table's view: which columns edit through the combo delegate, and a gain chosen in the
// editor the way an operator chooses it, from the board's list into the record, and a record value
// the list lacks or a text that is no value kept whatever way the cell is edited.
#include "views/table_view_ch_param.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "core/station/acq_ch_prm.h"
#include "dev_page_fixture.h"
#include "ui/cell_editor.h"
#include "ui/item_delegates.h"
#include "views/model_ch_param.h"

namespace {

std::vector<bool> Served(const QTableView &view, int columns)
{
    std::vector<bool> out;
    for (int c = 0; c < columns; ++c)
        out.push_back(qobject_cast<CItemCmb *>(view.itemDelegateForColumn(c)) != nullptr);
    return out;
}

TEST(TableViewChParam, GainColumnsAreOnlyEverAdded)
{
    CTableViewChParam view;
    EXPECT_EQ(Served(view, 5), (std::vector<bool>{true, true, true, false, false}));
    view.SetGainCount(2);
    EXPECT_EQ(Served(view, 5), (std::vector<bool>{true, true, true, true, false}));
    view.SetGainCount(1);
    EXPECT_EQ(Served(view, 5), (std::vector<bool>{true, true, true, true, false}));
    // One delegate for all of them.
    EXPECT_EQ(view.itemDelegateForColumn(0), view.itemDelegateForColumn(3));
}

TEST(TableViewChParam, AGainChosenInTheEditorReachesTheRecord)
{
    views_test::BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    CModelChParam model;
    model.SetGeoAcq(acq);
    CTableViewChParam view;
    view.SetGainCount(2);
    view.setModel(&model);
    view.show();

    const QModelIndex cell = model.index(3, 3);
    view.setCurrentIndex(cell);
    view.edit(cell);
    auto *editor = view.viewport()->findChild<QComboBox *>();
    ASSERT_NE(editor, nullptr);
    QStringList offered;
    for (int i = 0; i < editor->count(); ++i)
        offered << editor->itemText(i);
    EXPECT_EQ(offered, (QStringList{"1", "3", "5", "9"}));
    EXPECT_EQ(editor->currentText(), QStringLiteral("1"));
    editor->setCurrentIndex(editor->findText(QStringLiteral("9")));
    view.itemDelegateForColumn(3)->setModelData(editor, &model, cell);

    acq->Lock();
    EXPECT_EQ(AcqChPrmGetGain(acq->GetTestPrm(), 3, 1), 9);
    EXPECT_EQ(AcqChPrmGetGain(acq->GetTestPrm(), 3, 0), 1);
    acq->Unlock();
    EXPECT_EQ(cell.data(), QVariant(9));
}

// The 10 kHz board offers attenuation 1 and gains 1, 3, 5 and 9. A value the record holds off those
// lists (a station's own) is shown as it is and kept when the editor opens and closes or a key is
// typed; a text that is no value for the cell is refused, the record keeping its value.
TEST(TableViewChParam, ACellKeepsWhatItHoldsUnlessAValueIsChosen)
{
    using cell_test::Way;
    enum { kIn = CModelChParam::COL_INPUT, kAtt = CModelChParam::COL_ATT, kG1 = CModelChParam::COL_GAIN, kG2 };
    const int kHeld = -1;
    const struct {
        int col;
        uint8_t held;
        Way way;
        const char *text;
        int stored;  // kHeld: what it held
        const char *shown;
    } rows[] = {
        {kAtt, 1, Way::OpenClose, "", kHeld, "1"},
        {kAtt, 4, Way::OpenClose, "", kHeld, "1/4"},
        {kG1, 5, Way::OpenClose, "", kHeld, "5"},
        {kG2, 7, Way::OpenClose, "", kHeld, "7"},
        {kIn, 2, Way::OpenClose, "", kHeld, ""},
        {kG2, 7, Way::Typed, "abc", kHeld, "7"},
        {kAtt, 4, Way::Pasted, "1/abc", kHeld, ""},
        {kAtt, 4, Way::Pasted, "abc", kHeld, ""},
        {kAtt, 4, Way::Pasted, "1/300", kHeld, ""},
        {kAtt, 4, Way::Pasted, "", kHeld, ""},
        {kAtt, 4, Way::Pasted, "1/0", kHeld, ""},
        {kG1, 5, Way::Pasted, "258", kHeld, ""},
        {kG1, 5, Way::Pasted, "abc", kHeld, ""},
        {kG1, 5, Way::Pasted, "", kHeld, ""},
        {kG1, 5, Way::Pasted, "-1", kHeld, ""},
        {kIn, 1, Way::Pasted, "其他", kHeld, ""},
        {kIn, 1, Way::Pasted, "", kHeld, ""},
        {kG2, 7, Way::Choose, "9", 9, ""},
        {kAtt, 4, Way::Choose, "1", 1, ""},
        {kAtt, 4, Way::Pasted, "1/8", 8, ""},
        {kIn, 2, Way::Choose, "内部标定", 1, ""},
    };
    views_test::BuiltStation st(views_test::kBoard10k);
    const CGeoAcqPtr acq = st.Kel(true);
    CModelChParam model;
    model.SetGeoAcq(acq);
    CTableViewChParam view;
    view.SetGainCount(2);
    view.setModel(&model);
    view.show();
    const uint8_t ch = 2;
    auto value = [&](int col) {
        uint8_t v = 0;
        views_test::WithPrm(acq, [&](AcqChPrm *p) {
            v = col == kIn ? AcqChPrmGetInput(p, ch)
              : col == kAtt ? AcqChPrmGetAtt(p, ch)
                            : AcqChPrmGetGain(p, ch, uint8_t(col - kG1));
        });
        return int(v);
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.col) + " held " + std::to_string(r.held) + ", " + cell_test::WayName(r.way) +
                     " '" + r.text + "'");
        views_test::WithPrm(acq, [&](AcqChPrm *p) {
            if (r.col == kIn)
                AcqChPrmSetInput(p, ch, r.held);
            else if (r.col == kAtt)
                AcqChPrmSetAtt(p, ch, r.held);
            else
                AcqChPrmSetGain(p, ch, uint8_t(r.col - kG1), r.held);
        });
        const QModelIndex cell = model.index(ch, r.col);
        const cell_test::Opened o = cell_test::Edit(&view, cell, r.way, QString::fromUtf8(r.text));
        if (r.way == Way::OpenClose || r.way == Way::Typed) {
            EXPECT_TRUE(o.opened);
            EXPECT_EQ(o.shown, QString::fromUtf8(r.shown));
        }
        EXPECT_EQ(value(r.col), r.stored == kHeld ? int(r.held) : r.stored);
        EXPECT_EQ(view.indexWidget(cell), nullptr) << "the editor stayed open";
    }
}

}  // namespace
