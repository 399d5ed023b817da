// Windows only: the system's wide texts in the 8-bit form the rest of the code speaks, UTF-8.
// Shared by the Windows side of the services that hand out names or system messages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox::platform {

// WideToUtf8 converts a zero-terminated wide text into out (capacity cap, zero byte included);
// false, with out empty, when it does not fit or cannot be converted.
bool WideToUtf8(const wchar_t* wide, char* out, std::size_t cap);

// SystemMessageUtf8 writes the system's text for an error code (its inserts unfilled, without
// its line end) into out as UTF-8; false, with out empty, when the system has none or it does
// not fit.
bool SystemMessageUtf8(std::uint32_t code, char* out, std::size_t cap);

}  // namespace pellox::platform
