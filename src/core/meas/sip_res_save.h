// The SRS result file and the SPM parameter file written to a path: whole or not at all, through a
// temporary beside it.
#pragma once

#include <string>

class CGeoMeasSip;

enum SipSaveOutcome {
    SIP_SAVE_OK = 0,
    SIP_SAVE_OPEN_FAILED = 1,  // nothing could be opened to write to
    SIP_SAVE_WRITE_FAILED = 2, // the file did not go through whole; what held the name is kept
    SIP_SAVE_NO_RESULT = 3,    // no electric channel or harmonic (CGeoMeasSip::HasSrsResult): nothing touched
};

// The name must be a path the user chose; the file is in the system's own coding of names.
SipSaveOutcome SipSaveResToPath(CGeoMeasSip *meas, const std::string &path);
// The SPM parameter file (CGeoMeasSip::ExportParamFile) the same way. A FIFO, folder or device under
// the name is refused as a write that failed: nothing is written into it.
SipSaveOutcome SipSaveParamToPath(CGeoMeasSip *meas, const std::string &path);
