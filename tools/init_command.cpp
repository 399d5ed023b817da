// keyassist init SERIAL: initialises one key after the person confirms. The confirmation names
// the serial of the key that matched (the library's own lookup), and that full serial is what
// is then initialised, so the key confirmed is the key erased.
#include <iostream>
#include <string>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/result.h"
#include "tools/commands.h"

namespace keyassist {

namespace {

// MatchingSerial: the serial of the first listed key whose serial begins with given, as the
// exports choose it; *pFound tells whether one did. Returns the listing's result.
std::uint32_t MatchingSerial(const std::string& given, std::string* serial, bool* pFound) {
    *pFound = false;
    return pellox::ForEachListedSlot([&](std::uint32_t, const pellox::TokenInfo& info) {
        const std::string_view keySerial = pellox::TokenSerial(info);
        if (!pellox::SerialMatches(keySerial, given)) {
            return false;
        }
        serial->assign(keySerial);
        *pFound = true;
        return true;
    });
}

int RunInit(const std::string& given, bool assumeYes) {
    if (given.empty()) {
        std::cout << "InitializeUSBKey: " << ResultLine(pellox::ERR_INVALID_ARG) << '\n';
        return kExitResult;
    }
    std::string serial;
    bool found = false;
    const std::uint32_t listed = MatchingSerial(given, &serial, &found);
    if (listed != 0) {
        std::cout << "Listing the keys: " << ResultLine(listed) << "\nNot initialised.\n";
        return kExitResult;
    }
    if (!found) {
        std::cout << "No key present has a serial number beginning with " << given
                  << "; nothing was initialised.\nInitializeUSBKey: "
                  << ResultLine(pellox::ERR_KEY_NOT_FOUND) << '\n';
        return kExitResult;
    }
    std::cout << "Key " << serial << " matches " << given << ".\n";
    if (!assumeYes) {
        std::cout << "Initialising key " << serial
                  << " erases what it holds. Type yes to go on: " << std::flush;
        std::string answer;
        if (!ReadLine(answer) || answer != "yes") {
            std::cout << "\nNot initialised.\n";
            return kExitDeclined;
        }
    }
    const uint32_t result = InitializeUSBKey(serial.c_str());
    std::cout << "InitializeUSBKey(" << serial << "): " << ResultLine(result) << '\n';
    return result == 0 ? kExitOk : kExitResult;
}

}  // namespace

void RegisterInitCommand(CLI::App& app) {
    CLI::App* init =
        app.add_subcommand("init", "initialise the key whose serial begins with SERIAL");
    static std::string serial;
    static bool assumeYes = false;
    init->add_option("SERIAL", serial, "the key's serial number (or its beginning)")->required();
    init->add_flag("--yes", assumeYes, "do not ask for confirmation");
    init->callback([]() {
        const int status = RunInit(serial, assumeYes);
        if (status != kExitOk) {
            throw CLI::RuntimeError(status);
        }
    });
}

}  // namespace keyassist
