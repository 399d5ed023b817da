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

// The line being read: bytes kept up to cap - 1, a CR held back until the next byte shows
// whether it begins a CR LF line end.
class Line {
  public:
    Line(char* buf, std::size_t cap) : buf_(buf), cap_(cap) {}
    void Take(char c) {
        if (heldCr_) {
            heldCr_ = false;
            Keep('\r');
        }
        if (c == '\r') {
            heldCr_ = true;
        } else if (c == '\0') {
            outcome_ = SecretRead::HoldsZero;
        } else {
            Keep(c);
        }
    }
    void Clear() {
        SecureFill(buf_, 0, cap_);
        n_ = 0;
        heldCr_ = false;
        outcome_ = SecretRead::Ok;
    }
    void Fail(SecretRead outcome) { outcome_ = outcome; }
    // The outcome; buf holds the line (a CR held at the end dropped) only when it is Ok.
    SecretRead Finish() {
        if (outcome_ != SecretRead::Ok) {
            SecureFill(buf_, 0, cap_);
        } else {
            SecureFill(buf_ + n_, 0, cap_ - n_);
        }
        return outcome_;
    }

  private:
    void Keep(char c) {
        if (n_ + 1 < cap_) {
            buf_[n_++] = c;
        } else if (outcome_ == SecretRead::Ok) {
            outcome_ = SecretRead::TooLong;
        }
    }
    char* buf_;
    std::size_t cap_;
    std::size_t n_ = 0;
    bool heldCr_ = false;
    SecretRead outcome_ = SecretRead::Ok;
};

void ShowPrompt(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
}

}  // namespace

SecretRead ReadSecret(const char* prompt, char* buf, std::size_t cap, std::uint32_t* pError) {
    if (buf == nullptr || cap == 0 || pError == nullptr) {
        return SecretRead::TooLong;
    }
    Line line(buf, cap);
    bool any = false;
    {
        // Echo goes off before the prompt shows: a key typed as soon as it appears is hidden.
        EchoOff quiet;
        ShowPrompt(prompt);
        char c = 0;
        for (;;) {
            const platform::TerminalRead got = platform::TerminalReadByte(&c, pError);
            if (got == platform::TerminalRead::Restart) {
                // Stopped and continued: what was typed before is gone, so none of it is kept
                // and the person is asked again.
                line.Clear();
                any = false;
                std::fputc('\n', stderr);
                ShowPrompt(prompt);
                continue;
            }
            if (got == platform::TerminalRead::Error) {
                line.Fail(SecretRead::Error);
                break;
            }
            if (got == platform::TerminalRead::End) {
                break;
            }
            any = true;
            if (c == '\n') {
                break;
            }
            line.Take(c);
        }
        SecureFill(&c, 0, sizeof c);
        if (quiet.active() && !platform::TerminalQuietShowsLineEnd()) {
            std::fputc('\n', stderr);
        }
    }
    const SecretRead outcome = line.Finish();
    if (outcome != SecretRead::Ok) {
        return outcome;
    }
    return any ? SecretRead::Ok : SecretRead::End;
}

std::string InputErrorText(std::uint32_t error) {
    std::array<char, 256> text{};
    platform::TerminalErrorText(error, text.data(), text.size());
    return "system error " + std::to_string(error) + ": " + text.data();
}

}  // namespace keyassist
