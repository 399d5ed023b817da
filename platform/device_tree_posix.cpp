// The HID device tree from sysfs. Each /sys/class/hidraw/* entry is an interface; its
// "device" link leads to the HID device, whose uevent names bus, vendor and product
// (HID_ID=0003:00004C2B:00007A15). The device path is written as
//   hid#vid_4c2b&pid_7a15&mi_00#/dev/hidraw0
// with "&mi_NN" (bInterfaceNumber of the USB interface above the HID device) only when the
// USB device has more than one interface. A node is a sysfs folder: the HID device, and each
// folder above it up to <root>/devices; its driver key is the name of the driver bound to it.
// Every hidraw entry is listed, in the order of its number; folder names go into fixed
// buffers (a folder of more than kFolderCap - 1 characters, links resolved, is skipped), and
// only regular files are read, opened so that nothing can block the scan.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "platform/device_tree.h"
#include "platform/sysfs_posix.h"
#include "platform/uevent.h"

namespace pellox::platform {

namespace {

constexpr std::size_t kRootCap = 256;
// A folder, links resolved: up to 511 characters.
constexpr std::size_t kFolderCap = 512;
// A folder joined with the name of an attribute or link in it.
constexpr std::size_t kFileCap = kFolderCap + 64;
// "hid#vid_XXXX&pid_XXXX&mi_NN#/dev/" and an entry name.
constexpr std::size_t kDevicePathCap = 128;
// Nodes are numbered interface index * kDepthSpan + steps up from the HID device.
constexpr std::uint64_t kDepthSpan = 64;

char g_root[kRootCap] = "/sys";

struct Entry {
    char name[64];
    char device[kFolderCap];    // the HID device's folder, links resolved; empty when unknown
    char path[kDevicePathCap];  // the device path; empty when the entry gives none
};

struct Listing {
    std::uint32_t count;
    std::uint32_t capacity;
    char devices[kFolderCap];  // <root>/devices, links resolved
    Entry* entries;            // count of capacity in use
};

Listing* Of(DeviceSet* set) {
    return static_cast<Listing*>(set->handle);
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

}  // namespace

bool JoinSysfsPath(char* out, std::size_t cap, const char* folder, const char* name) {
    const int n = std::snprintf(out, cap, "%s/%s", folder, name);
    return n > 0 && static_cast<std::size_t>(n) < cap;
}

const char* SysfsRoot() {
    return g_root;
}

bool ReadSysfsAttribute(const char* folder, const char* name, char* out, std::size_t cap) {
    char file[kFileCap];
    if (cap == 0 || !JoinSysfsPath(file, sizeof file, folder, name)) {
        return false;
    }
    // O_NONBLOCK: a FIFO or device in the tree opens at once instead of waiting for a
    // writer; then only a regular file is read.
    const int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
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

namespace {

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
bool NodeFolder(const Listing* listing, DeviceNode node, char (&out)[kFolderCap]) {
    const std::uint64_t index = node / kDepthSpan;
    if (index >= listing->count || listing->entries[index].device[0] == '\0') {
        return false;
    }
    std::memcpy(out, listing->entries[index].device, kFolderCap);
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
    char classFolder[kFileCap];
    char entryFolder[kFileCap];
    char link[kFileCap];
    if (!JoinSysfsPath(classFolder, sizeof classFolder, g_root, "class/hidraw") ||
        !JoinSysfsPath(entryFolder, sizeof entryFolder, classFolder, entry->name) ||
        !JoinSysfsPath(link, sizeof link, entryFolder, "device") ||
        !Resolve(link, entry->device, sizeof entry->device)) {
        entry->device[0] = '\0';
        return;
    }
    char uevent[1024];
    HidId id;
    if (!ReadSysfsAttribute(entry->device, "uevent", uevent, sizeof uevent) ||
        !ParseHidId(uevent, &id)) {
        return;
    }
    char interfaceMark[8] = "";
    if (id.bus == 0x0003) {
        char usbInterface[kFolderCap];
        std::memcpy(usbInterface, entry->device, kFolderCap);
        char usbDevice[kFolderCap];
        char number[16];
        char count[16];
        std::uint32_t interfaces = 0;
        std::uint32_t value = 0;
        if (CutLast(usbInterface) &&
            ReadSysfsAttribute(usbInterface, "bInterfaceNumber", number, sizeof number) &&
            ParseHexField(number, 2, '\0', &value)) {
            std::memcpy(usbDevice, usbInterface, kFolderCap);
            if (CutLast(usbDevice) &&
                ReadSysfsAttribute(usbDevice, "bNumInterfaces", count, sizeof count)) {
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
    char path[kDevicePathCap];
    const int n =
        std::snprintf(path, sizeof path, "hid#vid_%04x&pid_%04x%s#/dev/%s", id.vendor & 0xFFFFu,
                      id.product & 0xFFFFu, interfaceMark, entry->name);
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

// Adds an entry named name; false when there is no room and none can be made.
bool AddEntry(Listing* listing, const char* name) {
    if (listing->count == listing->capacity) {
        const std::uint32_t capacity = listing->capacity == 0 ? 64 : listing->capacity * 2;
        if (capacity < listing->capacity || capacity > UINT32_MAX / sizeof(Entry)) {
            return false;
        }
        // Through the library's allocator, so its allocation-failure seam reaches the scan.
        auto* grown = static_cast<Entry*>(MemAlloc(capacity * sizeof(Entry)));
        if (grown == nullptr) {
            return false;
        }
        if (listing->count != 0) {
            std::memcpy(grown, listing->entries, listing->count * sizeof(Entry));
        }
        MemFree(listing->entries);
        listing->entries = grown;
        listing->capacity = capacity;
    }
    Entry* entry = &listing->entries[listing->count];
    std::memset(entry, 0, sizeof *entry);
    std::memcpy(entry->name, name, std::strlen(name) + 1);
    ++listing->count;
    return true;
}

void FreeListing(Listing* listing) {
    if (listing != nullptr) {
        MemFree(listing->entries);
        MemFree(listing);
    }
}

bool Open(DeviceSet* set) {
    char folder[kFileCap];
    if (!JoinSysfsPath(folder, sizeof folder, g_root, "class/hidraw")) {
        return false;
    }
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return false;
    }
    auto* listing = static_cast<Listing*>(MemAlloc(sizeof(Listing)));
    if (listing == nullptr) {
        closedir(dir);
        return false;
    }
    std::memset(listing, 0, sizeof *listing);
    char devices[kFileCap];
    if (!JoinSysfsPath(devices, sizeof devices, g_root, "devices") ||
        !Resolve(devices, listing->devices, sizeof listing->devices)) {
        listing->devices[0] = '\0';
    }
    // Every entry; when memory runs out, the ones listed so far.
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || std::strlen(e->d_name) >= sizeof(Entry::name)) {
            continue;
        }
        if (!AddEntry(listing, e->d_name)) {
            break;
        }
    }
    closedir(dir);
    if (listing->count > 0) {
        std::qsort(listing->entries, listing->count, sizeof(Entry), CompareNames);
    }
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
    char folder[kFolderCap];
    if (node % kDepthSpan == kDepthSpan - 1 || !NodeFolder(Of(set), node + 1, folder)) {
        return false;
    }
    *parent = node + 1;
    return true;
}

bool DriverKey(DeviceSet* set, DeviceNode node, char* text, std::uint32_t* pLen) {
    char folder[kFolderCap];
    char link[kFileCap];
    char target[kFileCap];
    if (!NodeFolder(Of(set), node, folder) || !JoinSysfsPath(link, sizeof link, folder, "driver")) {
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
    FreeListing(Of(set));
    set->handle = nullptr;
}

constexpr DeviceTree kTree{Open,         EnumInterface, DetailSize, Detail,
                           DeviceNodeAt, Parent,        DriverKey,  Close};

}  // namespace

const DeviceTree& PlatformDeviceTree() {
    return kTree;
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
