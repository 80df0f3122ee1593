// The centre's record of each SIP measurement's last start in its working folder: the stations it
// concerned and which of them acknowledged it, under which file name and start time, whether that
// record repeats the start's before, and when it was sent. Written whole or not
// at all, read back after a restart as the resume's evidence beside the stations' own records.
// Internal to the centre: a plain text file beside the settings, one per measurement.
#ifndef VEXA_CORE_MEAS_START_RECORD_H
#define VEXA_CORE_MEAS_START_RECORD_H

#include <optional>
#include <string>

#include "core/acq/attribution.h"

enum : int {
    START_RECORD_BYTES_MAX = 64 * 1024,  // a record larger than this is damaged
    START_RECORD_STATIONS_MAX = 1024,
    START_RECORD_TEXT_MAX = 1024,  // bytes of a name, a file name or the folder, before encoding
};

// The record's path in folder: "sip_last_start.txt" for the survey, "dax_last_start.txt" for the
// single-station measurement.
std::string start_record_path(const std::string &folder, bool single);
// Writes rec into folder whole (a temporary file renamed over the name), naming the folder it was
// written for; false (logged) when it could not be, the file before then kept.
bool start_record_write(const std::string &folder, const AttribStartRecord &rec);
// Removes the measurement's record: it has none.
void start_record_remove(const std::string &folder, bool single);
// The measurement's record in folder; none (logged unless simply absent) when there is none, it is
// damaged, too large, of the other measurement, or written for another folder (copied or moved
// there): no evidence.
std::optional<AttribStartRecord> start_record_read(const std::string &folder, bool single);

#endif
