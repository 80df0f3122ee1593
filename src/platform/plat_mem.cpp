#include "platform/plat_mem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

// The address sanitizer watches the heap's blocks, not pages mapped apart: under it the blocks
// come from the heap, so that a stray access to one is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define PLAT_MEM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_MEM_HEAP 1
#endif
#endif
#ifndef PLAT_MEM_HEAP
#define PLAT_MEM_HEAP 0
#endif

namespace {

// The block freed last, kept for the next one asked for: a file opened after another (a folder
// converted, a survey shown after the one before) then reads into memory already backed, as a
// block the C runtime's heap keeps would, instead of paying the kernel to back it again.
constexpr size_t kKeepMax = size_t(64) << 20;
std::mutex g_kept_mutex;
void *g_kept = nullptr;
size_t g_kept_len = 0;

size_t whole_pages(size_t bytes)
{
    return (bytes + PLAT_MEM_LARGE_PAGE - 1) / PLAT_MEM_LARGE_PAGE * PLAT_MEM_LARGE_PAGE;
}

// The kept block cut to len, or null when none is kept or it is shorter (it is then returned).
void *take_kept(size_t len)
{
    std::lock_guard<std::mutex> g(g_kept_mutex);
    void *p = g_kept;
    const size_t kept_len = g_kept_len;
    g_kept = nullptr;
    g_kept_len = 0;
    if (!p)
        return nullptr;
    if (kept_len < len) {
        munmap(p, kept_len);
        return nullptr;
    }
    if (kept_len > len)
        munmap(static_cast<char *>(p) + len, kept_len - len);
    return p;
}

} // namespace

void *plat_mem_alloc_large(size_t bytes)
{
    const size_t len = whole_pages(bytes);
    if (len < bytes || len == 0)
        return nullptr;
    if (PLAT_MEM_HEAP)
        return std::aligned_alloc(PLAT_MEM_LARGE_PAGE, len);
    if (void *kept = take_kept(len))
        return kept;
    // Mapped one large page over, then cut to an aligned run: the kernel only backs aligned runs
    // with large pages.
    const size_t mapped = len + PLAT_MEM_LARGE_PAGE;
    if (mapped < len)
        return nullptr;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + PLAT_MEM_LARGE_PAGE - 1) / PLAT_MEM_LARGE_PAGE * PLAT_MEM_LARGE_PAGE;
    if (aligned > start)
        munmap(p, aligned - start);
    const uintptr_t tail = aligned + len;
    if (start + mapped > tail)
        munmap(reinterpret_cast<void *>(tail), start + mapped - tail);
    // Only advice: a host without large pages, or with none free, gives ordinary ones.
    madvise(reinterpret_cast<void *>(aligned), len, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

void plat_mem_free_large(void *p, size_t bytes)
{
    if (!p)
        return;
    if (PLAT_MEM_HEAP) {
        std::free(p);
        return;
    }
    const size_t len = whole_pages(bytes);
    if (len > kKeepMax) {
        munmap(p, len);
        return;
    }
    std::lock_guard<std::mutex> g(g_kept_mutex);
    if (g_kept)
        munmap(g_kept, g_kept_len);
    g_kept = p;
    g_kept_len = len;
}
