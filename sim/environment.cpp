// The simulator's environment access, over the platform layer's (platform/environment.h).
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/environment.h"
#include "sim/host.h"

namespace pellox::sim {

// Two calls: the first measures, the second reads into a buffer of that size.
std::optional<std::string> EnvGet(const char* name) {
    std::uint32_t len = 0;
    if (platform::EnvironmentGet(name, nullptr, 0, &len) == platform::EnvironmentRead::Unset) {
        return std::nullopt;
    }
    // One byte more than the value for the zero byte: a length of 5 needs 6. The resize below
    // drops it again.
    std::string value(len + 1, '\0');
    if (platform::EnvironmentGet(name, value.data(), static_cast<std::uint32_t>(value.size()),
                                 &len) != platform::EnvironmentRead::Ok) {
        return std::nullopt;  // gone, or grown, since it was measured
    }
    value.resize(len);
    return value;
}

void EnvSet(const char* name, const char* value) {
    platform::EnvironmentSet(name, value);
}

// The fixed buffer holds the 20 digits of the largest 64-bit number. A value that cannot be read,
// or does not start with a number, counts as 0 and becomes "1".
void EnvIncrement(const char* name) {
    std::array<char, 24> text{};
    std::uint32_t len = 0;
    const bool set = platform::EnvironmentGet(name, text.data(), text.size(), &len) ==
                     platform::EnvironmentRead::Ok;
    const unsigned long n = set ? std::strtoul(text.data(), nullptr, 10) : 0;
    std::snprintf(text.data(), text.size(), "%lu", n + 1);
    platform::EnvironmentSet(name, text.data());
}

}  // namespace pellox::sim
