/*
 * Maps self-check items to input conditions, and reported masks and words to the verdicts and
 * texts to show. The functions keep no state. SelfCheckHasItem relies on SelfCheckItemMode, while
 * the words picked by SelfCheckVerdicts are passed on unchanged, zeros included, and become text
 * only in the two text functions.
 */
#include "core/acq/self_check_rules.h"

#include <QCoreApplication>

#include "core/station/acq_ch_prm.h"

namespace {

const char *const kNotJudged = "  ";
// Only marked for translation here; tr_q looks the text up at each call, under the same "QObject"
// context, which must match.
const char *const kPassed = QT_TRANSLATE_NOOP("QObject", "已通过");
const char *const kFailed = QT_TRANSLATE_NOOP("QObject", "未通过");

QString tr_q(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

bool bit(uint32_t mask, int n)
{
    return ((mask >> n) & 1u) != 0;
}

} // namespace

uint32_t SelfCheckItemMode(int item)
{
    switch (item) {
    case SELF_CHECK_TYPE_INPUT_NOISE:
        return SELF_CHECK_SHORTED;
    case SELF_CHECK_TYPE_FPGA_SIG:
    case SELF_CHECK_TYPE_GAIN:
        return SELF_CHECK_OPEN;
    case SELF_CHECK_TYPE_ATTR_GAIN:
    case SELF_CHECK_TYPE_THD:
    case SELF_CHECK_TYPE_CROSS_TALK:
        return SELF_CHECK_EXT_SIGNAL;
    default:
        return SELF_CHECK_NONE;
    }
}

bool SelfCheckHasItem(uint32_t mode, const SelfCheckItems &checked)
{
    for (int i = 0; i < SELF_CHECK_TYPE_NUM; ++i) {
        // Each of the six items has a condition of its own, so SELF_CHECK_NONE matches nothing.
        if (checked[size_t(i)] && SelfCheckItemMode(i) == mode)
            return true;
    }
    return false;
}

QString SelfCheckMeasChsText(int ch_count, int sel)
{
    QString text;
    for (int i = 0; i < ch_count; ++i) {
        // With ch_count 4 and sel 2 the text lists 1, 2 and 4; a sel outside the range leaves out
        // no channel.
        if (i != sel)
            text += QStringLiteral("%1  ").arg(i + 1);
    }
    return text;
}

std::vector<SelfCheckShown> SelfCheckVerdicts(uint32_t mask, const std::array<int32_t, SELF_CHECK_TYPE_NUM> &words)
{
    std::vector<SelfCheckShown> out;
    auto add = [&](int item) { out.push_back({item, words[size_t(item)]}); };
    if (bit(mask, SELF_CHECK_TYPE_INPUT_NOISE))
        add(SELF_CHECK_TYPE_INPUT_NOISE);
    // One test for both bits keeps the calibration signal from being added twice. Mask 4, gain
    // alone, gives the calibration signal and then gain.
    if (bit(mask, SELF_CHECK_TYPE_FPGA_SIG) || bit(mask, SELF_CHECK_TYPE_GAIN))
        add(SELF_CHECK_TYPE_FPGA_SIG);
    if (bit(mask, SELF_CHECK_TYPE_GAIN))
        add(SELF_CHECK_TYPE_GAIN);
    if (bit(mask, SELF_CHECK_TYPE_ATTR_GAIN) || bit(mask, SELF_CHECK_TYPE_THD)) {
        add(SELF_CHECK_TYPE_ATTR_GAIN);
        add(SELF_CHECK_TYPE_THD);
    }
    if (bit(mask, SELF_CHECK_TYPE_CROSS_TALK))
        add(SELF_CHECK_TYPE_CROSS_TALK);
    return out;
}

SelfCheckVerdictText SelfCheckPolledText(int32_t word)
{
    switch (word) {
    case 0:
        return {QString::fromLatin1(kNotJudged), false};
    case SELF_CHECK_PASSED:
        return {tr_q(kPassed), false};
    // A word such as 3 counts as a failure here, whereas SelfCheckStoredText gives it an empty
    // text and no warning.
    default:
        return {tr_q(kFailed), true};
    }
}

SelfCheckVerdictText SelfCheckStoredText(int32_t word)
{
    switch (word) {
    case 0:
        return {QString::fromLatin1(kNotJudged), false};
    case SELF_CHECK_PASSED:
        return {tr_q(kPassed), false};
    case SELF_CHECK_FAILED:
        return {tr_q(kFailed), true};
    default:
        return {QString(), false};
    }
}
