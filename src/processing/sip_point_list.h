// The named point list of the SIP files: the SRS file's supply points and the SPM file's electrodes
// share one form (list version, count, then per point its name as a string and X, Y in metres). Each
// file stores its own list version; the reader and writer are the same.
// Plain functions; the FILE belongs to the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "processing/sip_prm.h"

enum {
    // Points a list may hold; the bytes left in the file bound a count as well.
    SIP_POINT_LIST_MAX = 1 << 16,
};

// Writes the list under version ver; returns the bytes written.
size_t SipPubWritePointList(FILE *f, int32_t ver, const std::vector<SipPwPoint> &list);

// Reads a list whose version lies in min_ver to max_ver and appends each point to *out once it has
// been read whole (a caller that must not see half a list reads into a temporary). False, after one
// log line naming what, at a field cut short, a version outside the range, a count below 0, above
// SIP_POINT_LIST_MAX or larger than the bytes left can hold, or a name of more than 255 characters.
bool SipPubReadPointList(FILE *f, int32_t min_ver, int32_t max_ver, std::vector<SipPwPoint> *out,
                         const char *what);
