// An invariant of the processing code reported under the expression text its reports have always
// carried, whatever the code now writes to test it.
#pragma once

#include "foundation/ex_assert.h"

#define PROC_ASSERT(cond, text) ((cond) ? (void)0 : ex_assert_fail(text, __FILE__, __LINE__))
