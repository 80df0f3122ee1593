// Memory the program fills in bulk: a large block read from a file is better served by the system's
// large pages, each a single fault where small ones cost one per 4 KiB touched.
#ifndef VEXA_PLATFORM_PLAT_MEM_H
#define VEXA_PLATFORM_PLAT_MEM_H

#include <cstddef>

// Asks for large pages over the whole large pages inside [p, p + n), before anything touches them;
// a hint that the system may ignore. Any thread.
void plat_mem_prefer_large_pages(void *p, size_t n);

#endif
