// The SIP data limits in a settings file, under "SIPThreshold/...": the three limits an operator
// sets (apparent-resistivity error ratio, phase-relation error, frequency-effect error), each a flag
// and a bound in the record's own units (ratios and radians). The SIP results page loads them once
// and saves them after its limits dialog was accepted. GUI thread, like the settings file.
#ifndef VEXA_CORE_CONFIG_CFG_DATA_LIMIT_H
#define VEXA_CORE_CONFIG_CFG_DATA_LIMIT_H

#include "core/config/cfg_xml.h"
#include "processing/data_limit.h"

// Takes each limit from cfg: a key that is missing or does not read keeps the record's flag or bound;
// a limit read as off keeps its bound. A bound present but no number above 0 that a float holds
// ("nan", "inf" and "1e400" are none) keeps the record's whole limit, flag and bound, and is
// logged with the file and the key.
void CfgLoadDataLimit(CCfgXml *cfg, DataLimit *limit);

// Stores the three flags and bounds and rewrites the file once; false when it could not be written
// (the values stay in cfg for its next save).
bool CfgSaveDataLimit(CCfgXml *cfg, const DataLimit &limit);

#endif
