/*
 * Keeps an open log as a bare file descriptor packed into the pointer-sized handle, so there is
 * nothing to allocate or free besides the descriptor itself. LogFileWrite and LogFileClose unpack
 * it again, and standard error travels the same way as a file.
 */
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/log_file.h"

namespace pellox::platform {

namespace {
// Descriptors are stored one above their number, so that descriptor 0 is not null.
LogFileHandle FromDescriptor(int fd) {
    return reinterpret_cast<LogFileHandle>(static_cast<std::intptr_t>(fd) + 1);
}
int ToDescriptor(LogFileHandle file) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1);
}
}  // namespace

LogFileHandle LogFileOpen(const char* path) {
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    // O_APPEND makes the system move to the file's end as part of each write. A file created here
    // can be read and written by its owner only, at most.
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return fd < 0 ? nullptr : FromDescriptor(fd);
}

LogFileHandle LogFileStandardError() {
    return FromDescriptor(STDERR_FILENO);
}

bool LogFileWrite(LogFileHandle file, const void* bytes, std::size_t n) {
    if (file == nullptr) {
        return false;
    }
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        const ssize_t done = write(ToDescriptor(file), p, n);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

void LogFileClose(LogFileHandle file) {
    // Standard error belongs to the whole process, so it stays open for its other users.
    if (file != nullptr && ToDescriptor(file) != STDERR_FILENO) {
        close(ToDescriptor(file));
    }
}

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(gettid());
}

}  // namespace pellox::platform
