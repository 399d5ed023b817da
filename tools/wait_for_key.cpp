/*
 * Polls a caller's check until it reports a key or the time limit passes, and parses the text of
 * such a limit. A first check precedes the waiting line, so a key already present prints only the
 * found message. Time is measured on the steady clock, so changes to the system clock do not alter
 * the wait.
 */
#include "tools/wait_for_key.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace keyassist {

bool WaitForKey(const std::function<std::int32_t()>& check, std::chrono::milliseconds poll,
                std::optional<double> timeoutSeconds, std::ostream& out) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const bool bounded = timeoutSeconds.has_value();
    const double timeout = timeoutSeconds.value_or(0);
    // Zero when no timeout was given; bounded keeps it from being used then.
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    if (check() == 0) {
        out << "A key is plugged in.\n";
        return true;
    }
    if (bounded && timeout == 0) {
        out << "No key is plugged in.\n";
        return false;
    }
    out << "Waiting for a key of the bank's models";
    if (bounded) {
        out << " (at most " << timeout << " s)";
    }
    out << "..." << std::flush;
    auto lastDot = start;
    for (;;) {
        std::this_thread::sleep_for(poll);
        const auto now = Clock::now();
        // Checked before the limit, so the last poll can still succeed. With polls of 250 ms and a
        // limit of 0.6 s, giving up comes at about 750 ms.
        if (check() == 0) {
            out << "\nA key is plugged in.\n";
            return true;
        }
        if (bounded && now - start >= limit) {
            out << "\nNo key was plugged in within " << timeout << " s.\n";
            return false;
        }
        if (now - lastDot >= std::chrono::seconds(1)) {
            out << '.' << std::flush;
            lastDot = now;
        }
    }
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
