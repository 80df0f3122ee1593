/*
 * Stores a list of named points as a version, a count and then the name, X and Y of each point.
 * The reader takes the fields in the order the writer puts them, so a change on one side needs the
 * same change on the other. It tests version and count before it reserves memory, since both come
 * from the file.
 */
#include "processing/sip_point_list.h"

#include <cstring>

#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "processing/prm_io.h"

namespace {

// The smallest point a file can hold: an empty name (its length alone), X and Y.
constexpr long kMinPointBytes = 12;

} // namespace

size_t SipPubWritePointList(FILE *f, int32_t ver, const std::vector<SipPwPoint> &list)
{
    size_t n = ex_fwrite_s32(f, ver);
    n += ex_fwrite_s32(f, static_cast<s32>(list.size()));
    for (const SipPwPoint &pt : list) {
        n += PrmWriteText(f, pt.name, sizeof(pt.name));
        n += ex_fwrite_float(f, pt.x);
        n += ex_fwrite_float(f, pt.y);
    }
    return n;
}

bool SipPubReadPointList(FILE *f, int32_t min_ver, int32_t max_ver, std::vector<SipPwPoint> *out,
                         const char *what)
{
    PrmReader rd(f, what);
    int32_t ver = 0;
    if (!rd.S32(&ver, "the list version"))
        return false;
    if (ver < min_ver || ver > max_ver) {
        CLOG_WARN("%s refused: list version %d (this program reads up to %d)", what, ver, max_ver);
        return false;
    }
    int32_t count = 0;
    if (!rd.S32(&count, "the point count"))
        return false;
    const long left = ex_fbytes_left(f);
    // With 120 bytes left a count of 11 is refused, since 120 / 12 allows 10. Dividing the bytes
    // left, rather than multiplying the count, cannot overflow.
    if (count < 0 || count > SIP_POINT_LIST_MAX || count > left / kMinPointBytes) {
        CLOG_WARN("%s refused: %d points (at most %d, %ld bytes left)", what, count, SIP_POINT_LIST_MAX, left);
        return false;
    }
    out->reserve(out->size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        SipPwPoint pt;
        memset(&pt, 0, sizeof(pt));
        if (!rd.Text(pt.name, sizeof(pt.name), "a point name") || !rd.F32(&pt.x, "a point's X") ||
            !rd.F32(&pt.y, "a point's Y"))
            return false;
        out->push_back(pt);
    }
    return true;
}
