// The result codes as keyassist shows them, in text and in JSON.
#include <cstdio>

#include "common/result.h"
#include "tools/commands.h"

namespace keyassist {

std::string ResultLine(std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    std::string line = hex;
    if (const char* name = pellox::ResultName(code)) {
        line += ' ';
        line += name;
    }
    line += " (";
    line += pellox::ResultText(code);
    line += ')';
    return line;
}

nlohmann::json ResultJson(std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
    const char* name = pellox::ResultName(code);
    return {{"result", code},
            {"code", hex},
            {"name", name != nullptr ? nlohmann::json(name) : nlohmann::json(nullptr)},
            {"text", ResultLine(code)}};
}

}  // namespace keyassist
