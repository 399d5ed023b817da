// Numbers as keyassist shows them in hexadecimal, upper case.
#pragma once

#include <cstdint>
#include <string>

namespace keyassist {

// Hex4: the low 16 bits as four digits ("046A"), as vendor, product and machine fields are
// written.
std::string Hex4(std::uint32_t value);

// Hex32: "0x" and the value without leading zeros ("0x2001").
std::string Hex32(std::uint32_t value);

}  // namespace keyassist
