// Fatal assertion of the library: for broken invariants and exhausted memory only, never for
// anything an instrument, a file or the operator can send. Prints file, line and expression to
// standard error and aborts.
#pragma once

[[noreturn]] void ex_assert_fail(const char *cond, const char *file, int line);

#define EX_ASSERT(cond) ((cond) ? (void)0 : ex_assert_fail(#cond, __FILE__, __LINE__))
