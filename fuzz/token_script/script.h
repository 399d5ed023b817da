// The scripted token library's control interface, shared by the module and the driver that
// calls the exports. The module answers every operation from one script of bytes (the fuzz
// input) and records what it was asked and what it answered, so the driver can check each
// export's result and outputs against what the token library said.
//
// The script is read from its front; once it runs out, every further byte reads as 0, so a
// short script means "success, nothing listed".
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/export.h"

// The module defines the control functions; the driver only declares them.
#ifdef VXFUZZ_MODULE
#define VXFUZZ_API VXSIM_EXPORT
#else
#define VXFUZZ_API extern "C"
#endif

namespace vxfuzz {

// The operations the module can place in its table, by table slot (token/records.h).
inline constexpr std::uint32_t kTableSlots = 145;
inline constexpr std::uint32_t kSerialArea = 544;  // szSerialNumber to the record's end
inline constexpr std::uint32_t kMaxSerials = 1100;
inline constexpr std::uint32_t kMaxCodes = 64;
inline constexpr std::uint32_t kMaxHandles = 8;
inline constexpr std::uint32_t kMaxPin = 64;

// Begin flags.
inline constexpr std::uint32_t kScriptedLoad = 1;  // table and start-up answers from the script

// One TokenGetInfo answer: the slot asked for, the result, and the serial text as the record
// holds it (to its first zero byte, or the whole area).
struct SerialAnswer {
    std::uint32_t u4Slot;
    std::uint32_t u4Result;
    std::uint32_t u4Length;
    char text[kSerialArea];
};

// What the module was asked and answered since the last Mark.
struct CallLog {
    std::uint8_t u1Present[kTableSlots];  // 1 when the table given out has the slot filled
    std::uint32_t u4Calls[kTableSlots];   // calls per slot
    std::uint32_t u4Codes[kMaxCodes];     // every non-zero result answered, in order
    std::uint32_t u4CodeCount;
    std::uint32_t u4SerialCount;
    SerialAnswer serials[kMaxSerials];
    std::uint32_t u4BadTableSize;  // SlotGetFunctionList got a size word other than 1168
    // TokenInitialize
    std::uint32_t u4InitSlot;
    std::uint32_t u4InitResult;
    std::uint32_t u4InitParamsNonZero;
    // PinChange
    std::uint32_t u4PinChangeSlot;
    std::uint32_t u4PinChangeResult;
    std::uint32_t u4PinType;
    std::uint32_t u4OldLen;
    std::uint32_t u4NewLen;
    char oldPin[kMaxPin];
    char newPin[kMaxPin];
    // The first PinGetInfo's slot or handle, and what the last one wrote.
    std::uint32_t u4PinInfoFirstSlot;
    std::uint32_t u4PinInfoResult;
    std::uint32_t u4TriesWritten;  // 1 when *triesLeft was written
    std::uint32_t u4Tries;
    std::uint32_t u4FlagWritten;
    std::uint32_t u4Flag;
    // The first ContainerEnumerate's slot, and what the last one answered.
    std::uint32_t u4ContainerSlot;
    std::uint32_t u4ContainerResult;
    std::uint32_t u4ContainerCount;  // the count written (or left as given)
    // ApplicationOpen / ApplicationClose
    std::uint32_t u4Opened[kMaxHandles];  // handle written (or the caller's value when none)
    std::uint32_t u4OpenCount;
    std::uint32_t u4Closed[kMaxHandles];
    std::uint32_t u4CloseCount;
    std::uint32_t u4HandleIn;  // the value *handle held when ApplicationOpen was called
    // Certificates: second reads that succeeded.
    std::uint32_t u4CertsRead;
};

}  // namespace vxfuzz

// Starts a script: the module copies the bytes and forgets all earlier answers.
VXFUZZ_API void VxFuzzBegin(const std::uint8_t* data, std::size_t size, std::uint32_t flags);
// Takes the next script byte for the driver's own choices (0 once the script is used up).
VXFUZZ_API std::uint8_t VxFuzzTake();
// Bytes of the script not yet read.
VXFUZZ_API std::size_t VxFuzzRemaining();
// Clears the call log (before each export call); the table's slots stay as given out.
VXFUZZ_API void VxFuzzMark();
// The call log since the last Mark.
VXFUZZ_API const vxfuzz::CallLog* VxFuzzLog();
// Frees the script copy.
VXFUZZ_API void VxFuzzEnd();
