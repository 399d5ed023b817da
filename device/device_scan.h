// The HID key scan: the built-in filter list of device keys, the reading of vendor and product
// out of a device path, the interface rule, and the walk over the present HID interfaces of
// the device tree. A device key is vendor * 65536 + product.
#pragma once

#include <array>
#include <cstdint>

#include "platform/device_tree.h"

namespace pellox {

inline constexpr std::uint32_t kMaxFilterKeys = 32;
inline constexpr std::size_t kDeviceListSize = 8352;
inline constexpr std::size_t kDeviceTextCap = 260;  // examined: the first 259 characters
inline constexpr std::size_t kFilterEntryDigits = 32;
inline constexpr std::uint32_t kDriverKeyCap = 256;

// The built-in list of the bank's key models: entries of hex text separated by "||".
extern const char DeviceFilterList[];

// Process-wide scan state, rebuilt by every CheckKeyInsert that gets past its filter list.
extern std::array<std::uint32_t, kMaxFilterKeys> FilterKeys;
extern std::uint32_t u4FilterCount;
extern std::array<char, kDeviceListSize> DeviceList;
extern char* pDeviceListEnd;
// Set once a path did not fit into DeviceList: no later path is stored in that scan.
extern bool bDeviceListFull;

// ParseDeviceFilterList fills keys from the list text (its first 259 characters, split at
// every '|', empty entries dropped). Each entry's first eight hex digits make its key, the
// missing low ones zero; an entry is decoded only up to its first 32 characters. Stops at a
// 33rd entry with *pCount = 33. Answers whether the list held an entry; false also for a
// null argument (*pCount is then 0 when pCount is not null).
bool ParseDeviceFilterList(const char* text, std::uint32_t* keys, std::uint32_t* pCount);

// ParseDeviceKey reads "vid_" and a later "pid_" in a lower-cased copy of the path's first
// 259 characters, four hex characters after each (fewer when the copy ends sooner: the
// missing ones count as 0). Answers 0, or -1 when a marker is missing or an argument null.
std::int32_t ParseDeviceKey(const char* path, std::uint32_t* pKey);

// IsAcceptedInterface: a product outside 0xFD00..0xFDFF is accepted at once; inside, only a
// path without "mi_" or with "mi_00" is. Answers 0 to accept, -1 to reject.
std::int32_t IsAcceptedInterface(const char* path, std::uint32_t key);

// The callback of the scan: (device path, driver key text, device key); its result is ignored.
using DeviceCallback = std::int32_t (*)(const char* path, const char* driverKey, std::uint32_t key);

// IsListedKey: key is one of the first count keys of keys.
bool IsListedKey(std::uint32_t key, const std::uint32_t* keys, std::uint32_t count);

// CollectMatchingDevice stores the path at pDeviceListEnd when the key is one of the
// FilterKeys, and answers 0; -1 for a key not listed. A path that would not fit with a zero
// byte left after it is not stored, nor is any later one of the same scan.
std::int32_t CollectMatchingDevice(const char* path, const char* driverKey, std::uint32_t key);

// ScanHidInterfaces calls the callback for every present HID interface that has a device
// path with both markers, passes the interface rule and whose parent node has a driver key.
// A failing step skips only its interface. Always answers 0.
std::int32_t ScanHidInterfaces(DeviceCallback callback);

// Where the scan left an interface: the first step that failed, or Passed.
enum class ScanStep : std::uint8_t {
    Passed,
    DetailSize,     // no detail size, or one below the fixed part
    Allocation,     // the detail block could not be allocated
    Detail,         // the detail (device path) could not be read
    NoMarker,       // "vid_" or a later "pid_" missing
    InterfaceRule,  // a product in 0xFD00..0xFDFF on an interface other than 00
    DeviceNode,     // no device node for the index
    NoParent,       // the node has no parent
    NoDriverKey,    // the parent has no driver key (that fits)
};

// What the scan saw of one interface; path and driverKey are valid during the call only.
struct InterfaceTrace {
    std::uint32_t u4Index = 0;
    ScanStep step = ScanStep::Passed;
    const char* szPath = nullptr;       // null before the path is read
    std::uint32_t u4Key = 0;            // valid from the interface rule on
    const char* szDriverKey = nullptr;  // the text handed to the callback, when Passed
};

using ScanObserver = void (*)(const InterfaceTrace& trace, void* context);

// ScanHidInterfacesTraced is ScanHidInterfaces that also tells observer (when not null)
// about every interface examined, passed or not.
std::int32_t ScanHidInterfacesTraced(DeviceCallback callback, ScanObserver observer, void* context);

// ScanStepName: a short text for a step ("no vid_ and later pid_ in the device path", ...).
const char* ScanStepName(ScanStep step);

// Test seam: the device tree the scan walks. Null goes back to the platform's; a table with
// an empty slot is refused (false) and changes nothing.
bool SetDeviceTreeForTesting(const platform::DeviceTree* tree);

}  // namespace pellox
