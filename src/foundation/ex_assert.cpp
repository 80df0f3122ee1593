/*
 * Prints the failed condition and its place, flushes, then aborts the process.
 */
#include "foundation/ex_assert.h"

#include <cstdio>
#include <cstdlib>

void ex_assert_fail(const char *cond, const char *file, int line)
{
    fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", cond, file, line);
    fflush(stderr);
    abort();
}
