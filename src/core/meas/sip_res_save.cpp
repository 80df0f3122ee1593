#include "core/meas/sip_res_save.h"

#include "core/meas/geo_meas_sip.h"
#include "foundation/ex_file.h"
#include "platform/plat_file.h"

#include <functional>

namespace {

SipSaveOutcome SaveToPath(const std::string &path, const std::function<bool(FILE *)> &write)
{
    bool opened = false;
    const bool ok = ex_file_save(path.c_str(), [&write, &opened](FILE *f) {
        opened = true;
        return write(f);
    });
    if (ok)
        return SIP_SAVE_OK;
    if (opened)
        return SIP_SAVE_WRITE_FAILED;
    // A device or folder under the name opens as something no file can replace: the results were
    // not written, which is what the user must hear.
    std::string target;
    return plat_file_write_target(path.c_str(), &target) == PLAT_FILE_NOT_REGULAR ? SIP_SAVE_WRITE_FAILED
                                                                                 : SIP_SAVE_OPEN_FAILED;
}

}  // namespace

SipSaveOutcome SipSaveResToPath(CGeoMeasSip *meas, const std::string &path)
{
    if (!meas || path.empty())
        return SIP_SAVE_OPEN_FAILED;
    // Such a file would be written and then refused by every reader.
    if (!meas->HasSrsResult())
        return SIP_SAVE_NO_RESULT;
    return SaveToPath(path, [meas](FILE *f) { return meas->SaveResToFile(f); });
}

SipSaveOutcome SipSaveParamToPath(CGeoMeasSip *meas, const std::string &path)
{
    if (!meas || path.empty())
        return SIP_SAVE_OPEN_FAILED;
    return SaveToPath(path, [meas](FILE *f) { return meas->ExportParamFile(f); });
}
