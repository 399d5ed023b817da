// The present USB devices, for keyassist devices. A service of its own, in a library of its
// own that only keyassist links, so the shipped library does not carry it.
#pragma once

#include <cstdint>

namespace pellox::platform {

// ListUsbDevices calls each(id, context) for every present USB device with an identifier text
// in the same "vid_XXXX&pid_XXXX" notation as the HID device paths; answers the number of
// devices listed. Windows: SetupDi over the "USB" enumerator; Linux: <sysfs>/bus/usb/devices.
std::uint32_t ListUsbDevices(void (*each)(const char* id, void* context), void* context);

}  // namespace pellox::platform
