// The HID device tree from sysfs. Each /sys/class/hidraw/* entry is an interface; its
// "device" link leads to the HID device, whose uevent names bus, vendor and product
// (HID_ID=0003:00004C2B:00007A15). The device path is written as
//   hid#vid_4c2b&pid_7a15&mi_00#/dev/hidraw0
// with "&mi_NN" (bInterfaceNumber of the USB interface above the HID device) only when the
// USB device has more than one interface. A node is a sysfs folder: the HID device, and each
// folder above it up to <root>/devices; its driver key is the name of the driver bound to it.
// Plain POSIX calls into fixed buffers only.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/device_tree.h"

namespace pellox::platform {

namespace {

constexpr std::size_t kRootCap = 256;
constexpr std::size_t kPathCap = 512;
constexpr std::uint32_t kMaxInterfaces = 256;
// Nodes are numbered interface index * kDepthSpan + steps up from the HID device.
constexpr std::uint64_t kDepthSpan = 64;

char g_root[kRootCap] = "/sys";

struct Entry {
    char name[64];
    char device[kPathCap];  // the HID device's folder, links resolved; empty when unknown
    char path[kPathCap];    // the device path; empty when the entry gives none
};

struct Listing {
    std::uint32_t count;
    char devices[kPathCap];  // <root>/devices, links resolved
    Entry entries[kMaxInterfaces];
};

Listing* Of(DeviceSet* set) {
    return static_cast<Listing*>(set->handle);
}

// Joins folder and name into out; false when it does not fit.
bool Join(char* out, std::size_t cap, const char* folder, const char* name) {
    const int n = std::snprintf(out, cap, "%s/%s", folder, name);
    return n > 0 && static_cast<std::size_t>(n) < cap;
}

// Reads a small attribute file, without its trailing line end.
bool ReadAttribute(const char* folder, const char* name, char* out, std::size_t cap) {
    char file[kPathCap];
    if (cap == 0 || !Join(file, sizeof file, folder, name)) {
        return false;
    }
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t n = read(fd, out, cap - 1);
    close(fd);
    if (n < 0) {
        return false;
    }
    out[n] = '\0';
    for (ssize_t i = n; i > 0 && (out[i - 1] == '\n' || out[i - 1] == ' '); --i) {
        out[i - 1] = '\0';
    }
    return true;
}

// Resolves links into out (capacity cap); false when it cannot or does not fit.
bool Resolve(const char* path, char* out, std::size_t cap) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr || std::strlen(resolved) >= cap) {
        return false;
    }
    std::memcpy(out, resolved, std::strlen(resolved) + 1);
    return true;
}

// Value of up to width hex digits at s; false on any other character or none.
bool HexField(const char* s, std::size_t width, char stop, std::uint32_t* value) {
    std::uint32_t v = 0;
    std::size_t i = 0;
    for (; i < width && s[i] != stop && s[i] != '\0'; ++i) {
        const char c = s[i];
        std::uint32_t d = 0;
        if (c >= '0' && c <= '9') {
            d = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = v * 16 + d;
    }
    if (i == 0 || s[i] != stop) {
        return false;
    }
    *value = v;
    return true;
}

// The "HID_ID=BBBB:VVVVVVVV:PPPPPPPP" line of a uevent text.
bool ParseHidId(const char* uevent, std::uint32_t* bus, std::uint32_t* vendor,
                std::uint32_t* product) {
    const char* line = uevent;
    while (line != nullptr && *line != '\0') {
        if (std::strncmp(line, "HID_ID=", 7) == 0) {
            const char* s = line + 7;
            const char* c1 = std::strchr(s, ':');
            const char* c2 = c1 != nullptr ? std::strchr(c1 + 1, ':') : nullptr;
            if (c2 == nullptr) {
                return false;
            }
            const char* end = std::strchr(c2 + 1, '\n');
            return HexField(s, 8, ':', bus) && HexField(c1 + 1, 8, ':', vendor) &&
                   HexField(c2 + 1, 8, end != nullptr ? '\n' : '\0', product);
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) {
            ++line;
        }
    }
    return false;
}

// Cuts the last folder off path in place; false at the top.
bool CutLast(char* path) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) {
        return false;
    }
    *slash = '\0';
    return true;
}

// The folder of a node: the HID device's folder with depth folders cut off, still below
// <root>/devices.
bool NodeFolder(const Listing* listing, DeviceNode node, char* out) {
    const std::uint64_t index = node / kDepthSpan;
    if (index >= listing->count || listing->entries[index].device[0] == '\0') {
        return false;
    }
    std::memcpy(out, listing->entries[index].device, kPathCap);
    for (std::uint64_t depth = node % kDepthSpan; depth > 0; --depth) {
        if (!CutLast(out)) {
            return false;
        }
    }
    const std::size_t top = std::strlen(listing->devices);
    return std::strncmp(out, listing->devices, top) == 0 && out[top] == '/';
}

// Builds the entry's HID device folder and device path.
void Describe(Entry* entry) {
    char classFolder[kPathCap];
    char entryFolder[kPathCap];
    char link[kPathCap];
    if (!Join(classFolder, sizeof classFolder, g_root, "class/hidraw") ||
        !Join(entryFolder, sizeof entryFolder, classFolder, entry->name) ||
        !Join(link, sizeof link, entryFolder, "device") ||
        !Resolve(link, entry->device, sizeof entry->device)) {
        entry->device[0] = '\0';
        return;
    }
    char uevent[1024];
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    if (!ReadAttribute(entry->device, "uevent", uevent, sizeof uevent) ||
        !ParseHidId(uevent, &bus, &vendor, &product)) {
        return;
    }
    char interfaceMark[8] = "";
    if (bus == 0x0003) {
        char usbInterface[kPathCap];
        std::memcpy(usbInterface, entry->device, kPathCap);
        char usbDevice[kPathCap];
        char number[16];
        char count[16];
        std::uint32_t interfaces = 0;
        std::uint32_t value = 0;
        if (CutLast(usbInterface) &&
            ReadAttribute(usbInterface, "bInterfaceNumber", number, sizeof number) &&
            HexField(number, 2, '\0', &value)) {
            std::memcpy(usbDevice, usbInterface, kPathCap);
            if (CutLast(usbDevice) &&
                ReadAttribute(usbDevice, "bNumInterfaces", count, sizeof count)) {
                const char* digits = count;
                while (*digits == ' ') {
                    ++digits;
                }
                interfaces = static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 10));
            }
            if (interfaces > 1) {
                std::snprintf(interfaceMark, sizeof interfaceMark, "&mi_%02x", value);
            }
        }
    }
    char path[kPathCap];
    const int n = std::snprintf(path, sizeof path, "hid#vid_%04x&pid_%04x%s#/dev/%s",
                                vendor & 0xFFFFu, product & 0xFFFFu, interfaceMark, entry->name);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof entry->path) {
        std::memcpy(entry->path, path, static_cast<std::size_t>(n) + 1);
    }
}

// Orders hidraw2 before hidraw10.
int CompareNames(const void* a, const void* b) {
    const char* x = static_cast<const Entry*>(a)->name;
    const char* y = static_cast<const Entry*>(b)->name;
    const std::size_t lx = std::strlen(x);
    const std::size_t ly = std::strlen(y);
    if (lx != ly) {
        return lx < ly ? -1 : 1;
    }
    return std::strcmp(x, y);
}

bool Open(DeviceSet* set) {
    char folder[kPathCap];
    if (!Join(folder, sizeof folder, g_root, "class/hidraw")) {
        return false;
    }
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return false;
    }
    auto* listing = static_cast<Listing*>(std::calloc(1, sizeof(Listing)));
    if (listing == nullptr) {
        closedir(dir);
        return false;
    }
    char devices[kPathCap];
    if (!Join(devices, sizeof devices, g_root, "devices") ||
        !Resolve(devices, listing->devices, sizeof listing->devices)) {
        listing->devices[0] = '\0';
    }
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || listing->count == kMaxInterfaces ||
            std::strlen(e->d_name) >= sizeof(Entry::name)) {
            continue;
        }
        std::memcpy(listing->entries[listing->count].name, e->d_name, std::strlen(e->d_name) + 1);
        ++listing->count;
    }
    closedir(dir);
    std::qsort(listing->entries, listing->count, sizeof(Entry), CompareNames);
    for (std::uint32_t i = 0; i < listing->count; ++i) {
        Describe(&listing->entries[i]);
    }
    set->handle = listing;
    return true;
}

bool EnumInterface(DeviceSet* set, std::uint32_t index, InterfaceRef* ref) {
    if (index >= Of(set)->count) {
        return false;
    }
    std::memcpy(ref->bytes, &index, sizeof index);
    return true;
}

const Entry* EntryOf(DeviceSet* set, const InterfaceRef* ref) {
    std::uint32_t index = 0;
    std::memcpy(&index, ref->bytes, sizeof index);
    return index < Of(set)->count ? &Of(set)->entries[index] : nullptr;
}

// The block is laid out as on Windows: a 32-bit size field, then the path.
constexpr std::uint32_t kPathOffset = 4;

std::uint32_t DetailSize(DeviceSet* set, const InterfaceRef* ref) {
    const Entry* entry = EntryOf(set, ref);
    if (entry == nullptr || entry->path[0] == '\0') {
        return 0;
    }
    const auto size = static_cast<std::uint32_t>(kPathOffset + std::strlen(entry->path) + 1);
    return size < kInterfaceDetailFixedSize ? kInterfaceDetailFixedSize : size;
}

bool Detail(DeviceSet* set, const InterfaceRef* ref, void* block, std::uint32_t size,
            const char** pPath) {
    const Entry* entry = EntryOf(set, ref);
    if (entry == nullptr || entry->path[0] == '\0' || size < DetailSize(set, ref)) {
        return false;
    }
    auto* bytes = static_cast<char*>(block);
    const std::uint32_t fixed = kInterfaceDetailFixedSize;
    std::memcpy(bytes, &fixed, sizeof fixed);
    std::memcpy(bytes + kPathOffset, entry->path, std::strlen(entry->path) + 1);
    *pPath = bytes + kPathOffset;
    return true;
}

bool DeviceNodeAt(DeviceSet* set, std::uint32_t index, DeviceNode* node) {
    if (index >= Of(set)->count || Of(set)->entries[index].device[0] == '\0') {
        return false;
    }
    *node = index * kDepthSpan;
    return true;
}

bool Parent(DeviceSet* set, DeviceNode node, DeviceNode* parent) {
    char folder[kPathCap];
    if (node % kDepthSpan == kDepthSpan - 1 || !NodeFolder(Of(set), node + 1, folder)) {
        return false;
    }
    *parent = node + 1;
    return true;
}

bool DriverKey(DeviceSet* set, DeviceNode node, char* text, std::uint32_t* pLen) {
    char folder[kPathCap];
    char link[kPathCap];
    char target[kPathCap];
    if (!NodeFolder(Of(set), node, folder) || !Join(link, sizeof link, folder, "driver")) {
        return false;
    }
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    target[n] = '\0';
    const char* slash = std::strrchr(target, '/');
    const char* name = slash != nullptr ? slash + 1 : target;
    const std::size_t size = std::strlen(name) + 1;
    if (size > *pLen) {
        return false;
    }
    std::memcpy(text, name, size);
    *pLen = static_cast<std::uint32_t>(size);
    return true;
}

void Close(DeviceSet* set) {
    std::free(set->handle);
    set->handle = nullptr;
}

constexpr DeviceTree kTree{Open,         EnumInterface, DetailSize, Detail,
                           DeviceNodeAt, Parent,        DriverKey,  Close};

}  // namespace

const DeviceTree& PlatformDeviceTree() {
    return kTree;
}

std::uint32_t ListUsbDevices(void (*each)(const char* id, void* context), void* context) {
    char folder[kPathCap];
    if (each == nullptr || !Join(folder, sizeof folder, g_root, "bus/usb/devices")) {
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
        char device[kPathCap];
        char vendor[16];
        char product[16];
        std::uint32_t v = 0;
        std::uint32_t p = 0;
        if (!Join(device, sizeof device, folder, e->d_name) ||
            !ReadAttribute(device, "idVendor", vendor, sizeof vendor) ||
            !ReadAttribute(device, "idProduct", product, sizeof product) ||
            !HexField(vendor, 4, '\0', &v) || !HexField(product, 4, '\0', &p)) {
            continue;
        }
        char id[kPathCap];
        const int n = std::snprintf(id, sizeof id, "usb#vid_%04x&pid_%04x#%s", v, p, e->d_name);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof id) {
            each(id, context);
            ++count;
        }
    }
    closedir(dir);
    return count;
}

bool SetSysfsRootForTesting(const char* root) {
    const char* given = root != nullptr ? root : "/sys";
    const std::size_t n = std::strlen(given);
    if (n >= kRootCap) {
        return false;
    }
    std::memcpy(g_root, given, n + 1);
    return true;
}

}  // namespace pellox::platform
