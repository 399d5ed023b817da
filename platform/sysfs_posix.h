// The sysfs reading the Linux device tree and the USB device list share. Linux only.
#pragma once

#include <cstddef>

namespace pellox::platform {

// The sysfs root: "/sys", or the folder SetSysfsRootForTesting gave.
const char* SysfsRoot();

// Joins folder and name with a slash into out; false when it does not fit.
bool JoinSysfsPath(char* out, std::size_t cap, const char* folder, const char* name);

// Reads the attribute file folder/name into out (at most cap - 1 bytes, zero-terminated,
// without its trailing line end and blanks). Only a regular file is read, and it is opened
// without blocking; false for anything else, or when it cannot be opened or read.
bool ReadSysfsAttribute(const char* folder, const char* name, char* out, std::size_t cap);

}  // namespace pellox::platform
