// Arbitrary INI text as the alarm agent's check-point texts: the loader, then the console listings
// that show those texts beside alarms of plain and threshold codes, active on either side. The agent
// starts and stops for each input, so no text outlives the input that brought it.
// Run: ./fuzz_alarm_points [corpus dir]
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/alarm.h"
#include "foundation/cli.h"
#include "foundation/clog.h"
#include "input_file.h"
#include "foundation/cstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool once = (clog_set_level(CLOG_LV_ERR + 1), cli_init(), true);
    (void)once;
    static const std::string path = fuzz_input_path("fuzz_alarm_points", ".ini");
    if (!fuzz_input_to_file(path, data, size))
        return 0;

    alarm_agent_init();
    check_point_load_info(path.c_str());
    std::remove(path.c_str()); // nothing of a run stays behind, however it ends
    const u32 threshold = ALARM_CODE_THRESHOLD | 2u;
    for (u32 code : {0u, 1u, 2u, 7u, threshold})
        alarm_add_checkpoint(alarm_table(), code);
    alarm_set(alarm_table(), 1, true, false);
    alarm_set(alarm_table(), threshold, true, true);
    alarm_set(alarm_table(), 7, true, false);
    alarm_set(alarm_table(), 7, false, false);
    CString *out = cstring_new();
    for (const char *line : {"alarm", "alarm 1", "alarm 2147483650", "perf"})
        cli_exec(line, out);
    cstring_free(out);
    alarm_agent_stop();
    return 0;
}
