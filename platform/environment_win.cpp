#include <windows.h>

#include "platform/environment.h"

namespace pellox::platform {

EnvironmentRead EnvironmentGet(const char* name, char* out, std::uint32_t cap,
                               std::uint32_t* pLen) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableA(name, out, out != nullptr ? cap : 0);
    if (n == 0) {
        // 0 is both "not set" and the length of an empty value.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return EnvironmentRead::Unset;
        }
        *pLen = 0;
        if (out != nullptr && cap > 0) {
            out[0] = '\0';
        }
        return EnvironmentRead::Ok;
    }
    if (out == nullptr || n >= cap) {
        // Too small: n counts the terminating zero byte too.
        *pLen = n - 1;
        if (out != nullptr && cap > 0) {
            out[0] = '\0';
        }
        return EnvironmentRead::TooSmall;
    }
    *pLen = n;
    return EnvironmentRead::Ok;
}

bool EnvironmentSet(const char* name, const char* value) {
    return SetEnvironmentVariableA(name, value) != 0;
}

}  // namespace pellox::platform
