// The station chooser: a refill never signals and keeps the position, the buttons move without
// wrapping, a pick by the operator signals once.
#include "ui/wdt_choose_dev.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include "dev_table_fixture.h"

namespace {

struct Chooser {
    WdtChooseDev w;
    QComboBox *combo = w.findChild<QComboBox *>("cmbDevList");
    QPushButton *prev = w.findChild<QPushButton *>("btnPrevDev");
    QPushButton *next = w.findChild<QPushButton *>("btnNextDev");
    QSignalSpy spy{&w, &WdtChooseDev::devSelChanged};

    CDevPtr signalled(int i) const { return spy.at(i).at(0).value<CDevPtr>(); }
};

TEST(WdtChooseDev, RefillsQuietlyAndStepsWithoutWrapping)
{
    ui_test::Stations st;
    QVector<CDevPtr> list{st.add("ch"), st.add("ch"), st.add("ch")};
    Chooser c;
    ASSERT_TRUE(c.combo && c.prev && c.next);
    EXPECT_EQ(c.w.GetCurrDev(), nullptr) << "no list yet";

    c.w.SetDevList(&list);
    EXPECT_EQ(c.combo->count(), 3);
    EXPECT_EQ(c.combo->itemText(1), QString::fromStdString(list[1]->m_name));
    EXPECT_EQ(c.w.GetCurrDev(), list[0]) << "the first fill selects the first station";
    EXPECT_EQ(c.spy.count(), 0);

    c.prev->click();  // on the first entry: nothing
    EXPECT_EQ(c.spy.count(), 0);
    for (int i = 0; i < 3; ++i)
        c.next->click();
    ASSERT_EQ(c.spy.count(), 2) << "the third press is on the last entry";
    EXPECT_EQ(c.signalled(0), list[1]);
    EXPECT_EQ(c.signalled(1), list[2]);
    EXPECT_EQ(c.w.GetCurrDev(), list[2]);

    // A refill keeps the position, even with another station there now, and signals nothing.
    std::swap(list[0], list[2]);
    c.w.SetDevList(&list);
    EXPECT_EQ(c.combo->currentIndex(), 2);
    EXPECT_EQ(c.w.GetCurrDev(), list[2]);
    EXPECT_EQ(c.spy.count(), 2);

    c.prev->click();
    ASSERT_EQ(c.spy.count(), 3);
    EXPECT_EQ(c.signalled(2), list[1]);

    // The operator picks an entry: one signal.
    c.combo->setCurrentIndex(0);
    ASSERT_EQ(c.spy.count(), 4);
    EXPECT_EQ(c.signalled(3), list[0]);

    // Shorter list: the old position is gone, nothing is current.
    c.next->click();
    c.next->click();
    QVector<CDevPtr> two{list[0], list[1]};
    c.w.SetDevList(&two);
    EXPECT_EQ(c.combo->count(), 2);
    EXPECT_EQ(c.w.GetCurrDev(), nullptr);

    QVector<CDevPtr> none;
    const int before = c.spy.count();
    c.w.SetDevList(&none);
    EXPECT_EQ(c.combo->count(), 0);
    EXPECT_EQ(c.w.GetCurrDev(), nullptr);
    c.next->click();
    c.prev->click();
    EXPECT_EQ(c.spy.count(), before);
}

} // namespace
