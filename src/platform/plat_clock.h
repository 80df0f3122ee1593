// Clocks of the host: a monotonic millisecond clock for time-outs and intervals.
// Everything above the platform layer measures elapsed time through these, never through the wall clock,
// so a clock change on the field computer cannot stretch or cut a wait.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary fixed point; never goes back.
uint64_t plat_mono_ms();
// Microseconds on the same clock.
uint64_t plat_mono_us();
