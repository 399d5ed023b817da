/*
 * Reads and changes variables through getenv, setenv and unsetenv; a value is copied out whole or
 * not at all.
 */
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"

namespace pellox::platform {

EnvironmentRead EnvironmentGet(const char* name, char* out, std::uint32_t cap,
                               std::uint32_t* pLen) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return EnvironmentRead::Unset;
    }
    const std::size_t len = std::strlen(value);
    *pLen = static_cast<std::uint32_t>(len);
    // The terminating zero must fit too: a value of 7 characters needs a cap of 8, and with 7 the
    // answer is TooSmall.
    if (out == nullptr || len >= cap) {
        if (out != nullptr && cap > 0) {
            out[0] = '\0';
        }
        return EnvironmentRead::TooSmall;
    }
    std::memcpy(out, value, len + 1);
    return EnvironmentRead::Ok;
}

bool EnvironmentSet(const char* name, const char* value) {
    return (value == nullptr ? unsetenv(name) : setenv(name, value, 1)) == 0;
}

}  // namespace pellox::platform
