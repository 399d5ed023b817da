// Result codes of the library: 32-bit unsigned values, 0 for success.
#pragma once

#include <cstdint>

namespace pellox {

using Result = std::uint32_t;

inline constexpr Result OK = 0;
inline constexpr Result ERR_NO_MEMORY = 0xE0600002u;
inline constexpr Result ERR_BAD_DATA = 0xE0600003u;
inline constexpr Result ERR_DEST_TOO_SMALL = 0xE0600004u;
inline constexpr Result ERR_BUFFER_TOO_SMALL = 0xE0600005u;
inline constexpr Result ERR_KEY_NOT_FOUND = 0xE0600006u;
inline constexpr Result ERR_INVALID_ARG = 0xE0600007u;

// Small negative results of the exports, as their 32-bit patterns.
inline constexpr Result RESULT_MINUS_1 = 0xFFFFFFFFu;            // -1: buffer too small / failure
inline constexpr Result RESULT_NO_KEY_INSERTED = 0xFFFFFFFDu;    // -3
inline constexpr Result RESULT_TOKEN_INFO_FAILED = 0xFFFFFFFBu;  // -5
inline constexpr Result RESULT_TOKEN_UNAVAILABLE = 0xFFFFFFF5u;  // -11

// PIN policy and PIN state results of the PIN change.
inline constexpr Result RESULT_PIN_INCORRECT = 0x8009FF06u;
inline constexpr Result RESULT_PIN_INVALID = 0x8009FF07u;
inline constexpr Result RESULT_PIN_POLICY = 0x8009FF08u;
inline constexpr Result RESULT_PIN_LOCKED = 0x0A000025u;

// Token library codes that the library recognises.
inline constexpr Result TOKEN_PIN_INCORRECT = 0xE0603007u;
inline constexpr Result TOKEN_PIN_INVALID = 0xE0603008u;
inline constexpr Result TOKEN_NO_CERTIFICATE = 0xE0603106u;
inline constexpr Result TOKEN_PIN_LOCKED = 0xE0616983u;

// ResultName gives the symbolic name of a code ("ERR_BAD_DATA"), or null for a code the
// library does not know. ResultText gives a one-line meaning for people; never null.
const char* ResultName(Result code);
const char* ResultText(Result code);

}  // namespace pellox
