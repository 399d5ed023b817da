// Writing to a descriptor, for the console and the log (Linux side of the platform layer).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace pellox::platform {

// WriteOnce: one write of the n bytes, made again when a signal came before any byte was
// written. The bytes written, or -1 when the system refused.
inline ssize_t WriteOnce(int fd, const void* bytes, std::size_t n) {
    for (;;) {
        const ssize_t done = write(fd, bytes, n);
        if (done >= 0 || errno != EINTR) {
            return done;
        }
    }
}

// WriteAll: all n bytes, in as many writes as the system takes; false when it refused or
// took nothing.
inline bool WriteAll(int fd, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t done = WriteOnce(fd, p, n);
        if (done <= 0) {
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace pellox::platform
