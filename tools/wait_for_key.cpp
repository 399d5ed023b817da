#include "tools/wait_for_key.h"

#include <thread>

namespace keyassist {

bool WaitForKey(const std::function<std::int32_t()>& check, std::chrono::milliseconds poll,
                double timeoutSeconds, std::ostream& out) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    if (check() == 0) {
        out << "A key is plugged in.\n";
        return true;
    }
    out << "Waiting for a key of the bank's models";
    if (timeoutSeconds > 0) {
        out << " (at most " << timeoutSeconds << " s)";
    }
    out << "..." << std::flush;
    auto lastDot = start;
    for (;;) {
        std::this_thread::sleep_for(poll);
        const auto now = Clock::now();
        if (check() == 0) {
            out << "\nA key is plugged in.\n";
            return true;
        }
        if (timeoutSeconds > 0 && now - start >= limit) {
            out << "\nNo key was plugged in within " << timeoutSeconds << " s.\n";
            return false;
        }
        if (now - lastDot >= std::chrono::seconds(1)) {
            out << '.' << std::flush;
            lastDot = now;
        }
    }
}

}  // namespace keyassist
