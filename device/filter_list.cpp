// The built-in filter list and its parsing into device keys.
#include <array>
#include <cstring>

#include "common/bytes.h"
#include "device/device_scan.h"

namespace pellox {

const char DeviceFilterList[] = "4C2B7A15";

bool ParseDeviceFilterList(const char* text, std::uint32_t* keys, std::uint32_t* pCount) {
    if (pCount != nullptr) {
        *pCount = 0;
    }
    if (text == nullptr || keys == nullptr || pCount == nullptr) {
        return false;
    }
    std::array<char, kDeviceTextCap> copy{};
    StrCopyBounded(copy.data(), copy.size(), text);

    // Split at every '|' (the delimiter set of "||"): runs of separators and separators at
    // either end give no empty entries.
    std::uint32_t count = 0;
    char* cursor = copy.data();
    for (;;) {
        while (*cursor == '|') {
            ++cursor;
        }
        if (*cursor == '\0') {
            break;
        }
        char* entry = cursor;
        while (*cursor != '\0' && *cursor != '|') {
            ++cursor;
        }
        const bool last = *cursor == '\0';
        *cursor = '\0';
        if (!last) {
            ++cursor;
        }
        ++count;
        if (count > kMaxFilterKeys) {
            break;
        }
        // Only the first 32 characters are decoded: they fill the 16-byte buffer exactly.
        std::array<char, kFilterEntryDigits + 1> digits{};
        StrCopyBounded(digits.data(), digits.size(), entry);
        std::array<std::uint8_t, kFilterEntryDigits / 2> bytes{};
        HexToBytes(digits.data(), bytes.data());
        keys[count - 1] = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                          (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
        if (last) {
            break;
        }
    }
    *pCount = count;
    return count != 0;
}

}  // namespace pellox
