#include "platform/plat_mem.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

} // namespace

void plat_mem_prefer_large_pages(void *p, size_t n)
{
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kLargePage - 1);
    if (p != nullptr && end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}
