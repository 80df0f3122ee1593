// Arbitrary bytes as an SPM parameter file, imported into a SIP measurement of two stations (SIP
// objects built by their station, as a configuration block offering SIP builds them). No read past
// the input and no assertion; an import that is taken leaves a harmonic count of 1..SIP_MAX_HARM,
// records of at most six channels and the stations' own names, and one that is refused changes no
// station record.
// Run: ./fuzz_spm_file [corpus dir] (seeds in fuzz/seeds/fuzz_spm_file)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/acq/geo_acq_sip.h"
#include "core/meas/geo_meas_sip.h"
#include "core/station/board.h"
#include "core/station/dev.h"
#include "foundation/clog.h"
#include "fuzz_bytes.h"

namespace {

constexpr int kStations = 2;

struct Rig {
    Rig()
    {
        clog_set_level(CLOG_LV_ERR + 1); // every refusal logs a line
        for (int i = 0; i < kStations; ++i) {
            auto dev = std::make_shared<CDev>(nullptr, i == 0 ? "fuzz-spm-a" : "fuzz-spm-b");
            dev->BuildBoardsAndAcqs(1u << BOARD_TYPE_AD1282, 1u << GEO_SIP);
            acqs.push_back(std::dynamic_pointer_cast<CGeoAcqSip>(dev->GetGeoAcq(GEO_SIP)));
            devs.push_back(dev);
            meas.AddGeoAcq(acqs.back());
        }
    }
    std::vector<std::shared_ptr<CDev>> devs;
    std::vector<std::shared_ptr<CGeoAcqSip>> acqs;
    CGeoMeasSip meas;
};

void trap_unless(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// A record as its file form, to compare records without their padding bytes.
std::string record_bytes(const SipPrmCh &rec)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f)
        return std::string();
    SipPubWritePrmCh(f, &rec);
    fclose(f);
    std::string out(buf, len);
    free(buf);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig *rig = new Rig;
    std::string before[kStations];
    for (int i = 0; i < kStations; ++i) {
        SipPrmCh rec;
        SipPubInitPrmCh(&rec);
        snprintf(rec.name, sizeof rec.name, "%s", rig->devs[size_t(i)]->m_name.c_str());
        rig->acqs[size_t(i)]->SetParamDev(rec);
        before[i] = record_bytes(rec);
    }
    FILE *f = fuzz_open_bytes(data, size);
    if (!f)
        return 0;
    const bool taken = rig->meas.ImportParamFile(f);
    fclose(f);
    for (int i = 0; i < kStations; ++i) {
        const SipPrmCh rec = rig->acqs[size_t(i)]->GetParamDev();
        trap_unless(rec.ch_num >= 0 && rec.ch_num <= MAX_CH_NUM);
        trap_unless(strncmp(rec.name, rig->devs[size_t(i)]->m_name.c_str(), sizeof rec.name) == 0);
        if (!taken)
            trap_unless(record_bytes(rec) == before[i]);
    }
    if (taken) {
        const int harm = rig->meas.GetParamMeasSip()->harm_num;
        trap_unless(harm >= 1 && harm <= SIP_MAX_HARM);
    }
    return 0;
}
