// What one measurement holds of one station. Two measurements share a station's acquisition object
// (the array SIP survey and the single-station measurement), and each keeps its own part of it. A
// part holds only what the rules of core/acq/attribution.h give that measurement's own runs:
//   - spectra: the station's array while the measurement holds the station (its acknowledged start,
//     its resume or "Get results"); when the other one takes the station, a copy of the array as it
//     then stands, until this measurement takes the station again; blocks set aside while nobody
//     held the station, of the run they were shaped for (CGeoAcq::TakeParked). A start the station
//     refused or never answered leaves it nothing there;
//   - record: the station record and channel records it started or resumed with;
//   - common results, kind by kind: what its own acknowledged ground-resistance and self-potential
//     starts are seen to produce (CGeoAcq::FillPartNoLock); a refused start leaves the kind empty.
// Nothing is ever taken from the other measurement's part, and what cannot be told to be a run's
// is missing. The measurement owns its parts (CGeoMeas); the acquisition object only knows, weakly,
// whose part its array and each kind of its common results fill now (CGeoAcq::TakeSpect,
// TakeCommKind).
#ifndef VEXA_CORE_ACQ_MEAS_PART_H
#define VEXA_CORE_ACQ_MEAS_PART_H

#include <any>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/acq/geo_acq.h"

struct MeasPart {
    // Guards everything below: the GUI thread takes and shows, "Cmd_Recv" fills the common results,
    // a save reads on a worker. Taken inside the station's acquisition lock, never around it.
    mutable std::mutex lock;
    // The spectra (the station's live array or the copy kept of it); null: none of its own.
    std::shared_ptr<CSpectArray> spect;
    // Its last start did not reach the station: the station's array is not its own, whoever holds it.
    bool spect_missing = false;
    // The record it started or resumed with: the six channel records and the method's own record
    // (a SipPrmCh for SIP).
    bool has_record = false;
    AcqChInfo ch[GEO_ACQ_CH_NUM];
    std::any record;
    // What its last start, acknowledged by the station, sent there (a method's own record of the
    // run: a SIP block and station record); empty when its last start did not reach the station.
    // A station that lost the part (its parameters read again, another start that may have reached
    // it) comes back only to a run still reporting this.
    std::any run;
    // The station's acknowledged method starts counted with that start (CGeoAcq::MethodStarts).
    uint64_t run_epoch = 0;
    // The kinds it has started on the station, and their words in comm (the others stay 0).
    bool started[ACQ_COMM_KIND_NUM] = {};
    AcqCommRes comm;
};

#endif
