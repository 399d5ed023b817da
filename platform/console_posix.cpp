#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace pellox::platform {

bool ProgramArguments(int argc, char** argv, ArgumentVisit visit, void* context) {
    if (visit == nullptr || argv == nullptr) {
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        visit(context, argv[i]);
    }
    return true;
}

bool ConsoleWrite(ConsoleStream stream, const char* text, std::size_t n) {
    const int fd = stream == ConsoleStream::Error ? STDERR_FILENO : STDOUT_FILENO;
    while (n > 0) {
        const ssize_t written = write(fd, text, n);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

ConsoleAtStart ReadConsoleAtStart() {
    return {};
}

}  // namespace pellox::platform
