#include "link/zig_end.h"

#include "foundation/clog.h"
#include "foundation/csem.h"
#include "foundation/ex_mem.h"
#include "foundation/ex_time.h"

#include <cstring>
#include <new>

namespace {

void zig_end_obj_free(void *payload)
{
    zig_end_free(static_cast<zig_end *>(payload));
}

int zig_end_obj_print(const void *payload, FILE *file)
{
    const auto *end = static_cast<const zig_end *>(payload);
    return std::fprintf(file, "%s(%d)", end->ni, end->state.load());
}

struct StatsLock {
    explicit StatsLock(zig_end *e) : end(e) { sem_down(end->lock); }
    ~StatsLock() { sem_up(end->lock); }
    zig_end *end;
};

} // namespace

const CObjType zig_end_type = {
    "ZigEnd", sizeof(zig_end), 0, zig_end_obj_print, nullptr, zig_end_obj_free, nullptr, nullptr, nullptr,
};

zig_end *zig_end_new(const char *ni, const u8 *addr64, u16 addr16)
{
    auto *end = new (ex_malloc(sizeof(zig_end))) zig_end();
    if (ni)
        std::strncpy(end->ni, ni, ZIG_NI_MAX);
    if (addr64)
        std::memcpy(end->addr64, addr64, ZIG_ADDR64_LEN);
    else
        std::memset(end->addr64, 0xFF, ZIG_ADDR64_LEN);
    end->addr16 = addr16;
    end->state = ZIG_END_OFFLINE;
    end->prev_state = ZIG_END_OFFLINE;
    end->lock = sem_new_mutex();
    end->stats.avg_resp_s = ZIG_END_RESP_TIME_INIT_S;
    end->stats.last_resp_s = ZIG_END_RESP_TIME_INIT_S;
    return end;
}

void zig_end_free(zig_end *end)
{
    if (!end)
        return;
    sem_free(end->lock);
    end->~zig_end();
    ex_free(end);
}

u8 zig_end_state(const zig_end *end)
{
    return end ? end->state.load() : static_cast<u8>(ZIG_END_OFFLINE);
}

void set_end_state(zig_end *end, u8 state)
{
    if (!end)
        return;
    StatsLock hold(end);
    const u8 cur = end->state.load();
    if (cur != state) {
        end->prev_state = cur;
        end->state = state;
    }
    CLOG_INFO("zig state, %s:%d->%d", end->ni, end->prev_state, state);
}

void set_end_state_changed(zig_end *end, u8 state)
{
    if (!end || end->state.load() == state)
        return;
    StatsLock hold(end);
    const u8 cur = end->state.load();
    if (cur == state)
        return;
    end->prev_state = cur;
    end->state = state;
    CLOG_INFO("zig state, %s:%d->%d", end->ni, cur, state);
}

bool zig_end_state_move(zig_end *end, u8 from, u8 to)
{
    if (!end || end->state.load() != from)
        return false;
    StatsLock hold(end);
    if (end->state.load() != from)
        return false;
    end->prev_state = from;
    end->state = to;
    CLOG_INFO("zig state, %s:%d->%d", end->ni, from, to);
    return true;
}

bool zig_end_is_online(const zig_end *end)
{
    const u8 s = zig_end_state(end);
    return s == ZIG_END_ONLINE || s == ZIG_END_CONNECTED;
}

const char *zig_end_name(const zig_end *end)
{
    return end ? end->ni : "";
}

zig_end_stats zig_end_stats_get(zig_end *end)
{
    StatsLock hold(end);
    return end->stats;
}

void zig_end_note_delivered(zig_end *end, u32 resp_s)
{
    if (!end)
        return;
    StatsLock hold(end);
    zig_end_stats &s = end->stats;
    s.last_ok_time = ex_time_now();
    s.last_resp_s = resp_s;
    const double n = s.resp_samples;
    s.avg_resp_s = (n * s.avg_resp_s + resp_s) / (n + 1);
    ++s.resp_samples;
    s.fail_streak = 0;
    ++s.ok_cnt;
}

void zig_end_note_failed(zig_end *end, u8 status, u8 module_retries)
{
    if (!end)
        return;
    StatsLock hold(end);
    zig_end_stats &s = end->stats;
    ++s.fail_cnt;
    ++s.fail_streak;
    s.last_fail_time = ex_time_now();
    s.last_status = status;
    s.last_tx_retries = module_retries;
}

void zig_end_note_final_failure(zig_end *end)
{
    if (!end)
        return;
    StatsLock hold(end);
    ++end->stats.final_fail_cnt;
}

void zig_end_set_last_status(zig_end *end, u8 status)
{
    if (!end)
        return;
    StatsLock hold(end);
    end->stats.last_status = status;
}
