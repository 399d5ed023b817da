// The terminal side of ReadSecret: the console API on Windows, termios elsewhere.
#include "tools/secret_input.h"

#include <cstdio>

#include "common/bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace keyassist {

using pellox::SecureFill;

namespace {

#ifdef _WIN32

// Echo is switched off for the life of one EchoOff when the input is a console.
class EchoOff {
  public:
    EchoOff() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
        if (input_ != INVALID_HANDLE_VALUE && GetConsoleMode(input_, &saved_)) {
            active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            SetConsoleMode(input_, saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool active() const { return active_; }

  private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool active_ = false;
};

// One byte from standard input; false at its end or on an error.
bool ReadByte(char* c) {
    DWORD got = 0;
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), c, 1, &got, nullptr) && got == 1;
}

#else

class EchoOff {
  public:
    EchoOff() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool active() const { return active_; }

  private:
    termios saved_{};
    bool active_ = false;
};

bool ReadByte(char* c) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, c, 1);
        if (got == 1) {
            return true;
        }
        if (got == 0) {
            return false;
        }
    }
}

#endif

}  // namespace

SecretRead ReadSecret(const char* prompt, char* buf, std::size_t cap) {
    if (buf == nullptr || cap == 0) {
        return SecretRead::TooLong;
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);

    SecretRead outcome = SecretRead::Ok;
    std::size_t n = 0;
    bool any = false;
    {
        EchoOff quiet;
        char c = 0;
        while (ReadByte(&c)) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (n + 1 < cap) {
                buf[n++] = c;
            } else {
                outcome = SecretRead::TooLong;
            }
        }
        SecureFill(&c, 0, sizeof c);
#ifdef _WIN32
        // The console does not echo the line end either while echo is off.
        if (quiet.active()) {
            std::fputc('\n', stderr);
        }
#endif
    }
    if (n > 0 && buf[n - 1] == '\r') {
        --n;
    }
    if (outcome == SecretRead::TooLong) {
        SecureFill(buf, 0, cap);
        return outcome;
    }
    SecureFill(buf + n, 0, cap - n);
    return any ? SecretRead::Ok : SecretRead::End;
}

}  // namespace keyassist
