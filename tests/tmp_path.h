// The temporary folder a test program, benchmark or fuzz target works in: TMPDIR (its own folder
// when tmp_guard.cpp is linked), else /tmp. Header-only.
#pragma once
#include <cstdlib>
#include <string>

inline std::string tmp_folder()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}
