// The single-instance lock of the program: a name held by one process of the user at a time, which
// the system lets go of when that process ends, however it ends, and which no file cleaner can
// remove (an abstract local socket, outside the file system).
#pragma once

constexpr int PLAT_INSTANCE_NONE = -1;

// Takes the name key for this user: a handle, or PLAT_INSTANCE_NONE when another process holds it
// (or the lock cannot be made). The handle holds the name until plat_instance_release or the end of
// the process.
int plat_instance_take(const char *key);
void plat_instance_release(int handle);
