// Arbitrary bytes as CMT, SMT and CRS files: each reader takes them (the CRS reader with and without
// resizing its station list), and what a reader accepted, or kept from a file it refused, is exported
// to /dev/null. The CMT export reads its samples from the file it opened, so the bytes go through a
// temporary file that is removed within the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/clog.h"
#include "fuzz_bytes.h"
#include "platform/plat_file.h"
#include "processing/format_cmt.h"
#include "processing/format_crs.h"
#include "processing/format_smt.h"

namespace {

// Exports of huge tables are correct but slow; a run is about the readers.
constexpr long long kMaxExportRows = 200000;

FILE *null_out()
{
    static FILE *f = fopen("/dev/null", "wb");
    if (!f)
        abort();
    return f;
}

void cmt(const uint8_t *data, size_t size)
{
    const char *tmp = getenv("TMPDIR");
    std::string path;
    const plat_file_t fd = plat_file_create_unique(tmp && *tmp ? tmp : "/tmp", "fuzz_cmt_", &path);
    if (fd == PLAT_FILE_INVALID)
        return;
    const bool written = size == 0 || plat_file_write_at(fd, data, size, 0) == 0;
    plat_file_close(fd);
    if (written) {
        CFormatCMT f;
        f.Open(path.c_str());
        f.Export(null_out());
    }
    plat_file_remove(path.c_str());
}

void smt(const uint8_t *data, size_t size)
{
    CFormatSmt s;
    FILE *f = fuzz_open_bytes(data, size);
    if (!f)
        return;
    s.Read(f);
    fclose(f);
    if (s.GetRows() > 0) {
        float v[4];
        const int n = s.GetRows() < 4 ? s.GetRows() : 4;
        for (int c = 0; c < MAX_CH_NUM; ++c) {
            s.GetChData(c, 0, n, v);
            s.IsOverRange(c, 0, n);
        }
    }
    s.Export(null_out());
}

void crs(const uint8_t *data, size_t size, bool resize)
{
    CFormatCRS c;
    if (!resize)
        c.GetPrmChs().resize(2);
    FILE *f = fuzz_open_bytes(data, size);
    if (!f)
        return;
    FormatCrsRead(f, &c.GetResult(), &c.GetPrmMeas(), &c.GetPrmChs(), resize);
    fclose(f);
    const CsamtPrmMeas &m = c.GetPrmMeas();
    const long long harms = m.harm_num < 0 ? 0 : (m.harm_num > CRS_EXPORT_MAX_HARMS ? CRS_EXPORT_MAX_HARMS : m.harm_num);
    if (harms * FormatCsamtFreqNum(m) * (c.GetResult().GetChNum() + 1) <= kMaxExportRows)
        c.Export(null_out());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true); // refusals and open failures log
    (void)quiet;
    cmt(data, size);
    smt(data, size);
    crs(data, size, true);
    crs(data, size, false);
    return 0;
}
