// Parsers of the sysfs attribute texts the Linux device tree reads: hex fields and the
// HID_ID line of a HID device's uevent. Pure functions over text, so they are tested with
// tables of lines and need no tree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox::platform {

// ParseHexField reads 1 to width hex digits at s, followed by the character stop (which may
// be '\0'), into *value; false, *value untouched, for no digit, more than width digits, any
// other character before stop, or a missing stop.
bool ParseHexField(const char* s, std::size_t width, char stop, std::uint32_t* value);

struct HidId {
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
};

// ParseHidId finds the first line of uevent that starts with "HID_ID=" and reads it as
// "HID_ID=BBBB:VVVVVVVV:PPPPPPPP" (1 to 8 hex digits each, the line ending at '\n' or the
// end of the text) into *id. False, *id untouched, for a null text, no such line, or a
// first such line that is malformed (a later one is not tried: the kernel writes one).
bool ParseHidId(const char* uevent, HidId* id);

}  // namespace pellox::platform
