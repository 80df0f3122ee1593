// The fuzz input written whole to a file of this process's own (for readers that take a path),
// replaced at each input. False when it cannot be written.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "tmp_path.h"

inline bool fuzz_input_to_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool whole = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && whole;
}

// "<TMPDIR>/<name>_<pid><suffix>": one per process, so that parallel fuzz jobs never share it; the
// process's own temporary folder (tests/tmp_guard.cpp) takes it away at the end.
inline std::string fuzz_input_path(const char *name, const char *suffix)
{
    return tmp_folder() + "/" + name + "_" + std::to_string(getpid()) + suffix;
}
