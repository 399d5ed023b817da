#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/terminal.h"

namespace pellox::platform {

namespace {

// The mode before TerminalEchoOff and the quiet mode it set; one standard input per process.
termios g_saved{};
termios g_quiet{};
volatile sig_atomic_t g_active = 0;
// Set by a stop or a continue while echo is off; taken by TerminalReadByte.
volatile sig_atomic_t g_restart = 0;

// The signals that end the program, and the stop and continue pair: while echo is off each
// has a handler that puts the terminal back first.
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction g_before[sizeof kHandled / sizeof kHandled[0]];
bool g_installed[sizeof kHandled / sizeof kHandled[0]] = {};

// Ending signal: what was typed but not read discarded (else the shell reads it), the
// terminal back as it was, then the signal's own action (the handler is reset on entry and
// the signal not blocked, so raise ends the program by that signal).
void OnEnding(int signal) {
    const int saved = errno;
    if (g_active != 0) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    }
    raise(signal);
    errno = saved;
}

// Ctrl-Z: the part typed so far discarded, echo back on while the program is stopped; off
// again once it goes on, or at once when the system discards the stop (the process group is
// orphaned). Either way the entry starts over.
void OnStop(int) {
    const int saved = errno;
    if (g_active != 0) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    }
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &stop, &mine);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    sigaction(SIGTSTP, &mine, nullptr);
    if (g_active != 0) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_quiet);
        g_restart = 1;
    }
    errno = saved;
}

// Continued after any stop (SIGSTOP included): what is left of the line typed before is
// discarded, echo off again, and the entry starts over.
void OnContinue(int) {
    const int saved = errno;
    if (g_active != 0) {
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_quiet);
        g_restart = 1;
    }
    errno = saved;
}

bool Ending(int signal) {
    for (const int s : kEnding) {
        if (s == signal) {
            return true;
        }
    }
    return false;
}

void InstallHandlers() {
    for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
        const int signal = kHandled[i];
        g_installed[i] = false;
        if (sigaction(signal, nullptr, &g_before[i]) != 0 ||
            (signal != SIGCONT && g_before[i].sa_handler != SIG_DFL)) {
            continue;  // an ignored signal stays ignored, another program's handler stays
        }
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (Ending(signal)) {
            action.sa_handler = OnEnding;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
        } else {
            // No SA_RESTART: the read they interrupt returns, so the entry can start over.
            action.sa_handler = signal == SIGTSTP ? OnStop : OnContinue;
        }
        g_installed[i] = sigaction(signal, &action, nullptr) == 0;
    }
}

void RemoveHandlers() {
    for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i) {
        if (g_installed[i]) {
            sigaction(kHandled[i], &g_before[i], nullptr);
            g_installed[i] = false;
        }
    }
}

}  // namespace

bool TerminalEchoOff() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        return false;
    }
    g_quiet = g_saved;
    g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_quiet.c_lflag |= ECHONL;
    g_active = 1;
    g_restart = 0;
    InstallHandlers();
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quiet) != 0) {
        g_active = 0;
        RemoveHandlers();
        return false;
    }
    return true;
}

void TerminalEchoRestore() {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
    g_active = 0;
    RemoveHandlers();
}

bool TerminalQuietShowsLineEnd() {
    return true;
}

TerminalRead TerminalReadByte(char* c, std::uint32_t* pError) {
    for (;;) {
        if (g_restart != 0) {
            g_restart = 0;
            return TerminalRead::Restart;
        }
        const ssize_t got = read(STDIN_FILENO, c, 1);
        if (got == 1) {
            return TerminalRead::Byte;
        }
        if (got == 0) {
            return TerminalRead::End;
        }
        if (errno != EINTR) {
            *pError = static_cast<std::uint32_t>(errno);
            return TerminalRead::Error;
        }
    }
}

void TerminalErrorText(std::uint32_t error, char* out, std::size_t cap) {
    if (out == nullptr || cap == 0) {
        return;
    }
    std::snprintf(out, cap, "%s", std::strerror(static_cast<int>(error)));
}

}  // namespace pellox::platform
