#include "tools/wait_for_key.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace keyassist {

bool WaitForKey(const std::function<std::int32_t()>& check, std::chrono::milliseconds poll,
                std::optional<double> timeoutSeconds, std::ostream& out, bool ready) {
    const char* came =
        ready ? "A key is plugged in and listed by the token library.\n" : "A key is plugged in.\n";
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool bounded = timeoutSeconds.has_value();
    const double timeout = timeoutSeconds.value_or(0);
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    if (check() == 0) {
        out << came;
        return true;
    }
    if (bounded && timeout == 0) {
        out << (ready ? "No key is plugged in and listed by the token library.\n"
                      : "No key is plugged in.\n");
        return false;
    }
    out << "Waiting for a key of the bank's models";
    if (ready) {
        out << ", listed by the token library";
    }
    if (bounded) {
        out << " (at most " << timeout << " s)";
    }
    out << "..." << std::flush;
    auto lastDot = start;
    for (;;) {
        std::this_thread::sleep_for(poll);
        const auto now = Clock::now();
        if (check() == 0) {
            out << '\n' << came;
            return true;
        }
        if (bounded && now - start >= limit) {
            out << "\nNo key was plugged in" << (ready ? " and listed by the token library" : "")
                << " within " << timeout << " s.\n";
            return false;
        }
        if (now - lastDot >= std::chrono::seconds(1)) {
            out << '.' << std::flush;
            lastDot = now;
        }
    }
}

std::function<std::int32_t()> ReadyCheck(std::function<std::int32_t()> present,
                                         std::function<bool()> listed) {
    constexpr std::int32_t kNotListed = 1;
    return [present = std::move(present), listed = std::move(listed)]() -> std::int32_t {
        const std::int32_t seen = present();
        if (seen != 0) {
            return seen;
        }
        return listed() ? 0 : kNotListed;
    };
}

bool KeySNListsAKey(std::uint32_t (*getKeySN)(std::uint32_t* pLen, char* pOut)) {
    std::uint32_t len = 0;
    return getKeySN(&len, nullptr) == 0 && len > 0;
}

std::string ParseTimeout(const std::string& text, double& seconds) {
    const std::string range = "a number of seconds from 0 to " +
                              std::to_string(static_cast<long long>(kMaxWaitSeconds)) +
                              " (0: check once; leave --timeout out to wait without end)";
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // be misread.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // Decimal numbers only: strtod also reads hexadecimal, "inf" and "nan".
    const bool decimal =
        !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string::npos;
    // The character test alone lets "5-3" or "e5" through; the end pointer rejects them, and
    // "1e999" fails on ERANGE.
    if (!decimal || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        return "not " + range;
    }
    if (value < 0 || value > kMaxWaitSeconds) {
        return "out of range: " + range;
    }
    // Written only on success; a rejected text leaves the caller's value untouched.
    seconds = value;
    return {};
}

}  // namespace keyassist
