// Arbitrary bytes as a CLB or CLC calibration file: the load, lookups on every path (the model and
// the nominal response below 7.5 Hz, a channel at and above NCHN) and the text export.
#include <cstdint>
#include <cstdio>

#include <QString>

#include "core/items/item_clx.h"
#include "foundation/clog.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    // A calibration of a few hundred records; longer inputs only make the fit slower.
    if (size > 8192)
        return 0;
    // The name decides between the fitted model and the nominal response.
    const bool nominal = size > 0 && (data[0] & 1);
    const std::string path =
        fuzz_input_path(nominal ? (std::string(CLX_NOMINAL_COIL_CODE) + "_fuzz").c_str() : "fuzz_clx_file", ".CLC");
    if (!fuzz_input_to_file(path, data, size))
        return 0;
    CItemFileClx item;
    const bool loaded = item.Load(QString::fromStdString(path));
    std::remove(path.c_str());
    if (!loaded)
        return 0;
    const int nchn = item.GetHeader().NCHN;
    for (int c : {0, nchn - 1, nchn, nchn + 1})
        for (int s : {-1, 15, 2400})
            for (float f : {0.0f, 1.0f, 5.0f, 7.5f, 100.0f, 1e6f}) {
                std::complex<double> z;
                item.DoGetCalValue(c, s, f, &z);
            }
    item.ExportText("/dev/null");
    return 0;
}
