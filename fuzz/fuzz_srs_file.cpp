// Arbitrary bytes as an SRS result file: the reader, then both text exports of whatever it took in,
// whether it accepted the file or stopped part-way, and the re-processor on every file that reads.
// None may stop the program or read past a buffer.
#include <cstdint>
#include <cstdio>

#include "foundation/clog.h"
#include "fuzz_bytes.h"
#include "processing/format_srs.h"
#include "processing/sip_res_recalc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true); // every refusal logs a line
    static FILE *sink = fopen("/dev/null", "wb");
    (void)quiet;
    CFormatSRS srs;
    FILE *f = fuzz_open_bytes(data, size);
    if (!f)
        return 0;
    const bool read = srs.Read(f);
    fclose(f);
    if (read) {
        CSipResRecalc recalc;
        if (recalc.Attach(&srs)) {
            CResultSip out;
            recalc.Recalc(false, false, &out);
            recalc.Recalc(true, true, &out);
            recalc.RecalcGroups(recalc.IsComposed(), false, 2, 0.5f, &out);
        }
    }
    if (sink) {
        srs.ExportAll(sink);
        srs.ExportResOnly(sink);
    }
    return 0;
}
