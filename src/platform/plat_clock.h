// Clocks of the host: a monotonic millisecond clock for time-outs and intervals, and the wall clock
// with local time for time stamps (log lines, files, dates shown to the operator).
// Everything above the platform layer measures elapsed time through these, never through the wall clock,
// so a clock change on the field computer cannot stretch or cut a wait.
#pragma once
#include <cstdint>
#include <ctime>

// Milliseconds since an arbitrary fixed point; never goes back.
uint64_t plat_mono_ms();
// Microseconds on the same clock.
uint64_t plat_mono_us();

// Wall clock: microseconds since 1970-01-01 00:00:00 UTC. Tests replace it (plat_set_wall_clock) to
// stand at a chosen instant, e.g. just before local midnight, without waiting.
typedef int64_t (*PlatWallClock)(void);

int64_t plat_wall_us();
// Replaces the wall clock for the whole process; null restores the system clock.
void plat_set_wall_clock(PlatWallClock clock);

// Broken-down local time of a calendar time (thread-safe); false when the system cannot convert it.
bool plat_localtime(time_t t, struct tm *out);
// One reading of the wall clock as local time with its millisecond (0-999); sec gets the calendar
// time of the same reading. Any output may be null.
void plat_local_now(struct tm *out, int *ms, time_t *sec);
