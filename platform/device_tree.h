// The HID device tree, as the key scan walks it: the present HID device interfaces by index,
// each with its device path; the device node of an index; a node's parent; a node's driver
// key. Windows: SetupDi, HidD_GetHidGuid and the configuration manager. Linux: sysfs, where
// /sys/class/hidraw/* gives the interfaces, a path is written in the same
// "vid_XXXX&pid_XXXX&mi_NN" notation, a node's parent is its sysfs parent and its driver key
// the name of the driver bound to it.
//
// The service is a small table of functions, so tests can put an in-memory tree behind the
// same calls the platform's tree answers.
#pragma once

#include <cstdint>

namespace pellox::platform {

// One listing of the present HID interfaces, from open to close. handle and classId belong to
// the implementation.
struct DeviceSet {
    void* handle = nullptr;
    alignas(8) std::uint8_t classId[16] = {};
};

// What the listing names one interface by between the calls (SP_DEVICE_INTERFACE_DATA on
// Windows).
struct InterfaceRef {
    alignas(8) std::uint8_t bytes[32] = {};
};

using DeviceNode = std::uint64_t;

// The fixed part of an interface's detail block: a 32-bit size field and the first character
// of the path, padded (SP_DEVICE_INTERFACE_DETAIL_DATA_A on 64-bit Windows). A block reported
// smaller than this holds no path.
inline constexpr std::uint32_t kInterfaceDetailFixedSize = 8;

struct DeviceTree {
    // open: starts a listing of the present HID interfaces; false when none could be made.
    bool (*open)(DeviceSet* set);
    // enumInterface: the interface of index i, or false past the last one.
    bool (*enumInterface)(DeviceSet* set, std::uint32_t index, InterfaceRef* ref);
    // detailSize: the size of the interface's detail block (0 when it is not known).
    std::uint32_t (*detailSize)(DeviceSet* set, const InterfaceRef* ref);
    // detail: fills a block of the given size and points *pPath at the zero-terminated device
    // path inside it; false when the block could not be filled.
    bool (*detail)(DeviceSet* set, const InterfaceRef* ref, void* block, std::uint32_t size,
                   const char** pPath);
    // deviceNode: the device node of the device information element of index i.
    bool (*deviceNode)(DeviceSet* set, std::uint32_t index, DeviceNode* node);
    // parent: the parent of a node.
    bool (*parent)(DeviceSet* set, DeviceNode node, DeviceNode* parent);
    // driverKey: the node's driver key name, zero-terminated, into text; *pLen in: the
    // capacity, out: the size used. False when the node has none or it does not fit.
    bool (*driverKey)(DeviceSet* set, DeviceNode node, char* text, std::uint32_t* pLen);
    // close: ends the listing; every open that answered true is closed once.
    void (*close)(DeviceSet* set);
};

// PlatformDeviceTree: the operating system's tree.
const DeviceTree& PlatformDeviceTree();

// SetSysfsRootForTesting points the Linux tree at another folder than "/sys" (null: back to
// "/sys"), so tests scan a tree they build. False where the tree is not sysfs, or the folder
// name is too long.
bool SetSysfsRootForTesting(const char* root);

}  // namespace pellox::platform
