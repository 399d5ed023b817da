// keyassist wait [--timeout SECONDS]: polls CheckKeyInsert until a key of the bank's models is
// plugged in. Exit code 0 when one came, 1 when the time ran out first.
#include <chrono>
#include <iostream>
#include <thread>

#include "PelloxAssistDll.h"
#include "tools/commands.h"

namespace keyassist {

void RegisterWaitCommand(CLI::App& app) {
    CLI::App* wait =
        app.add_subcommand("wait", "wait until a key of the bank's models is plugged in");
    static double timeout = 0;
    wait->add_option("--timeout", timeout, "give up after SECONDS (default: wait without end)")
        ->check(CLI::NonNegativeNumber);
    wait->callback([]() {
        using Clock = std::chrono::steady_clock;
        constexpr auto kPoll = std::chrono::milliseconds(250);
        const auto start = Clock::now();
        const auto limit =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
        if (CheckKeyInsert() == 0) {
            std::cout << "A key is plugged in.\n";
            return;
        }
        std::cout << "Waiting for a key of the bank's models";
        if (timeout > 0) {
            std::cout << " (at most " << timeout << " s)";
        }
        std::cout << "..." << std::flush;
        auto lastDot = start;
        for (;;) {
            std::this_thread::sleep_for(kPoll);
            const auto now = Clock::now();
            if (CheckKeyInsert() == 0) {
                std::cout << "\nA key is plugged in.\n";
                return;
            }
            if (timeout > 0 && now - start >= limit) {
                std::cout << "\nNo key was plugged in within " << timeout << " s.\n";
                throw CLI::RuntimeError(1);
            }
            if (now - lastDot >= std::chrono::seconds(1)) {
                std::cout << '.' << std::flush;
                lastDot = now;
            }
        }
    });
}

}  // namespace keyassist
