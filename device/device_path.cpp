// Reading a device path: the device key after "vid_" and "pid_", and the interface rule.
#include <array>
#include <cstring>

#include "common/bytes.h"
#include "device/device_scan.h"

namespace pellox {

namespace {

using PathCopy = std::array<char, kDeviceTextCap>;

// The examined copy: the path's first 259 characters, lower-cased.
void LowerCopy(const char* path, PathCopy& copy) {
    StrCopyBounded(copy.data(), copy.size(), path);
    StrToLowerBounded(copy.data(), copy.size());
}

// The 16-bit value of the four characters at s, reading no further than the copy's zero
// byte: fewer characters leave the missing low digits zero.
std::uint32_t FourDigits(const char* s) {
    std::array<char, 5> digits{};
    MemCopyChecked(digits.data(), digits.size(), s, strnlen(s, 4));
    digits[4] = '\0';
    std::array<std::uint8_t, 2> bytes{};
    HexToBytes(digits.data(), bytes.data());
    return std::uint32_t{bytes[0]} * 256 + bytes[1];
}

}  // namespace

std::int32_t ParseDeviceKey(const char* path, std::uint32_t* pKey) {
    if (path == nullptr || pKey == nullptr) {
        return -1;
    }
    PathCopy copy{};
    LowerCopy(path, copy);
    const char* vid = std::strstr(copy.data(), "vid_");
    if (vid == nullptr) {
        return -1;
    }
    const std::uint32_t vendor = FourDigits(vid + 4);
    const char* pid = std::strstr(vid + 4, "pid_");
    if (pid == nullptr) {
        return -1;
    }
    const std::uint32_t product = FourDigits(pid + 4);
    *pKey = vendor * 65536 + product;
    return 0;
}

std::int32_t IsAcceptedInterface(const char* path, std::uint32_t key) {
    if (((key >> 8) & 0xFFu) != 0xFDu) {
        return 0;
    }
    if (path == nullptr) {
        return -1;
    }
    PathCopy copy{};
    LowerCopy(path, copy);
    const char* mi = std::strstr(copy.data(), "mi_");
    if (mi == nullptr) {
        return 0;
    }
    if (mi[3] == '\0' || mi[4] == '\0') {
        return -1;
    }
    return mi[3] == '0' && mi[4] == '0' ? 0 : -1;
}

}  // namespace pellox
