// Allocation of the library: a failed allocation stops the program through EX_ASSERT(0), so
// callers never see a null block and never hold a half-built record.
#pragma once
#include <cstddef>

// Zero-filled block of at least one byte; release with ex_free (or free).
void *ex_malloc(size_t size);
// Resizes a block from ex_malloc; bytes past the old size are NOT zeroed.
void *ex_realloc(void *block, size_t size);
// Null is ignored.
void ex_free(void *block);
