// Parsers of sysfs attribute texts; plain character work, no system calls.
#include "platform/uevent.h"

#include <cstring>

#include "common/bytes.h"

namespace pellox::platform {

// The loop ends at stop, at the zero byte or after width digits, whichever comes first. With
// "4c2b", width 4 and stop '\0', v goes 4, 76, 1218, 19499 (0x4C2B). Eight digits fill the 32 bits
// of v, so a larger width would let high digits drop out.
bool ParseHexField(const char* s, std::size_t width, char stop, std::uint32_t* value) {
    if (s == nullptr || value == nullptr) {
        return false;
    }
    std::uint32_t v = 0;
    std::size_t i = 0;
    for (; i < width && s[i] != stop && s[i] != '\0'; ++i) {
        const int digit = HexDigit(s[i]);
        if (digit < 0) {
            return false;
        }
        v = v * 16 + static_cast<std::uint32_t>(digit);
    }
    // A fifth digit under width 4 is caught here: the loop leaves i at 4 and s[4] is a digit, not
    // stop.
    if (i == 0 || s[i] != stop) {
        return false;
    }
    *value = v;
    return true;
}

bool ParseHidId(const char* uevent, HidId* id) {
    if (uevent == nullptr || id == nullptr) {
        return false;
    }
    constexpr char kKey[] = "HID_ID=";
    constexpr std::size_t kKeyLength = sizeof kKey - 1;
    for (const char* line = uevent; *line != '\0';) {
        const char* next = std::strchr(line, '\n');
        if (std::strncmp(line, kKey, kKeyLength) == 0) {
            // Three fields within this line: bus and vendor end at a colon, product at the
            // line's end.
            const char* bus = line + kKeyLength;
            // These searches can run past the line's end. A colon found in a later line still
            // fails, because ParseHexField meets the '\n' first and that is no hex digit.
            const char* vendor = std::strchr(bus, ':');
            const char* product = vendor != nullptr ? std::strchr(vendor + 1, ':') : nullptr;
            if (product == nullptr) {
                return false;
            }
            HidId read;
            if (!ParseHexField(bus, 8, ':', &read.bus) ||
                !ParseHexField(vendor + 1, 8, ':', &read.vendor) ||
                !ParseHexField(product + 1, 8, next != nullptr ? '\n' : '\0', &read.product)) {
                return false;
            }
            *id = read;
            return true;
        }
        if (next == nullptr) {
            break;
        }
        // After a final '\n' this points at the zero byte, which ends the loop.
        line = next + 1;
    }
    return false;
}

}  // namespace pellox::platform
