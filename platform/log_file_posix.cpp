#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "platform/fd_write_posix.h"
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

LogFileProblem ProblemOfErrno(int error) {
    switch (error) {
        case ELOOP:
            return LogFileProblem::Symlink;
        case ENXIO:  // a FIFO without a reader
            return LogFileProblem::Fifo;
        case EISDIR:
            return LogFileProblem::Folder;
        case ENAMETOOLONG:
            return LogFileProblem::TooLong;
        case EACCES:
        case EPERM:
        case EROFS:
            return LogFileProblem::Denied;
        case ENOENT:
        case ENOTDIR:
            return LogFileProblem::NoFolder;
        default:
            return LogFileProblem::Other;
    }
}

LogFileProblem ProblemOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return LogFileProblem::None;
    }
    if (S_ISFIFO(mode)) {
        return LogFileProblem::Fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return LogFileProblem::Device;
    }
    if (S_ISDIR(mode)) {
        return LogFileProblem::Folder;
    }
    return LogFileProblem::NotRegular;
}

// Makes the folder at path unless it exists; for the user alone.
bool MakeFolder(const char* path) {
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}
}  // namespace

LogFileOpened LogFileOpen(const char* path) {
    LogFileOpened opened;
    if (path == nullptr || *path == '\0') {
        opened.problem = LogFileProblem::NoFolder;
        return opened;
    }
    if (std::strlen(path) >= PATH_MAX) {
        opened.problem = LogFileProblem::TooLong;
        return opened;
    }
    // O_NONBLOCK: opening a FIFO never waits for a reader; O_NOFOLLOW: a link is refused.
    const int fd = open(
        path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        opened.systemCode = static_cast<std::uint32_t>(errno);
        opened.problem = ProblemOfErrno(errno);
        return opened;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        opened.systemCode = static_cast<std::uint32_t>(errno);
        opened.problem = LogFileProblem::Other;
        close(fd);
        return opened;
    }
    opened.problem = ProblemOfMode(st.st_mode);
    if (opened.problem != LogFileProblem::None) {
        close(fd);
        return opened;
    }
    opened.file = FromDescriptor(fd);
    opened.size = static_cast<std::uint64_t>(st.st_size);
    return opened;
}

bool LogFileWrite(LogFileHandle file, const void* bytes, std::size_t n) {
    if (file == nullptr) {
        return false;
    }
    return WriteOnce(ToDescriptor(file), bytes, n) == static_cast<ssize_t>(n);
}

void LogFileClose(LogFileHandle file) {
    if (file != nullptr) {
        close(ToDescriptor(file));
    }
}

bool LogFileRename(const char* from, const char* to) {
    return from != nullptr && to != nullptr && std::rename(from, to) == 0;
}

bool LogFileUserPath(const char* folder, const char* file, bool create, char* out,
                     std::uint32_t cap) {
    if (folder == nullptr || file == nullptr || out == nullptr || cap == 0) {
        return false;
    }
    out[0] = '\0';
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    std::uint32_t baseLen = 0;
    if (state != nullptr && state[0] == '/') {
        if (FormatText(out, cap, "%s", state) != 1 || (create && !MakeFolder(out))) {
            out[0] = '\0';
            return false;
        }
        baseLen = static_cast<std::uint32_t>(std::strlen(out));
    } else {
        if (home == nullptr || home[0] != '/' || FormatText(out, cap, "%s", home) != 1) {
            out[0] = '\0';
            return false;
        }
        // ~/.local and ~/.local/state, made on the way when missing.
        if (FormatText(out, cap, "%s/.local", home) != 1 || (create && !MakeFolder(out)) ||
            FormatText(out, cap, "%s/.local/state", home) != 1 || (create && !MakeFolder(out))) {
            out[0] = '\0';
            return false;
        }
        baseLen = static_cast<std::uint32_t>(std::strlen(out));
    }
    if (FormatText(out + baseLen, cap - baseLen, "/%s", folder) != 1 ||
        (create && !MakeFolder(out))) {
        out[0] = '\0';
        return false;
    }
    const auto folderLen = static_cast<std::uint32_t>(std::strlen(out));
    if (FormatText(out + folderLen, cap - folderLen, "/%s", file) != 1) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool SmallFileRead(const char* path, char* out, std::uint32_t cap, std::uint32_t* pLen,
                   bool* pTruncated) {
    if (path == nullptr || out == nullptr || pLen == nullptr || pTruncated == nullptr) {
        return false;
    }
    *pLen = 0;
    *pTruncated = false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    std::uint32_t got = 0;
    while (got < cap) {
        const ssize_t done = read(fd, out + got, cap - got);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            break;
        }
        got += static_cast<std::uint32_t>(done);
    }
    *pLen = got;
    *pTruncated = static_cast<std::uint64_t>(st.st_size) > cap;
    close(fd);
    return true;
}

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(gettid());
}

}  // namespace pellox::platform
