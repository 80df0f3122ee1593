// Arbitrary bytes as the spectrum and result blocks of a result file: each reader alone, then both in
// the order an SRS file stores them. A block a reader accepts must write again, read back the same,
// and serve the mask and dump operations without stopping.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/clog.h"
#include "fuzz_bytes.h"
#include "processing/result.h"
#include "processing/spect_array.h"

namespace {

template <class Write> std::string written(Write write)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f)
        abort();
    write(f);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

// A block that was read writes again, and what it writes reads back to the same block.
template <class Block, class Write, class Read> void check_round_trip(Block &a, Write write, Read read)
{
    const std::string block = written([&](FILE *f) {
        if (!write(a, f))
            abort();
    });
    Block b;
    FILE *f = fuzz_open_bytes(reinterpret_cast<const uint8_t *>(block.data()), block.size());
    if (!f || !read(b, f))
        abort();
    fclose(f);
    if (written([&](FILE *g) { write(b, g); }) != block)
        abort();
}

void check_spect(CSpectArray &a)
{
    check_round_trip(a, [](CSpectArray &x, FILE *f) { return x.DoWrite(f); },
                     [](CSpectArray &x, FILE *f) { return x.DoRead(f); });
    const int len = a.DoGetBlockMaskLen();
    std::string mask(static_cast<size_t>(len) + 1, '\0');
    u8 *m = reinterpret_cast<u8 *>(&mask[0]);
    a.DoGetMaskOf(false, m, len, -1);
    a.DoIsMaskFull(m, len);
    a.DoReserveCalNum(a.DoGetCalNumOfMask(m, len));
    // An array without items prints only its channel titles; those of a large empty shape would only
    // slow the run down.
    if (a.DoGetItemNum() > 0)
        written([&](FILE *g) { a.DoPrint(g); });
}

void check_result(CResult &r)
{
    check_round_trip(r, [](CResult &x, FILE *f) { return x.Write(f); }, [](CResult &x, FILE *f) { return x.Read(f); });
    for (int c = 0; c < r.GetChNum(); ++c)
        r.GetResItem(c, r.GetFreqNum() - 1, r.GetHarmNum() - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true); // every refusal logs a line
    (void)quiet;
    {
        CSpectArray a;
        FILE *f = fuzz_open_bytes(data, size);
        if (a.DoRead(f))
            check_spect(a);
        fclose(f);
    }
    {
        CResult r;
        FILE *f = fuzz_open_bytes(data, size);
        if (r.Read(f))
            check_result(r);
        fclose(f);
    }
    {
        CSpectArray a;
        CResult r;
        FILE *f = fuzz_open_bytes(data, size);
        if (a.DoRead(f) && r.Read(f))
            check_result(r);
        fclose(f);
    }
    return 0;
}
