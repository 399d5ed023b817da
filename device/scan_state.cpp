// The process-wide scan state and the callback that collects matching device paths.
#include <cstring>

#include "common/bytes.h"
#include "device/device_scan.h"

namespace pellox {

std::array<std::uint32_t, kMaxFilterKeys> FilterKeys{};
std::uint32_t u4FilterCount = 0;
std::array<char, kDeviceListSize> DeviceList{};
char* pDeviceListEnd = nullptr;
bool bDeviceListFull = false;

bool IsListedKey(std::uint32_t key, const std::uint32_t* keys, std::uint32_t count) {
    for (std::uint32_t i = 0; keys != nullptr && i < count; ++i) {
        if (keys[i] == key) {
            return true;
        }
    }
    return false;
}

std::int32_t CollectMatchingDevice(const char* path, const char*, std::uint32_t key) {
    const std::uint32_t count = u4FilterCount <= kMaxFilterKeys ? u4FilterCount : kMaxFilterKeys;
    if (!IsListedKey(key, FilterKeys.data(), count)) {
        return -1;
    }
    char* const end = DeviceList.data() + DeviceList.size();
    if (path == nullptr || bDeviceListFull || pDeviceListEnd < DeviceList.data() ||
        pDeviceListEnd >= end) {
        return 0;
    }
    // The path, its zero byte, and one zero byte left after it so the list stays closed.
    const auto room = static_cast<std::size_t>(end - pDeviceListEnd);
    const std::size_t length = strnlen(path, room);
    if (length + 2 > room) {
        bDeviceListFull = true;
        return 0;
    }
    MemCopyChecked(pDeviceListEnd, room, path, length + 1);
    pDeviceListEnd += length + 1;
    return 0;
}

}  // namespace pellox
