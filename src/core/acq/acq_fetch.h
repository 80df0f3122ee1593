// What a press fetches from each of its stations before it starts or switches them: the station's
// status asked anew, then the common results and the blocks it holds that the centre lacks, so that
// what a run made there is that run's before a start replaces it (a station may clear them when it
// starts) and what it held before the new run is known. Every station of the press is asked at once,
// through the same window of requests in flight as the starts that follow, each request timed from
// its sending, ahead of the periodic poll (CPress, core/press.h): a press costs about one more round of
// the window, and a silent station one poll time-out in all, however many stations it holds up.
//
//   std::vector<AcqFetchItem> items = ...;   // one per station, its object and the start's kind
//   if (!AcqFetchHeldAll(&items)) { nothing is sent: the operator cancelled }
//   // items[i].outcome: 0 when all of it came; the start must not go to any other station
//
// GUI thread: the wait shows itself and Cancel ends it at once (core/wait_watch.h).
#ifndef VEXA_CORE_ACQ_ACQ_FETCH_H
#define VEXA_CORE_ACQ_ACQ_FETCH_H

#include <cstdint>
#include <optional>
#include <vector>

#include "core/acq/geo_acq.h"

// One station of a press: the object its start goes through, the kind of common start it is (none:
// the method's own start, another task, a switch of method), and what fetching first came to.
struct AcqFetchItem {
    CGeoAcqPtr acq;
    std::optional<AcqCommKind> comm;
    // 0: all of it came (or there was nothing to ask: no station, a ground-resistance start that
    // names no channel). Else the first failure: the status ask unanswered (ERR_CMD_REQ_TIMEOUT) or
    // refused (its code), a fetch refused or unanswered, ERR_JOB_ABORTED once the operator cancelled.
    uint16_t outcome = 0;
};

// Asks and fetches for every item at once. Per station: a status report the station sends after the
// press began (the periodic poll's among them) serves as its answer, else the station is asked; once
// it has answered, the common results of the start's object it holds and lacks are fetched, and the
// blocks each of the station's acquisition objects holds of a run and lacks (a start through one
// object may empty the blocks the station stored for another method's measurement), up to four
// rounds. A station that did not answer the ask is asked for nothing more. False when the operator
// cancelled: every request still awaited is withdrawn, and the items not yet ended have
// ERR_JOB_ABORTED. GUI thread.
bool AcqFetchHeldAll(std::vector<AcqFetchItem> *items);

#endif
