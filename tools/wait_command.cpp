// keyassist wait [--timeout SECONDS] [--ready] [--json]: polls CheckKeyInsert until a key of
// the bank's models is plugged in (with --ready, until GetKeySN lists one too). Exit code 0
// when one came, 1 when the time ran out first; --timeout 0 checks once.
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

#include "PelloxAssistDll.h"
#include "tools/commands.h"
#include "tools/wait_for_key.h"

namespace keyassist {

namespace {

// Swallows what the loop prints while the answer is given as JSON.
class NullBuffer final : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
};

}  // namespace

void RegisterWaitCommand(CLI::App& app) {
    CLI::App* wait =
        app.add_subcommand("wait", "wait until a key of the bank's models is plugged in");
    static std::optional<double> timeout;  // none: no end
    static std::string timeoutText;
    static bool asJson = false;
    static bool ready = false;
    wait->add_option("--timeout", timeoutText,
                     "give up after SECONDS, at most " +
                         std::to_string(static_cast<long long>(kMaxWaitSeconds)) +
                         " (a week); 0 checks once (default: wait without end)")
        ->type_name("SECONDS")
        ->check([](const std::string& text) {
            double seconds = 0;
            std::string error = ParseTimeout(text, seconds);
            if (error.empty()) {
                timeout = seconds;
            }
            return error;
        });
    wait->add_flag("--ready", ready,
                   "wait until the token library lists the key too (GetKeySN), not only until "
                   "the HID scan sees it");
    wait->add_flag("--json", asJson, "print the outcome as JSON instead of the waiting line");
    wait->callback([&app]() {
        // --json after the command or before it (the report's flag) gives JSON.
        const CLI::Option* reportJson = app.get_option_no_throw("--json");
        const bool json = asJson || (reportJson != nullptr && reportJson->count() > 0);
        NullBuffer discard;
        std::ostream quiet(&discard);
        const std::function<std::int32_t()> check =
            ready ? ReadyCheck(CheckKeyInsert, [] { return KeySNListsAKey(GetKeySN); })
                  : std::function<std::int32_t()>(CheckKeyInsert);
        const bool came = WaitForKey(check, std::chrono::milliseconds(250), timeout,
                                     json ? quiet : std::cout, ready);
        if (json) {
            const nlohmann::json out = {
                {"schemaVersion", kSchemaVersion},
                {"keyPluggedIn", came},  // with --ready: plugged in and listed
                {"timeoutSeconds", timeout ? nlohmann::json(*timeout) : nlohmann::json(nullptr)}};
            std::cout << out.dump(2) << '\n';
        }
        if (!came) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
