#include "core/config/cfg_data_limit.h"

#include <cmath>
#include <limits>

#include "foundation/clog.h"

namespace {

// The limits kept in the file: item 1 by its error ratio, items 2 and 3 by their error.
struct LimitKeys {
    int idx;
    bool ratio;
    const char *valid_key;
    const char *value_key;
    double shown;  // the scale of the unit the dialog shows the bound in
};

const LimitKeys kKeys[] = {
    {DATA_LIMIT_APP, true, CFG_KEY_SIP_APP_ERR_VALID, CFG_KEY_SIP_APP_ERR_VALUE, DATA_LIMIT_PERCENT},
    {DATA_LIMIT_CP, false, CFG_KEY_SIP_CP_ERR_VALID, CFG_KEY_SIP_CP_ERR_VALUE, DATA_LIMIT_MILLI},
    {DATA_LIMIT_FS, false, CFG_KEY_SIP_FS_ERR_VALID, CFG_KEY_SIP_FS_ERR_VALUE, DATA_LIMIT_PERCENT},
};

// Doubles below this round to a finite float: the largest float and half its last step.
constexpr double kFloatPast = double(std::numeric_limits<float>::max()) + 0x1p103;

} // namespace

void CfgLoadDataLimit(CCfgXml *cfg, DataLimit *limit)
{
    for (const LimitKeys &k : kKeys) {
        const bool had = k.ratio ? limit->GetRatioValid(k.idx) : limit->GetErrValid(k.idx);
        const float had_bound = k.ratio ? limit->GetRatioValue(k.idx) : limit->GetErrValue(k.idx);
        float bound = had_bound;
        const QString text = cfg->GetText(QString::fromLatin1(k.value_key));
        if (!text.trimmed().isEmpty()) {
            // A bound that is no number, at or below 0, or past a float would fail every value it
            // judges (or none): the limit held stays whole, flag and bound, told by the file and the
            // key. So does one past a float in the unit the dialog shows it in, which its OK could
            // not take back. The largest float's own shortest text reads as a double a little above
            // it, which is still that float.
            bool number = false;
            const double read = text.toDouble(&number);
            // Qt's reading takes "nan" and "inf": neither is a number here.
            if (!number || !std::isfinite(read) || !(read > 0.0) || !(read * k.shown < kFloatPast)) {
                CLOG_WARN("settings file %s: %s = \"%s\" is no limit above 0; the limit held (%s, %g) is kept",
                          cfg->FileName().toUtf8().constData(), k.value_key, text.toUtf8().constData(),
                          had ? "on" : "off", double(had_bound));
                continue;
            }
            bound = static_cast<float>(read);
        }
        const bool on = cfg->GetBool(QString::fromLatin1(k.valid_key), had);
        if (on && !(bound > 0.0f)) {
            // Switched on with no bound of its own and none held: a bound of 0 would fail every value.
            CLOG_WARN("settings file %s: %s is on without a limit above 0; the limit held (%s, %g) is kept",
                      cfg->FileName().toUtf8().constData(), k.valid_key, had ? "on" : "off", double(had_bound));
            continue;
        }
        if (on && k.ratio)
            limit->SetRatio(k.idx, bound);
        else if (on)
            limit->SetErr(k.idx, bound);
        else if (k.ratio)
            limit->ClearRatio(k.idx);
        else
            limit->ClearErr(k.idx);
    }
}

bool CfgSaveDataLimit(CCfgXml *cfg, const DataLimit &limit)
{
    for (const LimitKeys &k : kKeys) {
        const bool on = k.ratio ? limit.GetRatioValid(k.idx) : limit.GetErrValid(k.idx);
        const float bound = k.ratio ? limit.GetRatioValue(k.idx) : limit.GetErrValue(k.idx);
        cfg->SetBool(QString::fromLatin1(k.valid_key), on);
        cfg->SetFloat(QString::fromLatin1(k.value_key), bound);
    }
    return cfg->Save();
}
