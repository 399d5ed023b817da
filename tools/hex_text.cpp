/*
 * Formats numbers with snprintf into fixed buffers: Hex4 masks first, so 0x12046A gives "046A",
 * while Hex32 fills at most 11 bytes.
 */
#include "tools/hex_text.h"

#include <cstdio>

namespace keyassist {

std::string Hex4(std::uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

}  // namespace keyassist
