// Large blocks of memory held in the processor's large pages where the host offers them: a block
// of megabytes that is filled in one pass (a survey's result read from its file) then crosses a
// few hundred page-table entries instead of thousands, and the copy into it keeps its pace across
// page boundaries. Where large pages are off, the block is ordinary memory.
#pragma once
#include <cstddef>

// The size of a large page; blocks are whole multiples of it.
constexpr size_t PLAT_MEM_LARGE_PAGE = size_t(2) << 20;

// A block of at least bytes (more than 0), aligned to a large page and left unset; null when the
// host has no memory for it. Freed only by plat_mem_free_large with the same bytes.
void *plat_mem_alloc_large(size_t bytes);
void plat_mem_free_large(void *p, size_t bytes);
