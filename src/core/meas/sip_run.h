// The presses of a SIP measurement's five buttons, shared by the dialogs that drive one (array SIP
// and DAX): each clears what the last press left in the "geo acq" job, sends on the ticked online
// stations through AcqRun (so a station that refused, failed or did not answer is logged with its
// name and outcome and left out of the polls after its start; a ticked station gone offline is in
// the report as not answering), then switches the polls. The caller checks its page and writes it
// into the measurement before a start, and tells the report; nothing here asks or shows.
//
//   const AcqRunReport r = SipRunStart(meas, SipStartKind::Sip);  // then show the results page
//
// GUI thread (the waits block it; name the step with a CWaitStep for the progress window).
#ifndef VEXA_CORE_MEAS_SIP_RUN_H
#define VEXA_CORE_MEAS_SIP_RUN_H

#include <cstdint>

#include "core/acq/acq_run.h"

class CGeoMeas;

enum class SipStartKind : uint8_t {
    Sip,            // the SIP acquisition (92), then spectrum and result polling on
    GroundRes,      // ground resistance (60), result polling on; what the run is seen to measure is its
    SelfPotential,  // self potential (61, one start time for all), the same for dc/ac
};

// The polls of a measurement's press: 16 x 500 ms after a start, the same after a stop.
AcqRunOpts SipRunOptsStart();
AcqRunOpts SipRunOptsStop();

// A start of that kind on the active stations of meas.
AcqRunReport SipRunStart(CGeoMeas &meas, SipStartKind kind, const AcqRunOpts &opts = SipRunOptsStart());
// The stop (51) of the active stations, then spectrum and result polling off.
AcqRunReport SipRunStop(CGeoMeas &meas, const AcqRunOpts &opts = SipRunOptsStop());
// "Get results": the stations that no measurement has taken and whose own record is this
// measurement's become its own (ClaimStations), spectrum and result polling on, then one poll pass
// that does not wait for the replies.
uint16_t SipRunPollOnce(CGeoMeas &meas);
// What closing the dialog leaves: polling off and nothing left in the "geo acq" job.
void SipRunClose(CGeoMeas &meas);
// A dialog shown again over stations that still acquire: the stations no measurement has taken whose
// own record is this measurement's (a survey the centre started before it was started again) become
// the measurement's (ClaimStations), and spectrum and result polling go on, as the start left them before the close, so the
// results go on from where they stood. Nothing when no station is busy. Sends nothing itself; true
// when polling was turned on.
bool SipRunResume(CGeoMeas &meas);

#endif
