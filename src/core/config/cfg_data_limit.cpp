#include "core/config/cfg_data_limit.h"

#include <limits>

#include "foundation/clog.h"

namespace {

// The limits kept in the file: item 1 by its error ratio, items 2 and 3 by their error.
struct LimitKeys {
    int idx;
    bool ratio;
    const char *valid_key;
    const char *value_key;
};

const LimitKeys kKeys[] = {
    {DATA_LIMIT_APP, true, CFG_KEY_SIP_APP_ERR_VALID, CFG_KEY_SIP_APP_ERR_VALUE},
    {DATA_LIMIT_CP, false, CFG_KEY_SIP_CP_ERR_VALID, CFG_KEY_SIP_CP_ERR_VALUE},
    {DATA_LIMIT_FS, false, CFG_KEY_SIP_FS_ERR_VALID, CFG_KEY_SIP_FS_ERR_VALUE},
};

// Doubles below this round to a finite float: the largest float and half its last step.
constexpr double kFloatPast = double(std::numeric_limits<float>::max()) + 0x1p103;

} // namespace

void CfgLoadDataLimit(CCfgXml *cfg, DataLimit *limit)
{
    for (const LimitKeys &k : kKeys) {
        const bool had = k.ratio ? limit->GetRatioValid(k.idx) : limit->GetErrValid(k.idx);
        const float had_bound = k.ratio ? limit->GetRatioValue(k.idx) : limit->GetErrValue(k.idx);
        const bool on = cfg->GetBool(QString::fromLatin1(k.valid_key), had);
        const double read = cfg->GetDouble(QString::fromLatin1(k.value_key), had_bound);
        // A bound at or below 0, or past a float, would fail every value it judges: the limit held
        // stays, told by the file and the key. The largest float's own shortest text reads as a
        // double a little above it, which is still that float.
        float bound = had_bound;
        if (read > 0.0 && read < kFloatPast)
            bound = static_cast<float>(read);
        else
            CLOG_WARN("settings file %s: %s = %g is no limit above 0; %g is kept", cfg->FileName().toUtf8().constData(),
                      k.value_key, read, double(had_bound));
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
