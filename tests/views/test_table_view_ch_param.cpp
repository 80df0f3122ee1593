// The channel table's view: which columns edit through the combo delegate, and a gain chosen in the
// editor the way an operator chooses it, from the board's list into the record.
#include "views/table_view_ch_param.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include "core/station/acq_ch_prm.h"
#include "dev_page_fixture.h"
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

}  // namespace
