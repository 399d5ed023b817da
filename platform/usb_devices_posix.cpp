// The USB devices of sysfs: <root>/bus/usb/devices/*, without the interfaces listed beside
// them, each with its idVendor and idProduct.
#include <dirent.h>

#include <cstdio>
#include <cstring>

#include "platform/sysfs_posix.h"
#include "platform/uevent.h"
#include "platform/usb_devices.h"

namespace pellox::platform {

// The text given to each lives in a buffer of the loop body, so the callback must copy what it
// wants to keep. It runs while the directory is still open.
std::uint32_t ListUsbDevices(void (*each)(const char* id, void* context), void* context) {
    constexpr std::size_t kCap = 576;
    char folder[kCap];
    if (each == nullptr || !JoinSysfsPath(folder, sizeof folder, SysfsRoot(), "bus/usb/devices")) {
        return 0;
    }
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return 0;
    }
    std::uint32_t count = 0;
    while (const dirent* e = readdir(dir)) {
        // Interfaces ("1-2:1.0") are listed beside their devices; only devices are wanted.
        if (e->d_name[0] == '.' || std::strchr(e->d_name, ':') != nullptr) {
            continue;
        }
        char device[kCap];
        char vendor[16];
        char product[16];
        std::uint32_t v = 0;
        std::uint32_t p = 0;
        // An entry that lacks an attribute, or whose value is not 1 to 4 hex digits up to the zero
        // byte, is passed over and the listing goes on.
        if (!JoinSysfsPath(device, sizeof device, folder, e->d_name) ||
            !ReadSysfsAttribute(device, "idVendor", vendor, sizeof vendor) ||
            !ReadSysfsAttribute(device, "idProduct", product, sizeof product) ||
            !ParseHexField(vendor, 4, '\0', &v) || !ParseHexField(product, 4, '\0', &p)) {
            continue;
        }
        char id[kCap];
        // Vendor 4c2b and product 7a15 in entry "1-2" give "usb#vid_4c2b&pid_7a15#1-2".
        const int n = std::snprintf(id, sizeof id, "usb#vid_%04x&pid_%04x#%s", v, p, e->d_name);
        // snprintf answers the length it needed, so a value of sizeof id or more means a cut text;
        // such a device is neither reported nor counted.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof id) {
            each(id, context);
            ++count;
        }
    }
    closedir(dir);
    return count;
}

}  // namespace pellox::platform
