// The one start button of the dialogs that start and stop a station's acquisition in one method:
// whether it can be pressed, what it says, its warning style, and when the operator must be told
// that the station left the dialog's method. Plain code on the station's reported state, so that
// every dialog decides alike. No lock of its own; the station overload reads the station's locked
// accessors, any thread.
#ifndef VEXA_CORE_ACQ_ACQ_START_BUTTON_H
#define VEXA_CORE_ACQ_ACQ_START_BUTTON_H

#include <cstdint>

class CDev;

// Which text the button shows.
enum class AcqStartLabel {
    Keep,  // an offline station's task state is stale: the text stays as it was
    Start, // "启动采集"
    Stop,  // "停止采集"
};

struct AcqStartButton {
    bool enabled = false;
    // The warning style (a busy station).
    bool warn = false;
    AcqStartLabel label = AcqStartLabel::Keep;
    // The station reports another method and the button was enabled until now: the one box saying
    // so opens after the button has been disabled, so a timer that ticks while the box is open
    // finds it disabled and opens no second one.
    bool mode_switched = false;
};

// The state of the reported station's button. has_station false: no current station. method: the
// status block's method; wanted: the dialog's. A station that never reported a method
// (GEO_METHOD_UNSET) has not left the dialog's. was_enabled: the button's state until now.
AcqStartButton AcqStartButtonOf(bool has_station, int32_t method, int32_t wanted, bool online, bool idle,
                                bool was_enabled);
// The same from the station's own state; dev may be null.
AcqStartButton AcqStartButtonOf(const CDev *dev, int32_t wanted, bool was_enabled);

#endif
