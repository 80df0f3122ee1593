// The temporary folder guard (tmp_guard.cpp), for a program that leaves by _exit and so skips the
// handler that would remove its folder at exit.
#pragma once

// Removes now, with all it holds, the temporary folder this process made for itself; nothing when
// it made none (a program started by one that made its folder shares its parent's).
void tmp_guard_remove_own();
