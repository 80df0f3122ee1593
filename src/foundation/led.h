// Blink patterns for up to four status LEDs of a device: named events at three priorities, each
// with a condition and a sequence of steps, played tick by tick (one tick = 100 ms) through a
// driver callback. The program creates only the tables and the default event; the thread "led"
// exists for devices that drive real LEDs.
//
// One lock guards the tables and the player. Conditions run under it (they must not call into this
// module); the driver callback runs outside it.
#pragma once

#include "foundation/cobj.h"

struct CList;
struct LedEvent;

enum {
    LED_COUNT = 4,
    LED_TICK_MS = 100,
    LED_START_DELAY_MS = 1000,
    LED_PRIO_LOW = 0,
    LED_PRIO_MID = 1,
    LED_PRIO_HIGH = 2,
    LED_PRIO_COUNT = 3,
};

#define LED_DEFAULT_NAME "LED_DEFAULT"

// True while the event is active. Null: never active.
typedef bool (*led_cond_fn)(LedEvent *event);
// Switches one LED.
typedef void (*led_set_fn)(int led, bool on);

// One step (kind "LedStyle"): on for `on` ticks, then off for `off` ticks.
struct LedStyle {
    int led;
    int on;
    int off;
};

// An event (kind "LedEvent"); freeing it frees its steps and its name.
struct LedEvent {
    char *name;
    led_cond_fn cond;
    CList *styles;  // LedStyle items in play order
};

extern const CObjType led_style_type;
extern const CObjType led_event_type;

// The three priority lists, the play list and the default event (no condition, no steps). A second
// call does nothing.
void led_init();
// Starts the thread "led": all LEDs off, a pause of one second, then a tick every 100 ms.
void led_start();
// Stops "led" and frees the tables.
void led_deinit();

// Null: ticks change no LED.
void led_set_callback(led_set_fn set);

// Lent; lives until led_deinit. Priorities searched from low to high; "LED_DEFAULT" is the default.
LedEvent *led_event_find(const char *name);
// Finds the event (any priority) or creates it at that priority; sets its condition either way.
// Null for a priority outside 0-2 or before led_init.
LedEvent *led_event_register(const char *name, led_cond_fn cond, int priority);
void led_event_add_style(const char *name, int led, int on, int off);
// A long flash, `count` short ones, a one-second pause: (led,15,5), count x (led,1,5), (led,0,10).
void led_event_blink(const char *name, int led, int count);
void led_default_blink(int count);
// Priority 0: with a count, the blink on LED 2; without (count 0), 30 fast steps (2,1,1).
LedEvent *led_event_low(const char *name, led_cond_fn cond, int count);
LedEvent *led_event_mid(const char *name, led_cond_fn cond, int count, int led);
// Priority 2 with 30 fast steps (1,1,1).
LedEvent *led_event_high(const char *name, led_cond_fn cond);

// One tick of the player (the thread's body; tests drive it directly). At a cycle's end it picks
// what plays next: the first active high event alone; else the first active middle event (if any)
// followed by the first active low event, or the default event when no low event is active.
void led_tick();
