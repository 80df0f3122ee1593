/*
 * Checks the readings of processor times and disk space. The parser is first run on fixed texts
 * with known sums; the live system follows, where only bounds can be tested.
 */
#include "platform/plat_sysload.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(PlatSysload, ProcessorTimesFromTheKernelsStatistics)
{
    struct Row {
        const char *text;
        bool ok;
        uint64_t busy, total;
    };
    // In the first row busy is 100+5+30+1+2+3 = 141, and idle 1000 with iowait 20 makes the total
    // 1161. The guest time of 7 is not added, as the kernel already counts it in user.
    const Row rows[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        {"cpu  100 5 30 1000 20 1 2 3 7 0\ncpu0 50 2 15 500 10 0 1 1 3 0\n", true, 141, 1161},
        {"cpu  10 0 5 85\n", true, 15, 100}, // an old kernel stops after idle
        {"cpu  10 0 5\n", false, 0, 0},
        {"cpu0 10 0 5 85 0 0 0 0\n", false, 0, 0}, // one processor is not the sum
        {"intr 12 0 3\n", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Row &r : rows) {
        PlatCpuTimes t{};
        ASSERT_EQ(plat_cpu_times_parse(r.text, &t), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(t.busy, r.busy) << r.text;
            EXPECT_EQ(t.total, r.total) << r.text;
        }
    }
    EXPECT_FALSE(plat_cpu_times_parse(nullptr, nullptr));

    PlatCpuTimes live{};
    ASSERT_TRUE(plat_cpu_times(&live));
    EXPECT_GT(live.total, 0u);
    EXPECT_LE(live.busy, live.total);
}

TEST(PlatSysload, DiskSpace)
{
    uint64_t total = 0, avail = 0;
    ASSERT_EQ(plat_disk_space("/tmp", &total, &avail), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    // Failures come back as the errno value itself, not as -1.
    EXPECT_EQ(plat_disk_space("/no/such/folder", &total, &avail), ENOENT);
    EXPECT_EQ(plat_disk_space(nullptr, &total, &avail), EINVAL);
}

} // namespace
