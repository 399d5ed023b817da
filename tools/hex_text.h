// Numbers as keyassist shows them in hexadecimal, upper case.
#pragma once

#include <cstdint>
#include <string>

namespace keyassist {

// Hex32: "0x" and the value without leading zeros ("0x2001").
std::string Hex32(std::uint32_t value);

}  // namespace keyassist
