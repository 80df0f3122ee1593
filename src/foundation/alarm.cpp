/*
 * Measures values and checks conditions once a pass, and turns them into alarms that remember when
 * they came, when they went and how often. A pass first stores fresh samples as perfs in
 * thousandths, then decides each registered alarm, from the perf with the same key or from a
 * checker callback. Check points loaded from an INI file only lend names to the console listing.
 * The tables and agent lists are shared by the agent thread, the console and callers. Functions
 * that take a table do not lock it: their caller holds its lock. Init comes before any
 * registration, and stop discards everything registered.
 */
#include "foundation/alarm.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/chash.h"
#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/clog.h"
#include "foundation/cstring.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"
#include "foundation/ini.h"
#include "foundation/thread.h"

namespace {

const char kThreadName[] = "AlarmAgent";
const double kMilli = 1000.0;
const char kUndefined[] = "Undefined";

// What one pass needs to decide one alarm. user is only handed back to checker; freeing the agent
// does not free it.
struct AlarmAgent {
    u32 code;
    void *user;
    AlarmChecker checker;
};

struct PerfAgent {
    int id;
    PerfSampler sampler;
};

// Tables and lists exist from alarm_agent_init to alarm_agent_stop and are null outside that time,
// which the entry points test before locking. The tables are indexed by key_of, not by the full
// code.
CHash *g_alarms = nullptr;
CHash *g_perfs = nullptr;
CHash *g_points = nullptr;
CList *g_alarm_agents = nullptr;
CList *g_perf_agents = nullptr;
bool g_thread_running = false;

// Drops the bits outside the key mask, so an alarm code, its perf id and its check point meet at
// the same key. Two codes that differ only in the dropped bits share one slot, and the second
// counts as a duplicate.
int key_of(u32 code)
{
    return static_cast<int>(code & ALARM_CODE_KEY_MASK);
}

// Null stays null, so an absent text remains distinguishable from an empty one. Only the n
// characters are copied: the closing NUL relies on ex_malloc returning zeroed memory.
char *copy_text(const char *text)
{
    if (text == nullptr)
        return nullptr;
    const size_t n = std::strlen(text);
    char *copy = static_cast<char *>(ex_malloc(n + 1));
    std::memcpy(copy, text, n);
    return copy;
}

// A measured value in thousandths. Samplers report what sensors give, NaN and out-of-range values
// included: those must not turn into undefined conversions.
s64 to_milli(double v)
{
    // NaN has to be caught first: it compares false with both limits below and would reach the
    // cast.
    if (std::isnan(v))
        return 0;
    const double m = v * kMilli;
    // The limits lie just inside the 64-bit range (about 9.22e18), so the cast below cannot
    // overflow, and infinities end here too. What passes is cut toward zero: 1.2345 becomes 1234.
    if (m >= 9.2e18)
        return INT64_MAX;
    if (m <= -9.2e18)
        return INT64_MIN;
    return static_cast<s64>(m);
}

// ---- item kinds

int compare_code(u32 a, u32 b)
{
    // Compared rather than subtracted, since an unsigned difference does not fit an int:
    // 3000000000 against 1 would come out as -1294967297, the wrong order.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int alarm_compare(const void *a, const void *b)
{
    return compare_code(static_cast<const Alarm *>(a)->code, static_cast<const Alarm *>(b)->code);
}

void plain_free(void *payload)
{
    ex_free(payload);
}

// An Alarm holds no pointers of its own to free, so a byte copy duplicates it and a single free
// releases it.
const CObjType kAlarmType = {"Alarm", sizeof(Alarm), 0, nullptr, cobj_dup_bytes, plain_free,
                             alarm_compare, nullptr, nullptr};

const CObjType kAlarmAgentType = {"AlarmAgent", sizeof(AlarmAgent), 0, nullptr, cobj_dup_bytes, plain_free,
                                  nullptr, nullptr, nullptr};

// Passing null for %s is undefined in printf, and any text of a check point may be null.
const char *or_null(const char *text)
{
    return text ? text : "(null)";
}

int check_point_print(const void *payload, FILE *file)
{
    const CheckPoint *p = static_cast<const CheckPoint *>(payload);
    return std::fprintf(file,
                        "{'name': '%s', 'desc':'%s', 'brief': '%s', 'unit': '%s', 'name_lo': '%s', "
                        "'desc_lo':'%s', 'brief_lo': '%s', 'name_hi': '%s', 'desc_hi':'%s', "
                        "'brief_hi': '%s', }",
                        or_null(p->name), or_null(p->desc), or_null(p->brief), or_null(p->unit),
                        or_null(p->name_lo), or_null(p->desc_lo), or_null(p->brief_lo),
                        or_null(p->name_hi), or_null(p->desc_hi), or_null(p->brief_hi));
}

// The check point owns its ten texts, each a separate copy_text allocation. A text field added to
// CheckPoint has to join this array, or it leaks. Absent texts reach ex_free as null.
void check_point_free(void *payload)
{
    CheckPoint *p = static_cast<CheckPoint *>(payload);
    char *texts[] = {p->name,    p->brief,    p->desc,    p->unit,     p->name_hi,
                     p->brief_hi, p->desc_hi, p->name_lo, p->brief_lo, p->desc_lo};
    for (char *t : texts)
        ex_free(t);
    ex_free(p);
}

int check_point_compare(const void *a, const void *b)
{
    return compare_code(static_cast<const CheckPoint *>(a)->code, static_cast<const CheckPoint *>(b)->code);
}

// No duplicate function is given: a byte copy would share the text pointers, and both copies would
// free them.
const CObjType kCheckPointType = {"CheckPoint", sizeof(CheckPoint), 0, check_point_print, nullptr,
                                  check_point_free, check_point_compare, nullptr, nullptr};

int perf_compare(const void *a, const void *b)
{
    const int x = static_cast<const Perf *>(a)->id;
    const int y = static_cast<const Perf *>(b)->id;
    return x < y ? -1 : (x > y ? 1 : 0);
}

const CObjType kPerfType = {"Perf", sizeof(Perf), 0, nullptr, cobj_dup_bytes, plain_free, perf_compare,
                            nullptr, nullptr};

const CObjType kPerfAgentType = {"PerfAgent", sizeof(PerfAgent), 0, nullptr, cobj_dup_bytes, plain_free,
                                 nullptr, nullptr, nullptr};

// Returns a pointer into the table's own item, not a copy, so it is to be used only while the
// table's lock is held. A null table or an unknown code gives null.
Alarm *find_alarm(CHash *table, u32 code)
{
    if (table == nullptr)
        return nullptr;
    CObj *item = hash_get_int(table, key_of(code));
    return item ? static_cast<Alarm *>(item->payload) : nullptr;
}

Perf *find_perf(CHash *table, int id)
{
    if (table == nullptr)
        return nullptr;
    CObj *item = hash_get_int(table, key_of(static_cast<u32>(id)));
    return item ? static_cast<Perf *>(item->payload) : nullptr;
}

const CheckPoint *find_point(CHash *table, u32 code)
{
    if (table == nullptr)
        return nullptr;
    CObj *item = hash_get_int(table, key_of(code));
    return item ? static_cast<const CheckPoint *>(item->payload) : nullptr;
}

// Hysteresis: an alarm comes on at the alarm threshold and stays on until the value passes back
// over the normal threshold on its own side.
bool threshold_decision(u32 code, const Perf &perf, const Alarm &alarm, bool *high_side)
{
    // Example with hi_alarm 80 and hi_normal 70: 80 switches the alarm on, 75 keeps it on but
    // would not start it, 70 still keeps it, and 69.999 ends it. The low side mirrors this. The
    // side it is active on matters: an alarm active low gets no benefit from hi_normal.
    const bool active = (alarm.flags & ALARM_FLAG_ACTIVE) != 0;
    const bool active_high = active && (alarm.flags & ALARM_FLAG_HIGH) != 0;
    const bool active_low = active && !active_high;
    const s64 v = perf.val;
    // The high side is tested first and wins if both sides would hold. An alarm active low whose
    // value jumps to hi_alarm is therefore reported as high.
    if (alarm_code_tests_high(code) && (v >= perf.hi_alarm || (active_high && v >= perf.hi_normal))) {
        *high_side = true;
        return true;
    }
    *high_side = false;
    return alarm_code_tests_low(code) && (v <= perf.lo_alarm || (active_low && v <= perf.lo_normal));
}

// The two extreme values print as words: they mark a threshold nobody set, a perf not yet sampled,
// or a value to_milli had to cap. Others go back to units, 36600 as 36.6.
void append_value(CString *out, s64 v)
{
    if (v == INT64_MAX)
        cstring_appendf(out, "%-12s", "MAX");
    else if (v == INT64_MIN)
        cstring_appendf(out, "%-12s", "MIN");
    else
        cstring_appendf(out, "%-12g", static_cast<double>(v) / kMilli);
}

// Expects the caller to hold the alarm table's lock. An active threshold alarm shows the name of
// the side it is on; otherwise the general name is used, and "Undefined" where there is no check
// point or it lacks that name.
void append_alarm_line(CString *out, const Alarm &a)
{
    const bool active = (a.flags & ALARM_FLAG_ACTIVE) != 0;
    // Lock order: alarm table, then check point table.
    hash_lock(g_points);
    const CheckPoint *p = find_point(g_points, a.code);
    const char *name = nullptr;
    if (p != nullptr) {
        name = p->name;
        if (active && alarm_code_is_threshold(a.code))
            name = (a.flags & ALARM_FLAG_HIGH) ? p->name_hi : p->name_lo;
    }
    char appear[EX_DATETIME_TEXT_SIZE];
    char disappear[EX_DATETIME_TEXT_SIZE];
    cstring_appendf(out, "%-8d%-20s%-8s%-8d%-20s", static_cast<int>(a.code), name ? name : kUndefined,
                    active ? "TRUE" : "FALSE", a.count, ex_time_format(a.appear, appear));
    // name points into the check point's own text, so the lock is released only once the line is
    // formatted.
    hash_unlock(g_points);
    cstring_appendf(out, "%-20s\n", ex_time_format(a.disappear, disappear));
}

int alarm_cli_show(CliArgs *args, CString *out)
{
    // The command stays registered after alarm_agent_stop, so it can run with no tables; it then
    // prints nothing.
    if (g_alarms == nullptr)
        return 0;
    hash_lock(g_alarms);
    if (cli_argc(args) > 0) {
        const int code = cli_arg_int(args, 0, 0);
        // The lookup masks the number, so the full code and its bare key find the same alarm.
        const Alarm *a = find_alarm(g_alarms, static_cast<u32>(code));
        if (a == nullptr) {
            cstring_appendf(out, "No such alarm id(%d) information!\n", code);
        } else {
            cstring_appendf(out, "%-8s%-20s%-8s%-8s%-20s%-20s\n", "Point", "Name", "Appear", "Count",
                            "Last Appear Time", "Last Disappear Time");
            append_alarm_line(out, *a);
        }
        hash_unlock(g_alarms);
        return 0;
    }
    cstring_appendf(out, "%-8s%-20s%-8s%-8s%-20s%-20s\n", "Point", "Name", "Appear", "Count",
                    "Last Appear Time", "Last Disappear Time");
    CHashIter *it = hash_iter_new(g_alarms);
    for (; !hash_iter_end(it); hash_iter_next(it))
        append_alarm_line(out, *static_cast<const Alarm *>(hash_iter_value(it)->payload));
    std::free(it);
    hash_unlock(g_alarms);
    return 0;
}

void append_perf_line(CString *out, const Perf &p)
{
    cstring_appendf(out, "%-8d", p.id);
    // The order must match the header in perf_cli_show. ValMin and ValMax show the extremes seen
    // since the perf was added, while Min and Max show those the latest sample reported.
    const s64 values[] = {p.val, p.min_seen, p.max_seen, p.val_min, p.val_max,
                          p.hi_alarm, p.hi_normal, p.lo_alarm, p.lo_normal};
    for (s64 v : values)
        append_value(out, v);
    cstring_appendf(out, "\n");
}

int perf_cli_show(CliArgs *args, CString *out)
{
    if (g_perfs == nullptr)
        return 0;
    hash_lock(g_perfs);
    const bool one = cli_argc(args) > 0;
    const int id = cli_arg_int(args, 0, 0);
    const Perf *single = one ? find_perf(g_perfs, id) : nullptr;
    if (one && single == nullptr) {
        cstring_appendf(out, "No such perf id(%d) information!\n", id);
        hash_unlock(g_perfs);
        return 0;
    }
    cstring_appendf(out, "%-8s%-12s%-12s%-12s%-12s%-12s%-12s%-12s%-12s%-12s\n", "ID", "Val", "ValMin",
                    "ValMax", "Min", "Max", "HiAlarm", "HiNormal", "LoAlarm", "LoNormal");
    if (single != nullptr) {
        append_perf_line(out, *single);
    } else {
        CHashIter *it = hash_iter_new(g_perfs);
        for (; !hash_iter_end(it); hash_iter_next(it))
            append_perf_line(out, *static_cast<const Perf *>(hash_iter_value(it)->payload));
        std::free(it);
    }
    hash_unlock(g_perfs);
    return 0;
}

uint16_t agent_thread(ThreadRec *rec)
{
    while (!thread_should_stop(rec)) {
        alarm_agent_check_once();
        // A nonzero result from the sleep ends the loop at once, without another pass.
        if (thread_sleep_ms(rec, ALARM_AGENT_PERIOD_MS))
            break;
    }
    return 0;
}

// Runs every sampler with the agent list locked, so registering a perf or changing a sampler from
// another thread waits for the whole round. The perf table is locked only to store each result, so
// a slow sampler does not hold up its readers.
void sample_all()
{
    list_lock(g_perf_agents);
    CListIter it;
    for (list_iter_begin(&it, g_perf_agents); !list_iter_end(&it); list_iter_next(&it)) {
        const PerfAgent *agent = static_cast<const PerfAgent *>(list_iter_item(&it)->payload);
        // A perf without a sampler keeps its last stored value, and its alarm is still decided
        // from that.
        if (agent->sampler == nullptr)
            continue;
        // Zeroed first, so fields the sampler leaves alone are stored as 0 and not as stack
        // garbage.
        PerfSample sample = {0, 0, 0};
        agent->sampler(agent->id, &sample);
        hash_lock(g_perfs);
        perf_set_val(g_perfs, agent->id, &sample);
        hash_unlock(g_perfs);
    }
    list_unlock(g_perf_agents);
}

// Threshold codes are judged from the stored perf, the others by their checker. The result goes to
// alarm_set on every pass, which ignores repeats.
void decide_all()
{
    list_lock(g_alarm_agents);
    CListIter it;
    for (list_iter_begin(&it, g_alarm_agents); !list_iter_end(&it); list_iter_next(&it)) {
        const AlarmAgent *agent = static_cast<const AlarmAgent *>(list_iter_item(&it)->payload);
        if (alarm_code_is_threshold(agent->code)) {
            // The perf is copied out and its table unlocked before the alarm table is locked, so
            // the two locks are never held together here and need no order between them.
            Perf perf;
            hash_lock(g_perfs);
            const Perf *p = find_perf(g_perfs, key_of(agent->code));
            const bool have_perf = p != nullptr;
            if (have_perf)
                perf = *p;
            hash_unlock(g_perfs);
            // With no perf at this key nothing can be judged, so the alarm keeps its present
            // state.
            if (!have_perf)
                continue;
            hash_lock(g_alarms);
            const Alarm *a = find_alarm(g_alarms, agent->code);
            if (a != nullptr) {
                bool high = false;
                const bool on = threshold_decision(agent->code, perf, *a, &high);
                alarm_set(g_alarms, agent->code, on, high);
            }
            hash_unlock(g_alarms);
        } else {
            // The checker runs before the alarm table is locked, so it may take its time without
            // blocking that table. Without a checker the condition counts as off.
            const bool on = agent->checker ? agent->checker(agent->user) : false;
            hash_lock(g_alarms);
            alarm_set(g_alarms, agent->code, on, false);
            hash_unlock(g_alarms);
        }
    }
    list_unlock(g_alarm_agents);
}

// The list item takes over the agent, and plain_free releases it when the list is freed.
void add_perf_agent(int id, PerfSampler sampler)
{
    PerfAgent *agent = static_cast<PerfAgent *>(ex_malloc(sizeof(PerfAgent)));
    agent->id = id;
    agent->sampler = sampler;
    list_lock(g_perf_agents);
    list_push_back(g_perf_agents, cobj_new(agent, &kPerfAgentType));
    list_unlock(g_perf_agents);
}

void add_alarm_agent(u32 code, void *user, AlarmChecker checker)
{
    AlarmAgent *agent = static_cast<AlarmAgent *>(ex_malloc(sizeof(AlarmAgent)));
    agent->code = code;
    agent->user = user;
    agent->checker = checker;
    list_lock(g_alarm_agents);
    list_push_back(g_alarm_agents, cobj_new(agent, &kAlarmAgentType));
    list_unlock(g_alarm_agents);
}

// Runs fn on the Perf of id under the perf table's lock.
template <typename Fn> void with_perf(int id, Fn fn)
{
    // fn runs with the table locked, so it must not lock the table again and should stay short. An
    // unknown id is passed over silently.
    if (g_perfs == nullptr)
        return;
    hash_lock(g_perfs);
    Perf *p = find_perf(g_perfs, id);
    if (p != nullptr)
        fn(*p);
    hash_unlock(g_perfs);
}

// A section name that is a whole decimal number.
bool parse_code(const char *text, u32 *code)
{
    if (text == nullptr || *text == '\0')
        return false;
    char *end = nullptr;
    // strtoll reports overflow only through errno and never resets it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    // The range admits a code written signed or unsigned: "-1" and "4294967295" both give the same
    // 32 bits. Text after the digits, as in "12a", is refused.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
        return false;
    *code = static_cast<u32>(v);
    return true;
}

} // namespace

// A threshold code is decided from a perf. Its high and low test bits are independent, so it can
// watch one side or both.
bool alarm_code_is_threshold(u32 code)
{
    return (code & ALARM_CODE_THRESHOLD) != 0;
}

bool alarm_code_tests_high(u32 code)
{
    return (code & ALARM_CODE_TEST_HIGH) != 0;
}

bool alarm_code_tests_low(u32 code)
{
    return (code & ALARM_CODE_TEST_LOW) != 0;
}

bool alarm_code_flag(u32 code)
{
    return (code & ALARM_CODE_FLAG) != 0;
}

// Calling it again changes nothing while the tables exist. The pointers are set without a lock, so
// it must finish before other threads use the tables; alarm_agent_start therefore calls it before
// creating its thread.
void alarm_agent_init()
{
    if (g_alarms != nullptr)
        return;
    g_alarms = hash_new();
    g_perfs = hash_new();
    g_points = hash_new();
    g_alarm_agents = list_new();
    g_perf_agents = list_new();
    // The console cannot drop a command, so a restarted agent finds its commands still there.
    if (cli_cmd_find("alarm") == nullptr)
        cli_cmd_add("alarm", alarm_cli_show, "Show alarm information.", "alarm id<CR>");
    if (cli_cmd_find("perf") == nullptr)
        cli_cmd_add("perf", perf_cli_show, "Show perf information.", "perf id<CR>");
}

void alarm_agent_start()
{
    alarm_agent_init();
    // The flag is set only if the thread was created, so a later start tries again after a
    // failure.
    if (!g_thread_running)
        g_thread_running = thread_new(kThreadName, agent_thread, nullptr) == 0;
}

// The thread has to be gone before the tables it walks are freed, which relies on thread_stop
// waiting for it. Pointers obtained from alarm_table, perf_table or check_point_table are dead
// afterwards. Nulling the globals lets init build an empty set again.
void alarm_agent_stop()
{
    if (g_thread_running) {
        thread_stop(kThreadName);
        g_thread_running = false;
    }
    list_free(g_alarm_agents);
    list_free(g_perf_agents);
    hash_free(g_alarms);
    hash_free(g_perfs);
    hash_free(g_points);
    g_alarm_agents = nullptr;
    g_perf_agents = nullptr;
    g_alarms = nullptr;
    g_perfs = nullptr;
    g_points = nullptr;
}

void alarm_agent_check_once()
{
    if (g_alarms == nullptr)
        return;
    // Sampling comes first, so that the decisions rest on this pass's values and not on the
    // previous ones.
    sample_all();
    decide_all();
}

CHash *alarm_table()
{
    return g_alarms;
}

CHash *perf_table()
{
    return g_perfs;
}

CHash *check_point_table()
{
    return g_points;
}

// The caller holds the table's lock. A code whose key is taken leaves the existing alarm, with its
// state and count, as it was.
void alarm_add_checkpoint(CHash *table, u32 code)
{
    if (find_alarm(table, code) != nullptr) {
        CLOG_WARN("alarm check point already exist, check point code:%d", static_cast<int>(code));
        return;
    }
    Alarm *a = static_cast<Alarm *>(ex_malloc(sizeof(Alarm)));
    a->code = code;
    a->flags = ALARM_FLAG_ENABLED;
    hash_set_int(table, key_of(code), cobj_new(a, &kAlarmType));
    CLOG_DEBUG("Add Alarm CheckPoint:%d", static_cast<int>(code));
}

// Table and agent list are locked one after the other, never together, because decide_all takes
// the alarm table's lock while holding the list's.
void alarm_agent_add_checker(u32 code, void *user, AlarmChecker checker)
{
    if (g_alarms == nullptr)
        return;
    hash_lock(g_alarms);
    alarm_add_checkpoint(g_alarms, code);
    hash_unlock(g_alarms);
    add_alarm_agent(code, user, checker);
}

void perf_list_add(CHash *table, int id)
{
    if (find_perf(table, id) != nullptr) {
        CLOG_WARN("perf id already exist, id:%d", id);
        return;
    }
    Perf *p = static_cast<Perf *>(ex_malloc(sizeof(Perf)));
    p->id = id;
    // The extremes start reversed, so the first sample replaces both: a first value of 20.5 sets
    // each to 20500.
    p->min_seen = INT64_MAX;
    p->max_seen = INT64_MIN;
    // Unset thresholds sit at the ends of the range, where only a value capped by to_milli reaches
    // them. A perf therefore raises no ordinary alarm until its thresholds are set.
    p->hi_alarm = INT64_MAX;
    p->hi_normal = INT64_MAX;
    p->lo_alarm = INT64_MIN;
    p->lo_normal = INT64_MIN;
    hash_set_int(table, key_of(static_cast<u32>(id)), cobj_new(p, &kPerfType));
}

void alarm_agent_add_perf(int id, PerfSampler sampler)
{
    if (g_perfs == nullptr)
        return;
    hash_lock(g_perfs);
    perf_list_add(g_perfs, id);
    hash_unlock(g_perfs);
    add_perf_agent(id, sampler);
}

// The perf is stored under the code's key, which is where decide_all looks for it. The null
// checker suits threshold codes only, since they never call one; any other code would be set off
// on each pass.
void alarm_agent_add_perf_alarm(u32 code, PerfSampler sampler)
{
    alarm_agent_add_perf(key_of(code), sampler);
    alarm_agent_add_checker(code, nullptr, nullptr);
}

void alarm_agent_set_sampler(int id, PerfSampler sampler)
{
    if (g_perf_agents == nullptr)
        return;
    list_lock(g_perf_agents);
    CListIter it;
    for (list_iter_begin(&it, g_perf_agents); !list_iter_end(&it); list_iter_next(&it)) {
        PerfAgent *agent = static_cast<PerfAgent *>(list_iter_item(&it)->payload);
        // Both ids are masked, so a full alarm code works here as well as the bare key. A null
        // sampler stops the sampling and leaves the last value standing.
        if (key_of(static_cast<u32>(agent->id)) == key_of(static_cast<u32>(id)))
            agent->sampler = sampler;
    }
    list_unlock(g_perf_agents);
}

// Thresholds are given in the sampler's units and stored in thousandths like the values. The perf
// must already be added, or the call has no effect. For hysteresis hi_normal belongs below
// hi_alarm and lo_normal above lo_alarm; the order is not checked.
void perf_set_thresholds(int id, double hi_alarm, double hi_normal, double lo_alarm, double lo_normal)
{
    with_perf(id, [&](Perf &p) {
        p.hi_alarm = to_milli(hi_alarm);
        p.hi_normal = to_milli(hi_normal);
        p.lo_alarm = to_milli(lo_alarm);
        p.lo_normal = to_milli(lo_normal);
    });
}

void perf_set_high(int id, double hi_alarm, double hi_normal)
{
    with_perf(id, [&](Perf &p) {
        p.hi_alarm = to_milli(hi_alarm);
        p.hi_normal = to_milli(hi_normal);
    });
}

void perf_set_low(int id, double lo_alarm, double lo_normal)
{
    with_perf(id, [&](Perf &p) {
        p.lo_alarm = to_milli(lo_alarm);
        p.lo_normal = to_milli(lo_normal);
    });
}

void perf_set_val(CHash *table, int id, const PerfSample *sample)
{
    Perf *p = find_perf(table, id);
    if (p == nullptr) {
        CLOG_WARN("perf is null, check_point:%X", static_cast<unsigned>(id));
        return;
    }
    p->val = to_milli(sample->val);
    p->val_min = to_milli(sample->min);
    p->val_max = to_milli(sample->max);
    // The lifetime extremes follow the sampled value itself, not the minimum and maximum the
    // sample carries.
    if (p->val < p->min_seen)
        p->min_seen = p->val;
    if (p->val > p->max_seen)
        p->max_seen = p->val;
}

// Records changes only. Passing the same state again leaves the count and times alone, so count
// tells how often the alarm came on, not how many passes it lasted. Unknown codes are ignored, and
// the enabled flag is not consulted.
void alarm_set(CHash *table, u32 code, bool on, bool high_side)
{
    Alarm *a = find_alarm(table, code);
    if (a == nullptr)
        return;
    const bool active = (a->flags & ALARM_FLAG_ACTIVE) != 0;
    if (on) {
        if (active) {
            // A threshold alarm that jumps from one side to the other counts as a new appearance,
            // with a new time but no disappearance in between. Other alarms have no side, so being
            // active is enough to stop here.
            const bool same_side = ((a->flags & ALARM_FLAG_HIGH) != 0) == high_side;
            if (!alarm_code_is_threshold(a->code) || same_side)
                return;
        }
        a->flags = static_cast<u8>(a->flags | ALARM_FLAG_ACTIVE);
        if (high_side)
            a->flags = static_cast<u8>(a->flags | ALARM_FLAG_HIGH);
        else
            a->flags = static_cast<u8>(a->flags & ~ALARM_FLAG_HIGH);
        a->count++;
        a->appear = ex_time_now();
        return;
    }
    if (active) {
        a->flags = static_cast<u8>(a->flags & ~(ALARM_FLAG_ACTIVE | ALARM_FLAG_HIGH));
        a->disappear = ex_time_now();
    }
}

// The next pass decides afresh without the hysteresis. With alarm 80 and normal 70, a cleared
// alarm returns at 85 but stays off at 75.
void alarm_clear(CHash *table, u32 code)
{
    alarm_set(table, code, false, false);
}

bool alarm_is_active(CHash *table, u32 code)
{
    const Alarm *a = find_alarm(table, code);
    return a != nullptr && (a->flags & ALARM_FLAG_ACTIVE) != 0;
}

bool alarm_is_enabled(CHash *table, u32 code)
{
    const Alarm *a = find_alarm(table, code);
    return a != nullptr && (a->flags & ALARM_FLAG_ENABLED) != 0;
}

// Only records the flag: alarm_set goes on switching and counting the alarm either way, so whoever
// acts on alarms has to ask alarm_is_enabled.
void alarm_set_enabled(CHash *table, u32 code, bool enabled)
{
    Alarm *a = find_alarm(table, code);
    if (a == nullptr)
        return;
    if (enabled)
        a->flags = static_cast<u8>(a->flags | ALARM_FLAG_ENABLED);
    else
        a->flags = static_cast<u8>(a->flags & ~ALARM_FLAG_ENABLED);
}

// The copy stays usable after the caller unlocks the table. For an unknown code *out is left
// untouched.
bool alarm_get_copy(CHash *table, u32 code, Alarm *out)
{
    const Alarm *a = find_alarm(table, code);
    if (a == nullptr)
        return false;
    *out = *a;
    return true;
}

// Returns -1 when the tables do not exist or the file cannot be loaded, and 0 otherwise, even if
// sections were skipped. Further files may be loaded later: they add to the table and replace
// nothing.
int check_point_load_info(const char *path)
{
    if (g_points == nullptr)
        return -1;
    IniDoc *doc = ini_load(path);
    if (doc == nullptr)
        return -1;
    IniSectionIter *it = ini_section_iter_new(doc);
    for (; !ini_section_iter_end(it); ini_section_iter_next(it)) {
        const char *section = ini_section_iter_name(it);
        u32 code = 0;
        if (!parse_code(section, &code)) {
            CLOG_WARN("check point section [%s] is no code", section);
            continue;
        }
        hash_lock(g_points);
        // The first section for a key wins. The lock is taken anew for each section, and has to be
        // released before this early continue.
        if (find_point(g_points, code) != nullptr) {
            hash_unlock(g_points);
            CLOG_WARN("check point(%d) already exist!", static_cast<int>(code));
            continue;
        }
        CheckPoint *p = static_cast<CheckPoint *>(ex_malloc(sizeof(CheckPoint)));
        p->code = code;
        // The texts are copied because the document they come from is freed at the end, while the
        // check point lives on in the table. Keys the section lacks become null.
        p->name = copy_text(ini_get(doc, section, "name"));
        p->brief = copy_text(ini_get(doc, section, "brief"));
        p->desc = copy_text(ini_get(doc, section, "desc"));
        p->unit = copy_text(ini_get(doc, section, "unit"));
        p->name_hi = copy_text(ini_get(doc, section, "name_hi"));
        p->brief_hi = copy_text(ini_get(doc, section, "brief_hi"));
        p->desc_hi = copy_text(ini_get(doc, section, "desc_hi"));
        p->name_lo = copy_text(ini_get(doc, section, "name_lo"));
        p->brief_lo = copy_text(ini_get(doc, section, "brief_lo"));
        p->desc_lo = copy_text(ini_get(doc, section, "desc_lo"));
        hash_set_int(g_points, key_of(code), cobj_new(p, &kCheckPointType));
        hash_unlock(g_points);
    }
    ini_section_iter_free(it);
    ini_free(doc);
    return 0;
}
