// What the three stand-in DLLs share: the scripted device trees, and the record each keeps of
// the calls made to it and of the calls it refused as wrong. Each DLL compiles this into its
// one source file, so each has its own record.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace standin {

// {4D1E55B2-F16F-11CF-88CB-001111000030}, the HID interface class.
constexpr GUID kHidGuid = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// One present HID interface: its device path and its device node, and what goes wrong with it.
struct Interface {
    const char* path;
    DWORD node;
    bool detailFails;  // the detail call answers FALSE (ERROR_INVALID_DATA)
};

// One device node (a DEVINST) above the interfaces: its parent (0: none) and driver key (null:
// none).
struct Node {
    DWORD node;
    DWORD parent;
    const char* driverKey;
};

#define STANDIN_PATH(ids) "\\\\?\\hid#" ids "#{4d1e55b2-f16f-11cf-88cb-001111000030}"

// A listed key; a composite key (two interfaces of one USB device, its interface devices'
// parent a composite device); another vendor's mouse; a key whose detail cannot be read; a
// key whose USB interface has no driver key.
constexpr Interface kMachineWithKeys[] = {
    {STANDIN_PATH("vid_4c2b&pid_7a15#7&1a2b3c4d&0&0000"), 100, false},
    {STANDIN_PATH("vid_046d&pid_c52b&mi_02#8&2b3c4d5e&0&0002"), 130, false},
    {STANDIN_PATH("vid_4c2b&pid_7a15&mi_00#8&3c4d5e6f&0&0000"), 110, false},
    {STANDIN_PATH("vid_4c2b&pid_7a15&mi_01#8&4d5e6f70&0&0001"), 120, false},
    {STANDIN_PATH("vid_4c2b&pid_7a15#7&5e6f7081&0&0000"), 140, true},
    {STANDIN_PATH("vid_4c2b&pid_7a15#7&6f708192&0&0000"), 150, false},
};
// The same machine without the keys that count: the mouse and the two broken keys.
constexpr Interface kMachineWithoutKeys[] = {
    {STANDIN_PATH("vid_046d&pid_c52b&mi_02#8&2b3c4d5e&0&0002"), 130, false},
    {STANDIN_PATH("vid_4c2b&pid_7a15#7&5e6f7081&0&0000"), 140, true},
    {STANDIN_PATH("vid_4c2b&pid_7a15#7&6f708192&0&0000"), 150, false},
};

constexpr Node kNodes[] = {
    {100, 101, nullptr},
    {101, 102, "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0001"},  // the key's USB device
    {102, 0, "{36fc9e60-c465-11cf-8056-444553540000}\\0000"},    // the root hub
    {110, 111, nullptr},
    {111, 112, "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0002"},  // interface 0
    {112, 102, "{36fc9e60-c465-11cf-8056-444553540000}\\0010"},  // the composite device
    {120, 121, nullptr},
    {121, 112, "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0003"},  // interface 1
    {130, 131, nullptr},
    {131, 102, "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0004"},  // the mouse's interface
    {140, 141, nullptr},
    {141, 102, "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0005"},
    {150, 151, nullptr},
    {151, 102, nullptr},  // no driver bound
};

// The tree the test chose with PELLOX_STANDIN_TREE ("with-keys" or "without-keys"); count 0
// for anything else.
inline const Interface* Tree(DWORD* count) {
    char name[32] = "";
    GetEnvironmentVariableA("PELLOX_STANDIN_TREE", name, sizeof name);
    if (std::strcmp(name, "with-keys") == 0) {
        *count = sizeof kMachineWithKeys / sizeof kMachineWithKeys[0];
        return kMachineWithKeys;
    }
    if (std::strcmp(name, "without-keys") == 0) {
        *count = sizeof kMachineWithoutKeys / sizeof kMachineWithoutKeys[0];
        return kMachineWithoutKeys;
    }
    *count = 0;
    return nullptr;
}

inline const Node* FindNode(DWORD node) {
    for (const Node& n : kNodes) {
        if (n.node == node) {
            return &n;
        }
    }
    return nullptr;
}

// The record: calls, one per line, and the wrong calls refused.
struct Record {
    char calls[8192];
    char faults[4096];
    DWORD faultCount;
};
inline Record g_record{};

// Appends one formatted line to text, as far as it fits.
inline void AppendLine(char* text, std::size_t cap, const char* format, std::va_list args) {
    std::size_t used = std::strlen(text);
    if (used + 1 < cap) {
        std::vsnprintf(text + used, cap - used, format, args);
    }
    used = std::strlen(text);
    if (used + 1 < cap) {
        text[used] = '\n';
        text[used + 1] = '\0';
    }
}

// Records a call.
inline void Call(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    AppendLine(g_record.calls, sizeof g_record.calls, format, args);
    va_end(args);
}

// Records a wrong call; the caller then fails it.
inline void Fault(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    AppendLine(g_record.faults, sizeof g_record.faults, format, args);
    va_end(args);
    ++g_record.faultCount;
}

inline void CopyText(const char* text, char* out, DWORD cap) {
    if (out != nullptr && cap > 0) {
        std::snprintf(out, cap, "%s", text);
    }
}

}  // namespace standin

// The control exports of every stand-in: the calls made to it, one per line, and the wrong
// calls it refused (answers their number).
extern "C" __declspec(dllexport) void StandinCalls(char* out, DWORD cap) {
    standin::CopyText(standin::g_record.calls, out, cap);
}
extern "C" __declspec(dllexport) DWORD StandinFaults(char* out, DWORD cap) {
    standin::CopyText(standin::g_record.faults, out, cap);
    return standin::g_record.faultCount;
}
