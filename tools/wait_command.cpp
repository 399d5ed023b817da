// keyassist wait [--timeout SECONDS]: polls CheckKeyInsert until a key of the bank's models is
// plugged in. Exit code 0 when one came, 1 when the time ran out first.
#include <chrono>
#include <iostream>

#include "PelloxAssistDll.h"
#include "tools/commands.h"
#include "tools/wait_for_key.h"

namespace keyassist {

void RegisterWaitCommand(CLI::App& app) {
    CLI::App* wait =
        app.add_subcommand("wait", "wait until a key of the bank's models is plugged in");
    static double timeout = 0;
    wait->add_option("--timeout", timeout, "give up after SECONDS (default: wait without end)")
        ->check(CLI::NonNegativeNumber);
    wait->callback([]() {
        if (!WaitForKey(CheckKeyInsert, std::chrono::milliseconds(250), timeout, std::cout)) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
