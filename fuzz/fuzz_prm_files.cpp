// Arbitrary files through the four readers of the SIP and CSAMT parameter records and the FTB import.
// Whatever a reader leaves behind stays within the records' limits, and a record it accepts writes a
// file that reads back to the same record. The FTB import takes a block it can lay out whole or
// leaves the block untouched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/clog.h"
#include "processing/csamt_prm.h"
#include "processing/sip_prm.h"

namespace {

struct MemOut {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = nullptr;
    MemOut() { f = open_memstream(&buf, &len); }
    void close()
    {
        if (f)
            fclose(f);
        f = nullptr;
    }
    ~MemOut()
    {
        close();
        free(buf);
    }
};

void need_nul(const char *field, size_t size)
{
    if (memchr(field, 0, size) == nullptr)
        abort();
}

// Reads data into rec with read, and on success checks that write(rec) reads back to a record
// that writes the very same bytes.
template <class Rec, class Read, class Write, class Check>
void check_reader(const uint8_t *data, size_t size, Rec rec, Read read, Write write, Check check)
{
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!in)
        return;
    const bool ok = read(in, &rec);
    fclose(in);
    check(rec);
    if (!ok)
        return;
    MemOut first;
    if (!first.f)
        return;
    write(first.f, &rec);
    first.close();
    Rec again = rec;
    FILE *back = fmemopen(first.buf, first.len, "rb");
    if (!back)
        return;
    if (!read(back, &again))
        abort();
    fclose(back);
    MemOut second;
    if (!second.f)
        return;
    write(second.f, &again);
    second.close();
    if (second.len != first.len || memcmp(second.buf, first.buf, first.len) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (clog_set_level(CLOG_LV_ERR + 1), true);
    (void)quiet;
    // fmemopen refuses a size of 0.
    if (size == 0)
        return 0;

    SipPrmMeas sm;
    SipPubInitPrmMeas(&sm);
    check_reader(data, size, sm, SipPubReadPrmMeas, SipPubWritePrmMeas, [](const SipPrmMeas &r) {
        need_nul(r.project_name, sizeof(r.project_name));
        need_nul(r.file_name, sizeof(r.file_name));
        need_nul(r.curr_station, sizeof(r.curr_station));
    });

    SipPrmCh sc;
    SipPubInitPrmCh(&sc);
    check_reader(data, size, sc, SipPubReadPrmCh, SipPubWritePrmCh, [](const SipPrmCh &r) {
        need_nul(r.name, sizeof(r.name));
        if (r.ch_num < 0 || r.ch_num > MAX_CH_NUM)
            abort();
    });

    CsamtPrmMeas cm;
    memset(&cm, 0, sizeof(cm));
    CsamtPubInitPrmMeas(&cm);
    check_reader(data, size, cm, CsamtPubReadPrmMeas, CsamtPubWritePrmMeas, [](const CsamtPrmMeas &r) {
        need_nul(r.project_name, sizeof(r.project_name));
        need_nul(r.file_name, sizeof(r.file_name));
        if (r.freq_table.freq_num < 0 || r.freq_table.freq_num > CSAMT_MAX_FREQ_NUM)
            abort();
        // Timing and harmonics of whatever the file named: no assertion, no undefined behaviour.
        volatile double sink = CsamtPubGetTotalTime(&r.freq_table);
        for (int i = 0; i < r.freq_table.freq_num; ++i) {
            sink = CsamtPubGetSamplesOf(&r.freq_table, i) + CsamtPubGetHarmFreq(&r, i, r.harm_num & 63) +
                   (CsamtPubIsHarmValid(&r, i, 1) ? 1 : 0);
            CsamtFreqItem it = r.freq_table.items[i];
            CsamtPubCalGapTime(r.line_no, &it);
        }
        (void)sink;
    });

    CsamtPrmMeas ftb;
    memset(&ftb, 0, sizeof(ftb));
    CsamtPubInitPrmMeas(&ftb);
    const CsamtPrmMeas before = ftb;
    if (FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "rb")) {
        const bool taken = CsamtFtbRead(in, &ftb);
        fclose(in);
        if (taken ? CsamtPubBadField(&ftb) != nullptr : memcmp(&ftb, &before, sizeof(ftb)) != 0)
            abort();
    }

    CsamtPrmCh cc;
    CsamtPubInitPrmCh(&cc);
    check_reader(data, size, cc, CsamtPubReadPrmCh, CsamtPubWritePrmCh, [](const CsamtPrmCh &r) {
        for (int i = 0; i < MAX_CH_NUM; ++i) {
            need_nul(r.coil_name[i], sizeof(r.coil_name[i]));
            need_nul(r.cal_coil_name[i], sizeof(r.cal_coil_name[i]));
        }
    });
    return 0;
}
