// ReadSecret over the platform's terminal service.
#include "tools/secret_input.h"

#include <array>
#include <cstdio>

#include "common/bytes.h"
#include "platform/terminal.h"

namespace keyassist {

using pellox::SecureFill;
namespace platform = pellox::platform;

namespace {

// Echo is switched off for the life of one EchoOff when the input is a terminal.
class EchoOff {
  public:
    EchoOff() : active_(platform::TerminalEchoOff()) {}
    ~EchoOff() {
        if (active_) {
            platform::TerminalEchoRestore();
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool active() const { return active_; }

  private:
    bool active_;
};

}  // namespace

SecretRead ReadSecret(const char* prompt, char* buf, std::size_t cap, std::uint32_t* pError) {
    if (buf == nullptr || cap == 0 || pError == nullptr) {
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
        for (;;) {
            const platform::TerminalRead got = platform::TerminalReadByte(&c, pError);
            if (got == platform::TerminalRead::Error) {
                outcome = SecretRead::Error;
                break;
            }
            if (got == platform::TerminalRead::End) {
                break;
            }
            any = true;
            if (c == '\n') {
                break;
            }
            if (c == '\0') {
                outcome = SecretRead::HoldsZero;
                continue;
            }
            if (n + 1 < cap) {
                buf[n++] = c;
            } else if (outcome == SecretRead::Ok) {
                outcome = SecretRead::TooLong;
            }
        }
        SecureFill(&c, 0, sizeof c);
        if (quiet.active() && !platform::TerminalQuietShowsLineEnd()) {
            std::fputc('\n', stderr);
        }
    }
    if (n > 0 && buf[n - 1] == '\r') {
        --n;
    }
    if (outcome != SecretRead::Ok) {
        SecureFill(buf, 0, cap);
        return outcome;
    }
    SecureFill(buf + n, 0, cap - n);
    return any ? SecretRead::Ok : SecretRead::End;
}

std::string InputErrorText(std::uint32_t error) {
    std::array<char, 256> text{};
    platform::TerminalErrorText(error, text.data(), text.size());
    return "system error " + std::to_string(error) + ": " + text.data();
}

}  // namespace keyassist
