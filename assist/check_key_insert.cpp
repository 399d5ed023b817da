// CheckKeyInsert: is a key of the bank's models plugged in. Decided from the HID device tree
// alone; the token library is never loaded.
#include <array>
#include <cstring>

#include "PelloxAssistDll.h"
#include "common/bytes.h"
#include "device/device_scan.h"

using namespace pellox;

extern "C" PELLOX_API int32_t CheckKeyInsert(void) {
    constexpr std::int32_t kNoKey = -3;
    std::array<std::uint32_t, kMaxFilterKeys> keys{};
    std::uint32_t count = 0;
    if (!ParseDeviceFilterList(DeviceFilterList, keys.data(), &count) || count > kMaxFilterKeys) {
        return kNoKey;
    }
    u4FilterCount = count;
    FilterKeys = keys;
    SecureFill(DeviceList.data(), 0, DeviceList.size());
    pDeviceListEnd = DeviceList.data();
    bDeviceListFull = false;

    ScanHidInterfaces(CollectMatchingDevice);

    // The used part of the list and the zero byte after it (always inside DeviceList: the
    // store leaves one).
    std::array<char, kDeviceListSize> found{};
    const auto used = static_cast<std::size_t>(pDeviceListEnd - DeviceList.data());
    MemCopyChecked(found.data(), found.size(), DeviceList.data(),
                   used < DeviceList.size() ? used + 1 : DeviceList.size());
    if (found[0] == '\0') {
        return kNoKey;
    }
    std::uint32_t paths = 0;
    for (std::size_t at = 0; at < found.size() && found[at] != '\0';
         at += strnlen(found.data() + at, found.size() - at) + 1) {
        ++paths;
    }
    return paths != 0 ? 0 : kNoKey;
}
