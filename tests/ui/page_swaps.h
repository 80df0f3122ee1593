// What a window that swaps pages in one place must show: the page chosen and no other, and its own
// controls where they are, not under a page drawn over them. Header-only; widget tests with a shown
// host.
#pragma once

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace ui_test {

// The widget w and the page of pages it lies in, for a message.
inline std::string Describe(const QWidget *w, const std::vector<QWidget *> &pages)
{
    if (!w)
        return "nothing";
    std::string out = std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
    for (const QWidget *p : pages) {
        if (p == w || p->isAncestorOf(w))
            return out + " of the page " + p->metaObject()->className();
    }
    return out;
}

// Whether w is control or lies inside it.
inline bool IsOrIn(const QWidget *w, const QWidget *control)
{
    return w && (w == control || control->isAncestorOf(w));
}

// Of pages, only current is visible (none with current null), and each control is the widget at
// its own centre, both as the host lays out its children and as the screen finds a widget.
inline void ExpectOnlyPageShown(QWidget &host, const std::vector<QWidget *> &pages, const QWidget *current,
                                const std::vector<QWidget *> &controls)
{
    ASSERT_TRUE(host.isVisible());
    for (QWidget *p : pages) {
        if (p == current) {
            EXPECT_TRUE(p->isVisible()) << "the page chosen is not shown: " << Describe(p, pages);
            continue;
        }
        const QRect at(p->mapTo(&host, QPoint(0, 0)), p->size());
        EXPECT_FALSE(p->isVisible()) << "a page not chosen is shown: " << Describe(p, pages) << " at (" << at.x()
                                     << "," << at.y() << ") " << at.width() << "x" << at.height();
    }
    for (QWidget *c : controls) {
        ASSERT_TRUE(c->isVisible()) << Describe(c, pages);
        const QPoint centre = c->rect().center();
        const QWidget *laid = host.childAt(c->mapTo(&host, centre));
        EXPECT_TRUE(IsOrIn(laid, c)) << Describe(c, pages) << " is covered by " << Describe(laid, pages);
        // A host larger than the (offscreen) screen has controls the screen cannot find: those are
        // judged by the layout alone.
        const QPoint global = c->mapToGlobal(centre);
        const QScreen *screen = host.screen();
        if (screen && !screen->geometry().contains(global))
            continue;
        const QWidget *found = QApplication::widgetAt(global);
        EXPECT_TRUE(IsOrIn(found, c)) << Describe(c, pages) << " is, on the screen, under " << Describe(found, pages);
    }
}

// The seed of a generated run of swaps: VEXA_SWAP_SEED when set, else the test's own.
inline unsigned SwapSeed(unsigned own)
{
    const QByteArray env = qgetenv("VEXA_SWAP_SEED");
    return env.isEmpty() ? own : env.toUInt();
}

// One kind of step of a generated run: its name for the trace, and what it does with the run's
// generator (a choice among its own cases).
struct SwapStep {
    const char *name;
    std::function<void(std::mt19937 &rng)> run;
};

// count steps drawn from steps with the seed, each followed by check(steps so far); stops at the
// first fatal failure. The seed (VEXA_SWAP_SEED) and the steps are in each failure's trace.
inline void RunSwapSteps(unsigned seed, int count, const std::vector<SwapStep> &steps,
                         const std::function<void(const std::string &)> &check)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VEXA_SWAP_SEED)");
    std::mt19937 rng(seed);
    std::string done;
    for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
        const SwapStep &step = steps[size_t(std::uniform_int_distribution<int>(0, int(steps.size()) - 1)(rng))];
        step.run(rng);
        done += std::string(" ") + step.name;
        QApplication::processEvents();
        check("steps:" + done);
    }
}

// A draw of 0 to n - 1.
inline int Draw(std::mt19937 &rng, int n)
{
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

} // namespace ui_test
