// A stand-in for setupapi.dll: the SetupDi calls of the key scan over a scripted tree. It
// checks what the in-memory tree cannot: the structure sizes (cbSize), the flags and class,
// that the handles and interface records are the ones it handed out, that a detail block is
// filled only after its size was asked, and that the list is destroyed once. A wrong call is
// recorded and fails as setupapi fails it.
#define _SETUPAPI_
#include <windows.h>
// windows.h first: setupapi.h builds on its types.
#include <setupapi.h>

#include <cstddef>
#include <cstring>

#include "tests/windows_standins/standin.h"

namespace {

// The one device information list; handed out as its address.
struct List {
    // Set by SetupDiGetClassDevsA and cleared by SetupDiDestroyDeviceInfoList; while it is false,
    // even the right address is refused as a handle.
    bool open;
    // Points into a constant table of standin.h and is not freed; null with a count of 0 when no
    // tree was named, so an index is checked against count before use.
    const standin::Interface* interfaces;
    DWORD count;
    // One flag per interface, indexed without a bound of its own, so a tree may have at most 16
    // interfaces; the larger one has 6.
    bool sizeAsked[16];
};
List g_list{};

// A zeroed record has Reserved 0, below the marker, and is refused. With six interfaces the
// accepted values are 0x51A0 to 0x51A5.
constexpr ULONG_PTR kMarker = 0x51A0;  // Reserved of an interface record handed out: marker + index

// Every list has the same address, so the open flag is what tells a destroyed handle from a live
// one.
bool IsOurList(HDEVINFO info, const char* call) {
    if (info != reinterpret_cast<HDEVINFO>(&g_list) || !g_list.open) {
        standin::Fault("%s: not an open list of this stand-in", call);
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

// The index of an interface record this list handed out; -1 (recorded) for any other.
int InterfaceIndex(const SP_DEVICE_INTERFACE_DATA* data, const char* call) {
    // The null test must come first, as the others read the record. The range test on Reserved is
    // what lets the caller index interfaces and sizeAsked with the result: 0x51A2 gives 2.
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        data->Reserved < kMarker || data->Reserved >= kMarker + g_list.count ||
        !IsEqualGUID(data->InterfaceClassGuid, standin::kHidGuid)) {
        standin::Fault("%s: an interface record this list did not hand out", call);
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return static_cast<int>(data->Reserved - kMarker);
}

}  // namespace

extern "C" {

HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                     DWORD flags) {
    standin::Call("SetupDiGetClassDevsA flags=0x%lx", static_cast<unsigned long>(flags));
    if (classGuid == nullptr || !IsEqualGUID(*classGuid, standin::kHidGuid) ||
        enumerator != nullptr || parent != nullptr) {
        standin::Fault("SetupDiGetClassDevsA: not the HID class alone");
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Compared for equality, so a missing flag and an extra one are both refused; only 0x12
    // passes.
    if (flags != (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) {
        standin::Fault(
            "SetupDiGetClassDevsA: flags 0x%lx, not DIGCF_PRESENT | DIGCF_DEVICEINTERFACE",
            static_cast<unsigned long>(flags));
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    // There is one g_list, so opening again would wipe the state of the list still in use.
    if (g_list.open) {
        standin::Fault("SetupDiGetClassDevsA: a second list while one is open");
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Clears the sizeAsked flags left by the previous list, so each scan has to ask for the sizes
    // again.
    g_list = List{};
    g_list.interfaces = standin::Tree(&g_list.count);
    // This is recorded but does not fail the call: the list opens with count 0, the first
    // enumeration ends it, and it still has to be destroyed.
    if (g_list.interfaces == nullptr) {
        standin::Fault("SetupDiGetClassDevsA: PELLOX_STANDIN_TREE names no tree");
    }
    g_list.open = true;
    return reinterpret_cast<HDEVINFO>(&g_list);
}

BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO info, PSP_DEVINFO_DATA element,
                                        const GUID* classGuid, DWORD index,
                                        PSP_DEVICE_INTERFACE_DATA data) {
    standin::Call("SetupDiEnumDeviceInterfaces %lu", static_cast<unsigned long>(index));
    if (!IsOurList(info, "SetupDiEnumDeviceInterfaces")) {
        return FALSE;
    }
    if (element != nullptr || classGuid == nullptr || !IsEqualGUID(*classGuid, standin::kHidGuid) ||
        data == nullptr) {
        standin::Fault("SetupDiEnumDeviceInterfaces: not the HID class of the whole list");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        standin::Fault("SetupDiEnumDeviceInterfaces: cbSize %lu, not %u",
                       static_cast<unsigned long>(data->cbSize),
                       static_cast<unsigned>(sizeof(SP_DEVICE_INTERFACE_DATA)));
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Running past the end is how a caller learns the list is finished, so it is not recorded as a
    // fault. With six interfaces, index 6 ends it.
    if (index >= g_list.count) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->InterfaceClassGuid = standin::kHidGuid;
    data->Flags = SPINT_ACTIVE;
    data->Reserved = kMarker + index;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO info, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA element) {
    // Worked out before the call is recorded so that the line can show it: -2 stands for a refused
    // handle, -1 for a refused record. Their faults are already recorded by then.
    const int index = IsOurList(info, "SetupDiGetDeviceInterfaceDetailA")
                          ? InterfaceIndex(data, "SetupDiGetDeviceInterfaceDetailA")
                          : -2;
    standin::Call("SetupDiGetDeviceInterfaceDetailA %d size=%lu", index,
                  static_cast<unsigned long>(size));
    if (index < 0) {
        return FALSE;
    }
    if (element != nullptr) {
        standin::Fault("SetupDiGetDeviceInterfaceDetailA: an element record is not asked for");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const standin::Interface& itf = g_list.interfaces[index];
    // Counted from the offset of DevicePath, not from the structure's size, which may include
    // padding. The first key's path has 82 characters, so 4 + 82 + 1 gives 87.
    const DWORD needed = static_cast<DWORD>(
        offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + std::strlen(itf.path) + 1);
    if (detail == nullptr) {
        if (size != 0) {
            standin::Fault("SetupDiGetDeviceInterfaceDetailA: size %lu without a block",
                           static_cast<unsigned long>(size));
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        // The size query answers FALSE with ERROR_INSUFFICIENT_BUFFER even when made correctly, so
        // no fault is recorded. The flag stays set until the next list is opened.
        g_list.sizeAsked[index] = true;
        if (required != nullptr) {
            *required = needed;
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize is the fixed size of the structure, not the length of the block, which comes in size.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        standin::Fault("SetupDiGetDeviceInterfaceDetailA: cbSize %lu, not %u",
                       static_cast<unsigned long>(detail->cbSize),
                       static_cast<unsigned>(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (!g_list.sizeAsked[index]) {
        standin::Fault(
            "SetupDiGetDeviceInterfaceDetailA: a block filled before its size was asked");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (size < needed) {
        standin::Fault("SetupDiGetDeviceInterfaceDetailA: block of %lu bytes for %lu",
                       static_cast<unsigned long>(size), static_cast<unsigned long>(needed));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Tested after the caller's own mistakes, so a scripted failure is not counted as a wrong
    // call.
    if (itf.detailFails) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    // The copy takes the terminating zero too and fits because size was checked against needed
    // above.
    std::memcpy(detail->DevicePath, itf.path, std::strlen(itf.path) + 1);
    if (required != nullptr) {
        *required = needed;
    }
    return TRUE;
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO info, DWORD index, PSP_DEVINFO_DATA element) {
    standin::Call("SetupDiEnumDeviceInfo %lu", static_cast<unsigned long>(index));
    if (!IsOurList(info, "SetupDiEnumDeviceInfo")) {
        return FALSE;
    }
    if (element == nullptr || element->cbSize != sizeof(SP_DEVINFO_DATA)) {
        standin::Fault("SetupDiEnumDeviceInfo: cbSize %lu, not %u",
                       element != nullptr ? static_cast<unsigned long>(element->cbSize) : 0ul,
                       static_cast<unsigned>(sizeof(SP_DEVINFO_DATA)));
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (index >= g_list.count) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    element->ClassGuid = standin::kHidGuid;
    element->DevInst = g_list.interfaces[index].node;
    element->Reserved = 0;
    return TRUE;
}

BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO info) {
    standin::Call("SetupDiDestroyDeviceInfoList");
    if (!IsOurList(info, "SetupDiDestroyDeviceInfoList")) {
        return FALSE;
    }
    // Only the flag changes; a second destroy then fails in IsOurList and is recorded.
    g_list.open = false;
    return TRUE;
}

// Test control: whether a list is open.
__declspec(dllexport) BOOL StandinListOpen() {
    // Not recorded as a call, so asking leaves the text of StandinCalls unchanged.
    return g_list.open ? TRUE : FALSE;
}

}  // extern "C"
