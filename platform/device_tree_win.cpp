/*
 * Answers the DeviceTree calls with SetupDi and the configuration manager. Open makes a device
 * information set and stores its handle and the HID class GUID in the DeviceSet, where the later
 * calls find them until Close destroys the set. An InterfaceRef carries the system's interface
 * record as raw bytes from EnumInterface to DetailSize and Detail. Parent and DriverKey need no
 * listing: they work on the node alone, which is a DEVINST widened to 64 bits.
 */
#include <windows.h>
// windows.h first: the device headers build on its types.
#include <cfgmgr32.h>
#include <setupapi.h>
// mingw-w64's hidsdi.h declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <cstring>

#include "platform/device_tree.h"

namespace pellox::platform {

namespace {

// The header states these sizes without including windows.h, so they are checked here. They are
// those of a 64-bit build; a 32-bit one, where the structures are smaller, does not compile.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) <= sizeof(InterfaceRef::bytes));
static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kInterfaceDetailFixedSize);
static_assert(sizeof(GUID) == sizeof(DeviceSet::classId));

HDEVINFO Info(const DeviceSet* set) {
    return static_cast<HDEVINFO>(set->handle);
}

SP_DEVICE_INTERFACE_DATA* Data(InterfaceRef* ref) {
    return reinterpret_cast<SP_DEVICE_INTERFACE_DATA*>(ref->bytes);
}

SP_DEVICE_INTERFACE_DATA* Data(const InterfaceRef* ref) {
    // SetupDi takes the record through a non-const pointer even where it is only input, hence the
    // cast.
    return Data(const_cast<InterfaceRef*>(ref));
}

bool Open(DeviceSet* set) {
    GUID hid{};
    HidD_GetHidGuid(&hid);
    HDEVINFO info =
        SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // A failed call gives INVALID_HANDLE_VALUE, not null.
    if (info == INVALID_HANDLE_VALUE) {
        return false;
    }
    set->handle = info;
    std::memcpy(set->classId, &hid, sizeof hid);
    return true;
}

bool EnumInterface(DeviceSet* set, std::uint32_t index, InterfaceRef* ref) {
    GUID hid{};
    std::memcpy(&hid, set->classId, sizeof hid);
    SP_DEVICE_INTERFACE_DATA* data = Data(ref);
    std::memset(data, 0, sizeof *data);
    // SetupDi tells the structure's version by cbSize and refuses a wrong one, so it is set after
    // the clearing and before the call.
    data->cbSize = sizeof *data;
    return SetupDiEnumDeviceInterfaces(Info(set), nullptr, &hid, index, data) != FALSE;
}

std::uint32_t DetailSize(DeviceSet* set, const InterfaceRef* ref) {
    // Stays 0 when the call reports no size, which is the table's answer for an unknown one.
    DWORD size = 0;
    // Answers FALSE with ERROR_INSUFFICIENT_BUFFER; only the size is wanted.
    SetupDiGetDeviceInterfaceDetailA(Info(set), Data(ref), nullptr, 0, &size, nullptr);
    return size;
}

bool Detail(DeviceSet* set, const InterfaceRef* ref, void* block, std::uint32_t size,
            const char** pPath) {
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block);
    // This is the size of the fixed structure (8), not of the block with its path; the block's
    // length is passed separately as size.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    DWORD needed = size;
    if (SetupDiGetDeviceInterfaceDetailA(Info(set), Data(ref), detail, size, &needed, nullptr) ==
        FALSE) {
        return false;
    }
    *pPath = detail->DevicePath;
    return true;
}

bool DeviceNodeAt(DeviceSet* set, std::uint32_t index, DeviceNode* node) {
    SP_DEVINFO_DATA element{};
    element.cbSize = sizeof element;
    if (SetupDiEnumDeviceInfo(Info(set), index, &element) == FALSE) {
        return false;
    }
    *node = element.DevInst;
    return true;
}

bool Parent(DeviceSet*, DeviceNode node, DeviceNode* parent) {
    DEVINST up = 0;
    // The root of the tree has no parent, so a walk upwards ends here with false.
    if (CM_Get_Parent(&up, static_cast<DEVINST>(node), 0) != CR_SUCCESS) {
        return false;
    }
    *parent = up;
    return true;
}

bool DriverKey(DeviceSet*, DeviceNode node, char* text, std::uint32_t* pLen) {
    ULONG len = *pLen;
    const CONFIGRET cr = CM_Get_DevNode_Registry_PropertyA(static_cast<DEVINST>(node),
                                                           CM_DRP_DRIVER, nullptr, text, &len, 0);
    *pLen = len;
    return cr == CR_SUCCESS;
}

void Close(DeviceSet* set) {
    SetupDiDestroyDeviceInfoList(Info(set));
    set->handle = nullptr;
}

constexpr DeviceTree kTree{Open,         EnumInterface, DetailSize, Detail,
                           DeviceNodeAt, Parent,        DriverKey,  Close};

}  // namespace

const DeviceTree& PlatformDeviceTree() {
    return kTree;
}

bool SetSysfsRootForTesting(const char*) {
    return false;
}

}  // namespace pellox::platform
