// Output that is safe inside a signal handler: no allocation, no stdio locks. The fault reports use
// it, since a fault may arrive while the allocator or a stream is locked by the faulting thread.
#pragma once
#include <cstddef>

// Appends the bytes to the file (created when missing); false when it cannot be opened or written.
bool plat_append_raw(const char *path, const char *data, size_t len);
// Writes the bytes to standard error.
void plat_stderr_raw(const char *data, size_t len);
// Writes every byte to the open descriptor, again after an interrupting signal; false on an error.
bool plat_write_all(int fd, const void *data, size_t len);
