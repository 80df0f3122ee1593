/*
 * Plays blink patterns by turning a table of named events into on and off calls to a driver
 * callback, one per tick. Registration and step functions fill three priority lists under g_lock,
 * while the player copies one step at a time into g_cur and counts it down. When the play list is
 * used up, rebuild_play asks the conditions again and picks the next events. led_init has to come
 * first, because the other public functions do no work while g_lock is null. After that led_start
 * runs led_tick on a thread, or a caller drives led_tick itself.
 */
#include "foundation/led.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/clist.h"
#include "foundation/csem.h"
#include "foundation/cstring.h"
#include "foundation/ex_mem.h"
#include "foundation/thread.h"

namespace {

// Durations are in ticks of 100 ms: 15 and 5 mean 1.5 s on and 0.5 s off.
constexpr int kBlinkLongOn = 15, kBlinkLongOff = 5;
constexpr int kBlinkShortOn = 1, kBlinkShortOff = 5;
constexpr int kBlinkPauseOff = 10;
constexpr int kFastSteps = 30;
constexpr int kDefaultLed = 2;
constexpr int kLowFastLed = 2;
constexpr int kHighLed = 1;

CSem *g_lock = nullptr;
CList *g_prio[LED_PRIO_COUNT] = {};
LedEvent *g_default = nullptr;
led_set_fn g_set = nullptr;

// Player state, under g_lock.
std::vector<LedEvent *> g_play;  // not owned
// g_play[g_ev] is the current event and g_step the index into its steps. g_cur is a copy holding
// the ticks still to run, so counting it down leaves the stored step unchanged.
size_t g_ev = 0;
int g_step = -1;
LedStyle g_cur = {0, 0, 0};

void style_free(void *p) { ex_free(p); }

void event_free(void *p)
{
    auto *ev = static_cast<LedEvent *>(p);
    list_free(ev->styles);
    ex_free(ev->name);
    ex_free(ev);
}

LedEvent *event_new(const char *name, led_cond_fn cond)
{
    auto *ev = static_cast<LedEvent *>(ex_malloc(sizeof(LedEvent)));
    ev->name = ex_strdup(name);
    ev->cond = cond;
    ev->styles = list_new();
    return ev;
}

// Needs g_lock held. The default event is in no priority list, so its name is compared last.
// Registration looks here first, which keeps a second event named LED_DEFAULT out of the lists.
LedEvent *find_locked(const char *name)
{
    if (name == nullptr || g_default == nullptr)
        return nullptr;
    for (CList *l : g_prio) {
        for (CListNode *n = l->head; n != nullptr; n = n->next) {
            auto *ev = static_cast<LedEvent *>(n->item->payload);
            if (std::strcmp(ev->name, name) == 0)
                return ev;
        }
    }
    if (std::strcmp(name, LED_DEFAULT_NAME) == 0)
        return g_default;
    return nullptr;
}

bool active(LedEvent *ev) { return ev->cond != nullptr && ev->cond(ev); }

LedEvent *first_active(CList *l)
{
    for (CListNode *n = l->head; n != nullptr; n = n->next) {
        auto *ev = static_cast<LedEvent *>(n->item->payload);
        if (active(ev))
            return ev;
    }
    return nullptr;
}

// Within a priority the event registered first wins, as the lists keep registration order. The
// default event is pushed without asking its condition, so the play list is never empty after a
// rebuild.
void rebuild_play()
{
    g_play.clear();
    if (LedEvent *hi = first_active(g_prio[LED_PRIO_HIGH])) {
        g_play.push_back(hi);
        return;
    }
    if (LedEvent *mid = first_active(g_prio[LED_PRIO_MID]))
        g_play.push_back(mid);
    LedEvent *low = first_active(g_prio[LED_PRIO_LOW]);
    g_play.push_back(low != nullptr ? low : g_default);
}

const LedStyle *step_at(size_t ev, int step)
{
    CObj *o = list_get(g_play[ev]->styles, step);
    return o != nullptr ? static_cast<const LedStyle *>(o->payload) : nullptr;
}

// Moves to the next step: on in the current event, then through the play list, then a new cycle.
// Events without steps are passed over; false when nothing at all has a step.
bool advance()
{
    // After the only step of a one-step event g_step becomes 1, step_at gives null, and the loop
    // goes on with the next event at step 0.
    ++g_step;
    bool rebuilt = false;
    for (;;) {
        while (g_ev < g_play.size()) {
            if (const LedStyle *s = step_at(g_ev, g_step)) {
                g_cur = *s;
                return true;
            }
            ++g_ev;
            g_step = 0;
        }
        // One rebuild per call: without this flag, a play list with no steps would loop here
        // forever with g_lock held.
        if (rebuilt)
            return false;
        rebuild_play();
        rebuilt = true;
        g_ev = 0;
        g_step = 0;
    }
}

void add_style_locked(LedEvent *ev, int led, int on, int off)
{
    auto *s = static_cast<LedStyle *>(ex_malloc(sizeof(LedStyle)));
    s->led = led;
    s->on = on;
    s->off = off;
    list_push_back(ev->styles, cobj_new(s, &led_style_type));
}

uint16_t led_thread(ThreadRec *rec)
{
    // The callback is copied under the lock and called after its release, so a slow driver does
    // not hold up other users of the lock.
    sem_down(g_lock);
    led_set_fn set = g_set;
    sem_up(g_lock);
    for (int i = 0; i < LED_COUNT; ++i)
        if (set != nullptr)
            set(i, false);
    if (thread_sleep_ms(rec, LED_START_DELAY_MS))
        return 0;
    while (!thread_sleep_ms(rec, LED_TICK_MS))
        led_tick();
    return 0;
}

} // namespace

const CObjType led_style_type = {"LedStyle", sizeof(LedStyle), 0, nullptr, cobj_dup_bytes, style_free,
                                 nullptr,    nullptr,          nullptr};
const CObjType led_event_type = {"LedEvent", sizeof(LedEvent), 0,      nullptr, nullptr, event_free,
                                 nullptr,    nullptr,          nullptr};

void led_init()
{
    if (g_lock != nullptr)
        return;
    g_lock = sem_new_mutex();
    for (CList *&l : g_prio)
        l = list_new();
    g_default = event_new(LED_DEFAULT_NAME, nullptr);
    g_play.clear();
    g_ev = 0;
    g_step = -1;
    g_cur = LedStyle{0, 0, 0};
}

void led_start()
{
    if (g_lock != nullptr)
        thread_new("led", led_thread, nullptr);
}

void led_deinit()
{
    if (g_lock == nullptr)
        return;
    // The thread goes first, since it uses the lock and the lists that are released below.
    thread_stop("led");
    for (CList *&l : g_prio) {
        list_free(l);
        l = nullptr;
    }
    // The default event belongs to no list, so freeing the lists does not reach it.
    event_free(g_default);
    g_default = nullptr;
    g_play.clear();
    g_set = nullptr;
    sem_free(g_lock);
    g_lock = nullptr;
}

void led_set_callback(led_set_fn set)
{
    if (g_lock == nullptr)
        return;
    sem_down(g_lock);
    g_set = set;
    sem_up(g_lock);
}

LedEvent *led_event_find(const char *name)
{
    if (g_lock == nullptr)
        return nullptr;
    sem_down(g_lock);
    LedEvent *ev = find_locked(name);
    sem_up(g_lock);
    return ev;
}

LedEvent *led_event_register(const char *name, led_cond_fn cond, int priority)
{
    if (g_lock == nullptr || name == nullptr || priority < 0 || priority >= LED_PRIO_COUNT)
        return nullptr;
    sem_down(g_lock);
    LedEvent *ev = find_locked(name);
    if (ev == nullptr) {
        ev = event_new(name, cond);
        list_push_back(g_prio[priority], cobj_new(ev, &led_event_type));
    }
    // An event that already exists stays in its first list, whatever priority is passed; only its
    // condition is replaced.
    ev->cond = cond;
    sem_up(g_lock);
    return ev;
}

void led_event_add_style(const char *name, int led, int on, int off)
{
    LedEvent *ev = nullptr;
    if (g_lock != nullptr) {
        sem_down(g_lock);
        ev = find_locked(name);
        if (ev != nullptr)
            add_style_locked(ev, led, on, off);
        sem_up(g_lock);
    }
    if (ev == nullptr)
        printf("error in led_event_add_style!\n");
}

// With count 3 the sequence lasts 20 + 3 x 6 + 10 = 48 ticks, or 4.8 s. Steps are appended, so a
// second call for the same name makes the sequence longer.
void led_event_blink(const char *name, int led, int count)
{
    led_event_add_style(name, led, kBlinkLongOn, kBlinkLongOff);
    for (int i = 0; i < count; ++i)
        led_event_add_style(name, led, kBlinkShortOn, kBlinkShortOff);
    led_event_add_style(name, led, 0, kBlinkPauseOff);
}

void led_default_blink(int count) { led_event_blink(LED_DEFAULT_NAME, kDefaultLed, count); }

LedEvent *led_event_low(const char *name, led_cond_fn cond, int count)
{
    LedEvent *ev = led_event_register(name, cond, LED_PRIO_LOW);
    if (ev == nullptr)
        return nullptr;
    if (count != 0) {
        led_event_blink(name, kLowFastLed, count);
    } else {
        for (int i = 0; i < kFastSteps; ++i)
            led_event_add_style(name, kLowFastLed, 1, 1);
    }
    return ev;
}

LedEvent *led_event_mid(const char *name, led_cond_fn cond, int count, int led)
{
    LedEvent *ev = led_event_register(name, cond, LED_PRIO_MID);
    if (ev != nullptr)
        led_event_blink(name, led, count);
    return ev;
}

LedEvent *led_event_high(const char *name, led_cond_fn cond)
{
    LedEvent *ev = led_event_register(name, cond, LED_PRIO_HIGH);
    if (ev == nullptr)
        return nullptr;
    // 30 steps of one tick on and one tick off last 60 ticks, so about six seconds pass before the
    // conditions are asked again.
    for (int i = 0; i < kFastSteps; ++i)
        led_event_add_style(name, kHighLed, 1, 1);
    return ev;
}

void led_tick()
{
    if (g_lock == nullptr)
        return;
    sem_down(g_lock);
    // A step ends once its on and its off ticks are both used, so a step without off ticks still
    // plays its on ticks.
    if (g_cur.on <= 0 && g_cur.off <= 0 && !advance()) {
        sem_up(g_lock);
        return;
    }
    int led = g_cur.led;
    bool on;
    // A step (2,15,5) gives 15 calls with true, then 5 with false. A step just fetched is used in
    // the same tick, so none is lost between steps. A step (led,0,0) still takes one off tick,
    // because the else branch runs once.
    if (g_cur.on > 0) {
        --g_cur.on;
        on = true;
    } else {
        --g_cur.off;
        on = false;
    }
    led_set_fn set = g_set;
    sem_up(g_lock);
    if (set != nullptr)
        set(led, on);
}
