#include <unistd.h>

#include "platform/console.h"
#include "platform/fd_write_posix.h"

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
    return WriteAll(fd, text, n);
}

ConsoleAtStart ReadConsoleAtStart() {
    return {};
}

}  // namespace pellox::platform
