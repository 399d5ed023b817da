// The USB devices of SetupDi: every present device of the "USB" enumerator, by its instance
// identifier.
#include <windows.h>
// windows.h first: the device headers build on its types.
#include <setupapi.h>

#include <array>

#include "platform/usb_devices.h"

namespace pellox::platform {

std::uint32_t ListUsbDevices(void (*each)(const char* id, void* context), void* context) {
    if (each == nullptr) {
        return 0;
    }
    HDEVINFO info = SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    if (info == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::uint32_t count = 0;
    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA element{};
        element.cbSize = sizeof element;
        if (SetupDiEnumDeviceInfo(info, i, &element) == FALSE) {
            break;
        }
        // "USB\VID_4C2B&PID_7A15\..." already carries the notation the scan parses.
        std::array<char, 512> id{};
        if (SetupDiGetDeviceInstanceIdA(info, &element, id.data(), static_cast<DWORD>(id.size()),
                                        nullptr) != FALSE) {
            id.back() = '\0';
            each(id.data(), context);
            ++count;
        }
    }
    SetupDiDestroyDeviceInfoList(info);
    return count;
}

}  // namespace pellox::platform
