// How the instrument's self-check verdict words read on the page: the polled verdict of a checked
// item and the stored verdict of every item, for the defined words and for words no instrument
// should send.
#include "core/acq/self_check_rules.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(SelfCheckVerdictText, PolledAndStoredWords)
{
    const QString blanks = QStringLiteral("  ");
    const QString passed = QStringLiteral("已通过");
    const QString failed = QStringLiteral("未通过");
    const struct {
        int32_t word;
        QString polled;
        bool polled_warn;
        QString stored;
        bool stored_warn;
    } rows[] = {
        {0, blanks, false, blanks, false},  // not judged is not a failure
        {1, passed, false, passed, false},
        {2, failed, true, failed, true},
        {3, failed, true, QString(), false},
        {-1, failed, true, QString(), false},
        {INT32_MAX, failed, true, QString(), false},
    };
    for (const auto &r : rows) {
        const SelfCheckVerdictText polled = SelfCheckPolledText(r.word);
        EXPECT_EQ(polled.text, r.polled) << r.word;
        EXPECT_EQ(polled.warn, r.polled_warn) << r.word;
        const SelfCheckVerdictText stored = SelfCheckStoredText(r.word);
        EXPECT_EQ(stored.text, r.stored) << r.word;
        EXPECT_EQ(stored.warn, r.stored_warn) << r.word;
    }
}

}  // namespace
