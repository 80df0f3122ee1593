// Health monitor of a device program: check points with alarms that appear and disappear with
// counts and time stamps, periodic samplers of measured values ("perf"), threshold alarms with
// hysteresis on sampled values, texts per check point from an INI file, and the console commands
// "alarm" and "perf". A pass of the agent thread "AlarmAgent" runs every 5 s.
//
// The tables are keyed by the low 16 bits of a code or id. Functions taking a table do not lock
// it: their callers hold its lock (hash_lock). The others lock what they touch. Start and stop run
// on one thread while no console line is being run.
#pragma once
#include <ctime>

#include "foundation/ex_types.h"

struct CHash;

// Check point code bits.
enum : u32 {
    ALARM_CODE_THRESHOLD = 1u << 31, // fed by the perf of the same code
    ALARM_CODE_TEST_HIGH = 1u << 30,
    ALARM_CODE_TEST_LOW = 1u << 29,
    ALARM_CODE_FLAG = 1u << 28,
    ALARM_CODE_KEY_MASK = 0xFFFFu,
};

// Alarm flags.
enum : u8 {
    ALARM_FLAG_ACTIVE = 1u << 0,
    ALARM_FLAG_HIGH = 1u << 1, // active on the high side
    ALARM_FLAG_ENABLED = 1u << 2,
};

enum {
    ALARM_AGENT_PERIOD_MS = 5000,
};

bool alarm_code_is_threshold(u32 code);
bool alarm_code_tests_high(u32 code);
bool alarm_code_tests_low(u32 code);
bool alarm_code_flag(u32 code);

struct Alarm {
    u32 code;
    u8 flags;
    u16 count; // appearances
    time_t appear;
    time_t disappear;
};

// Texts of a check point; any may be null.
struct CheckPoint {
    u32 code;
    char *name, *brief, *desc, *unit;
    char *name_hi, *brief_hi, *desc_hi;
    char *name_lo, *brief_lo, *desc_lo;
};

// Values in thousandths. Unset high thresholds are INT64_MAX, unset low ones INT64_MIN; the
// smallest and largest value seen start at INT64_MAX and INT64_MIN.
struct Perf {
    int id;
    s64 val, val_min, val_max; // last sample: value, the sampler's minimum and maximum
    s64 min_seen, max_seen;
    s64 hi_alarm, hi_normal, lo_alarm, lo_normal;
};

// What a sampler reports, in the measured unit.
struct PerfSample {
    double val;
    double min;
    double max;
};

typedef bool (*AlarmChecker)(void *user);
typedef void (*PerfSampler)(int id, PerfSample *sample);

// Tables, lists and the console commands "alarm" and "perf", without the thread: passes are then
// run by alarm_agent_check_once. A second call does nothing.
void alarm_agent_init();
// alarm_agent_init and the thread "AlarmAgent".
void alarm_agent_start();
// Stops the thread (when running) and frees tables and lists.
void alarm_agent_stop();
// One pass: every sampler, then every alarm decision. The thread runs this every 5 s.
void alarm_agent_check_once();

// The agent's tables; null before alarm_agent_init. Keys "int", values "Alarm", "Perf",
// "CheckPoint" items.
CHash *alarm_table();
CHash *perf_table();
CHash *check_point_table();

// Adds an Alarm (enabled, inactive) for the code; an existing one is kept.
void alarm_add_checkpoint(CHash *table, u32 code);
// The alarm and an agent entry deciding it with checker(user) (none: never on).
void alarm_agent_add_checker(u32 code, void *user, AlarmChecker checker);

void perf_list_add(CHash *table, int id);
void alarm_agent_add_perf(int id, PerfSampler sampler);
// A sampler and a threshold alarm for the same code (ALARM_CODE_THRESHOLD and the test bits).
void alarm_agent_add_perf_alarm(u32 code, PerfSampler sampler);
void alarm_agent_set_sampler(int id, PerfSampler sampler);

void perf_set_thresholds(int id, double hi_alarm, double hi_normal, double lo_alarm, double lo_normal);
void perf_set_high(int id, double hi_alarm, double hi_normal);
void perf_set_low(int id, double lo_alarm, double lo_normal);
// Stores the sample and updates the smallest and largest value seen.
void perf_set_val(CHash *table, int id, const PerfSample *sample);

// on: an alarm already active (a threshold alarm: active on the same side) stays as it is;
// otherwise it becomes active, counts one appearance and takes the time. off: an active alarm
// becomes inactive and takes the disappear time.
void alarm_set(CHash *table, u32 code, bool on, bool high_side);
void alarm_clear(CHash *table, u32 code);
bool alarm_is_active(CHash *table, u32 code);
bool alarm_is_enabled(CHash *table, u32 code);
void alarm_set_enabled(CHash *table, u32 code, bool enabled);
// False when there is no such alarm.
bool alarm_get_copy(CHash *table, u32 code, Alarm *out);

// Reads check point texts from an INI file: each section is a decimal code with the keys name,
// brief, desc, unit, name_hi, brief_hi, desc_hi, name_lo, brief_lo, desc_lo. Codes already known
// are kept and logged. 0, or -1 when the file cannot be read or the agent is not initialised.
int check_point_load_info(const char *path);
