#include "foundation/ex_mem.h"

#include "foundation/ex_assert.h"

#include <cstdlib>

void *ex_malloc(size_t size)
{
    // A zero-byte request still yields a distinct, freeable block so callers never see null.
    void *block = calloc(1, size ? size : 1);
    if (!block)
        EX_ASSERT(0);
    return block;
}

void *ex_realloc(void *block, size_t size)
{
    void *grown = realloc(block, size ? size : 1);
    if (!grown)
        EX_ASSERT(0);
    return grown;
}

void ex_free(void *block)
{
    free(block);
}
