// Raw time-series reply bodies (52) into an acquisition object's spool reader, with the spool
// "test.dat" closed and open in a temporary working folder (the first input byte chooses, and
// where the stream stands). No read past a body, no assertion, nothing written beyond the records
// a taken reply carries, and the next index moves only by what was written.
// Run: ./fuzz_raw_reply [corpus dir] (seeds in fuzz/seeds/fuzz_raw_reply)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/acq/cmd_tx_acq.h"
#include "core/cmd_catalog.h"
#include "core/geo_acq_test.h"
#include "tmp_path.h"
#include "core/station/board.h"
#include "foundation/clog.h"
#include "foundation/ex_file.h"
#include "link/cmd.h"
#include "link/tlv.h"

namespace {

constexpr size_t kCtlBytes = 1;  // bit 0: spool open; bits 1-7: the next index
constexpr long kRecordBytes = 4 * 6;

struct Rig {
    Rig() : acq(std::make_shared<core_test::GeoAcqTest>(nullptr))
    {
        clog_set_level(CLOG_LV_ERR + 1);
        std::string tmpl = tmp_folder() + "/fuzz_raw_XXXXXX";
        char cwd[4096];
        if (!mkdtemp(&tmpl[0]) || !getcwd(cwd, sizeof cwd))
            std::abort();
        dir = tmpl;
        home = cwd;
        acq->SetBoard(std::make_shared<CBoardAd1282>(), 2);
    }
    // The spool is opened by its name in the working folder: the temporary folder only for that
    // moment, since libFuzzer writes its corpus by relative paths.
    void open_spool()
    {
        if (chdir(dir.c_str()) != 0)
            std::abort();
        acq->StartMonitorRaw(true);
        if (chdir(home.c_str()) != 0)
            std::abort();
    }
    std::string spool() const { return dir + "/" + GEO_ACQ_RAW_FILE_NAME; }
    std::shared_ptr<core_test::GeoAcqTest> acq;
    std::string dir;
    std::string home;
};

void trap_unless(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig *rig = new Rig;
    if (size < kCtlBytes || size - kCtlBytes > 0xFFFF)
        return 0;
    const bool open = data[0] & 1;
    const uint32_t next = data[0] >> 1;
    // Without the "geo acq" job nothing is queued: only the file is opened.
    if (open)
        rig->open_spool();
    else
        rig->acq->StopMonitorRaw();
    rig->acq->SetRawStart(next);

    cmd_t *resp = cmd_new(nullptr, CMD_CODE_ACQ_GET_RAW, 1, 0);
    resp->tlvp = tlvp_new();
    // The frame reader drops a body that does not parse.
    if (tlvp_parse(resp->tlvp, data + kCtlBytes, uint32_t(size - kCtlBytes)) == 0) {
        const uint16_t r = rig->acq->GetDataRawFromCmd(resp);
        const uint32_t after = rig->acq->GetRawNext();
        const uint32_t n = cmd_get_u32(resp, ACQ_RAW_TAG_COUNT, 0);
        if (r != 0 || !open || n == 0) {
            // Refused, no spool, or no samples: at most a rewind.
            trap_unless(after <= next);
        } else {
            trap_unless(n <= GEO_ACQ_RAW_PER_REQ && after == next + n);
            const long size_now = ex_file_size(rig->spool().c_str());
            trap_unless(size_now == long(next + n) * kRecordBytes);
        }
        float out[GEO_ACQ_RAW_PER_REQ];
        uint32_t first = 0;
        rig->acq->Lock();
        const int got = rig->acq->ReadRawCh(data[0] % 7, out, GEO_ACQ_RAW_PER_REQ, &first);
        rig->acq->Unlock();
        trap_unless(got >= 0 && got <= GEO_ACQ_RAW_PER_REQ);
    }
    cmd_free(resp);
    return 0;
}
