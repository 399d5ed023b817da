// The driver of the token-library fuzz target and of its replay through the Windows DLL: one
// input scripts the token library (fuzz/token_script/module.cpp) and chooses the exports
// called and their argument shapes; every call's result and outputs are checked against the
// contract in PelloxAssistDll.h. A failed check prints the condition and aborts (FUZZ_CHECK).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PelloxAssistDll.h"

namespace vxfuzz {

// The exports that use the token library, as the build under test reaches them.
struct Exports {
    uint32_t (*GetKeySN)(uint32_t* pLen, char* pOut);
    uint32_t (*InitializeUSBKey)(const char* serial);
    uint32_t (*GetKeyCertSN)(const char* serial, uint32_t* pLen, char* pOut);
    uint32_t (*GetKeyStatusInfo)(const char* serial, KeyStatus* pStatus);
    uint32_t (*ChangePIN)(const char* serial, const char* oldPin, const char* newPin,
                          uint32_t* pRetry);
};

// Restart makes the library forget its token library binding, so that the next export loads
// it again (the module stays loaded: the program holds it); it may replace the exports.
using Restart = void (*)(Exports* exports);

// FailAllocation makes the library's allocation of index n (from 0) fail during the input,
// -1 none; null where the build under test offers no such seam (the DLL).
using FailAllocation = void (*)(long n);

// RunInput runs one input: its first byte chooses a scripted load (bit 0: the table's empty
// slots and the start-up results come from the script; the library is restarted first) or
// the full table, and (bits 1 to 7, k) that the library's allocation k - 1 fails (0: none);
// the rest is the script. Each input is independent of the ones before.
void RunInput(Exports* exports, Restart restart, FailAllocation failAllocation,
              const std::uint8_t* data, std::size_t size);

}  // namespace vxfuzz
