/*
 * Covers system information: the "sys" command with its replaceable sensor hooks, processor load,
 * the low-disk check, and the two text maps behind the info functions. The command is run through
 * the command line module and its output compared as text. Hooks, mounts and the command table
 * outlive a single test, so a test puts back what would disturb others or allows for what earlier
 * ones left.
 */
#include "foundation/sysinfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/cli.h"
#include "foundation/clist.h"
#include "foundation/cobj.h"
#include "foundation/cstring.h"
#include "test_util.h"

namespace {

using test_util::cli_output;


// The three fake readings show the formatting: 12.34 prints as 12.3, -5.06 rounds to -5.1, and the
// humidity is a fraction, so 0.456 prints as 45.6 %.
double volts()
{
    return 12.34;
}
double degrees()
{
    return -5.06;
}
double humidity()
{
    return 0.456;
}

// One test: the hooks and the command table are process-wide.
TEST(Sys, CommandWithAndWithoutHooks)
{
    // The command table has to exist before sys_cli_init puts its command there.
    cli_init();
    sys_cli_init(0);

    const std::string fixed = "           Mem Total: 0 B\n"
                              "            Mem Free: 0 B\n"
                              "           Mem Free%: 0.0 %\n"
                              "          Disk Total: 0 B\n"
                              "           Disk Free: 0 B\n"
                              "          Disk Free%: 0.0 %\n";
    // With no hook set, voltage and humidity read 0 and the temperature reads -273.0.
    EXPECT_EQ(cli_output("sys\n"), fixed +
                                       "                Volt: 0.0(V)\n"
                                       "         Temperature: -273.0(C)\n"
                                       "            Humidity: 0.0 %\n");

    sys_set_voltage_hook(volts);
    sys_set_temperature_hook(degrees);
    sys_set_humidity_hook(humidity);
    EXPECT_DOUBLE_EQ(sys_get_voltage(), 12.34);
    EXPECT_EQ(cli_output("sys"), fixed +
                                     "                Volt: 12.3(V)\n"
                                     "         Temperature: -5.1(C)\n"
                                     "            Humidity: 45.6 %\n");

    // A null hook restores the defaults; it also keeps the fake readings out of later tests in the
    // process.
    sys_set_voltage_hook(nullptr);
    sys_set_temperature_hook(nullptr);
    sys_set_humidity_hook(nullptr);
    EXPECT_DOUBLE_EQ(sys_get_voltage(), 0.0);
    EXPECT_DOUBLE_EQ(sys_get_temperature(), -273.0);
    EXPECT_DOUBLE_EQ(sys_get_humidity(), 0.0);

    EXPECT_EQ(cli_output("help sys\n"), "Brief:\tShow system information.\nUsage:\tsys<CR>\n");
    sys_add_mount("/data"); // kept only; must not disturb the command
    EXPECT_NE(cli_output("sys").find("Disk Free%"), std::string::npos);
    cli_deinit();
}

// The first reading waits for its own reference; later ones compare with the one before.
TEST(Sys, ProcessorLoadIsAShareOfTheHostsTime)
{
    const auto t0 = std::chrono::steady_clock::now();
    const double first = sys_cpu_load();
    // The first call has nothing to compare with, so it must take at least 100 ms to gather a
    // reference itself.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_GE(first, 0.0);
    EXPECT_LE(first, 100.0);
    // Keeps one processor busy for a while, so the next reading has ticks to count.
    volatile unsigned long spin = 0;
    // The counter is volatile so that the compiler cannot drop the work in the loop.
    const auto busy_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < busy_until)
        spin = spin + 1;
    const double next = sys_cpu_load();
    EXPECT_GT(next, 0.0);
    EXPECT_LE(next, 100.0);
}

TEST(Sys, DiskThresholdTestReportsTheMountsBelowIt)
{
    test_util::TempDir dir("vexa_sys_disk");
    sys_add_mount(dir.dir().c_str());
    sys_add_mount((dir.dir() + "/gone").c_str()); // cannot be measured: never low

    CList *low = list_new();
    // No share of free space is below 0, so the zero threshold reports no mount and leaves the
    // list empty.
    EXPECT_EQ(sys_disk_check_low(0.0, low), 0);
    EXPECT_EQ(list_count(low), 0u);
    // No file system has more than all of its space free.
    const int n = sys_disk_check_low(100.1, low);
    // At least one, not exactly one: mounts added by other tests in this process may be counted
    // too.
    EXPECT_GE(n, 1);
    EXPECT_EQ(list_count(low), u32(n));
    bool mine = false;
    for (u32 i = 0; i < list_count(low); ++i) {
        mine = mine || dir.dir() == cobj_str_get(list_get(low, int(i)));
        EXPECT_NE(std::string(cobj_str_get(list_get(low, int(i)))), dir.dir() + "/gone");
    }
    EXPECT_TRUE(mine);
    // The list is optional: with a null pointer the mounts are only counted.
    EXPECT_EQ(sys_disk_check_low(100.1, nullptr), n);
    list_free(low);
}

// info_set and info_set_version write the map that info_get reads; info_set2 and info_set_time
// write the one behind info_get2. A missing key gives the text "<NULL>", not a null pointer, so
// the result can be compared directly.
TEST(Info, MapsKeepTheirOwnKeys)
{
    InfoMaps *maps = info_map_new();
    EXPECT_STREQ(info_get(maps, "never"), "<NULL>");
    EXPECT_STREQ(info_get2(maps, "never"), "<NULL>");

    info_set_version(maps, "lib", 2, 0, 1);
    EXPECT_STREQ(info_get(maps, "lib"), "2.0.1");
    info_set(maps, "lib", "3.1.4");
    EXPECT_STREQ(info_get(maps, "lib"), "3.1.4");
    EXPECT_STREQ(info_get2(maps, "lib"), "<NULL>") << "the two maps are apart";

    info_set_time(maps, "boot", 0); // TZ=Asia/Shanghai
    // The time is formatted as local time: second 0 is 08:00 at UTC+8, so the expectation depends
    // on the zone of the test run.
    EXPECT_STREQ(info_get2(maps, "boot"), "1970/01/01 08:00:00");
    info_set2(maps, "boot", "later");
    EXPECT_STREQ(info_get2(maps, "boot"), "later");
    EXPECT_STREQ(info_get(maps, "boot"), "<NULL>");

    info_map_free(maps);
    info_map_free(nullptr);
}

} // namespace
