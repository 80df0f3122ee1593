#include "platform/plat_mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFromHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFromHeap = true;
#else
constexpr bool kFromHeap = false;
#endif
#else
constexpr bool kFromHeap = false;
#endif

bool aligned(const void *p)
{
    return reinterpret_cast<uintptr_t>(p) % PLAT_MEM_LARGE_PAGE == 0;
}

} // namespace

TEST(PlatMem, LargeBlocksAreAlignedWholeAndTheLastFreedServesTheNext)
{
    const size_t bytes = 5 * PLAT_MEM_LARGE_PAGE + 17;
    auto *a = static_cast<unsigned char *>(plat_mem_alloc_large(bytes));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(aligned(a));
    std::memset(a, 0xA5, bytes); // every byte asked for is there
    EXPECT_EQ(a[bytes - 1], 0xA5);
    plat_mem_free_large(a, bytes);

    // A smaller block gets the one freed, cut to its size; a larger one after it gets new memory,
    // and the freed smaller one is not handed out for it.
    auto *b = static_cast<unsigned char *>(plat_mem_alloc_large(2 * PLAT_MEM_LARGE_PAGE));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(aligned(b));
    if (!kFromHeap) {
        EXPECT_EQ(b, a);
        EXPECT_EQ(b[0], 0xA5);
    }
    std::memset(b, 1, 2 * PLAT_MEM_LARGE_PAGE);
    plat_mem_free_large(b, 2 * PLAT_MEM_LARGE_PAGE);
    auto *c = static_cast<unsigned char *>(plat_mem_alloc_large(bytes));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(aligned(c));
    std::memset(c, 2, bytes);
    EXPECT_EQ(c[bytes - 1], 2);
    plat_mem_free_large(c, bytes);
    plat_mem_free_large(nullptr, bytes);
}

TEST(PlatMem, AskingForMoreThanTheAddressSpaceFails)
{
    EXPECT_EQ(plat_mem_alloc_large(SIZE_MAX - 5), nullptr); // its whole pages overflow
    // The address sanitizer's heap aborts on such a size instead of failing it.
    if (!kFromHeap) {
        EXPECT_EQ(plat_mem_alloc_large(SIZE_MAX / 2), nullptr);
    }
}
