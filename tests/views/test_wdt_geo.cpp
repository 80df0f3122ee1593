// The device page base: the order of the three steps of a binding, what the page holds of the object,
// and the container that passes the calls on.
#include "views/wdt_geo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev_page_fixture.h"

namespace {

using Log = std::vector<std::string>;

// Notes each step with the object bound at that moment.
class NotingPage : public CWdtGeo {
public:
    NotingPage(std::string name, Log *log) : m_name(std::move(name)), m_log(log) {}
    void UpdateParam(bool save) override { Note(save ? "save" : "show"); }
    void UpdateCtrlState() override { Note("ctrl"); }
    std::vector<CGeoAcq *> bound_at_change;

protected:
    void OnGeoAcqChanged() override
    {
        Note("changed");
        bound_at_change.push_back(m_geo_acq.get());
    }

private:
    void Note(const char *step) { m_log->push_back(m_name + ":" + step); }
    std::string m_name;
    Log *m_log;
};

// A container that notes its own steps.
class NotingMain : public CWdtGeoMain {
public:
    explicit NotingMain(Log *log) : m_log(log) {}
    void UpdateParam(bool save) override { m_log->push_back(save ? "m:save" : "m:show"); }
    void UpdateCtrlState() override { m_log->push_back("m:ctrl"); }

protected:
    void OnGeoAcqChanged() override { m_log->push_back("m:changed"); }

private:
    Log *m_log;
};

TEST(WdtGeo, BindingRunsItsThreeStepsInOrderAndSharesTheObject)
{
    views_test::BuiltStation st(views_test::kBoard10k);
    CGeoAcqPtr acq = st.Kel(true);
    CGeoAcqPtr other = st.Kel(false);
    ASSERT_TRUE(acq && other);
    const long owners = acq.use_count();
    Log log;
    {
        NotingPage page("p", &log);
        EXPECT_FALSE(page.GetGeoAcq());
        page.SetGeoAcq(acq);
        EXPECT_EQ(log, (Log{"p:changed", "p:show", "p:ctrl"}));
        EXPECT_EQ(acq.use_count(), owners + 1);

        // The same object again: the same three steps, no further share.
        page.SetGeoAcq(acq);
        EXPECT_EQ(log, (Log{"p:changed", "p:show", "p:ctrl", "p:changed", "p:show", "p:ctrl"}));
        EXPECT_EQ(acq.use_count(), owners + 1);

        // Another object: the first is let go of, the second is bound before the page hears of it.
        page.SetGeoAcq(other);
        EXPECT_EQ(acq.use_count(), owners);
        EXPECT_EQ(page.bound_at_change, (std::vector<CGeoAcq *>{acq.get(), acq.get(), other.get()}));

        // An empty binding is one too.
        log.clear();
        page.SetGeoAcq(CGeoAcqPtr());
        EXPECT_EQ(log, (Log{"p:changed", "p:show", "p:ctrl"}));
        EXPECT_FALSE(page.GetGeoAcq());

        page.SetGeoAcq(other);
    }
    // A rebuilt station drops its objects; a page that still shows one keeps it alive until it goes.
    std::weak_ptr<CGeoAcq> weak = other;
    NotingPage keeper("k", &log);
    keeper.SetGeoAcq(other);
    other.reset();
    st.dev->BuildBoardsAndAcqs(views_test::kBoard1k, views_test::kKelMethods);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(keeper.GetGeoAcq().get(), weak.lock().get());
    keeper.SetGeoAcq(st.Kel(false));
    EXPECT_TRUE(weak.expired());
}

TEST(WdtGeo, ContainerCallsItselfFirstThenItsChildrenInOrder)
{
    views_test::BuiltStation st(views_test::kBoard1k);
    Log log;
    NotingMain main(&log);
    auto *first = new NotingPage("a", &log);
    auto *second = new NotingPage("b", &log);
    first->setParent(&main);
    second->setParent(&main);
    main.AddChild(first);
    main.AddChild(second);

    main.SetGeoAcqAll(st.Kel(false));
    EXPECT_EQ(log, (Log{"m:changed", "m:show", "m:ctrl", "a:changed", "a:show", "a:ctrl", "b:changed", "b:show",
                        "b:ctrl"}));
    EXPECT_EQ(first->GetGeoAcq(), main.GetGeoAcq());
    EXPECT_EQ(second->GetGeoAcq(), st.Kel(false));

    log.clear();
    main.UpdateParamAll(true);
    main.UpdateCtrlStateAll();
    main.UpdateParamAll(false);
    EXPECT_EQ(log, (Log{"m:save", "a:save", "b:save", "m:ctrl", "a:ctrl", "b:ctrl", "m:show", "a:show", "b:show"}));
}

}  // namespace
