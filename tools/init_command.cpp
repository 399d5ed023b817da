// keyassist init SERIAL: initialises one key after the person confirms. The confirmation names
// the serial of the key that matched (the library's own lookup), and that full serial is what
// is then passed to InitializeUSBKey. Right before the call the keys are listed again: when
// the first key matching that serial is no longer the key confirmed (in the same slot, with
// the same serial), nothing is sent.
#include <iostream>
#include <string>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/result.h"
#include "tools/commands.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

// The first listed key whose serial begins with a text, as the exports choose it.
struct Match {
    bool found = false;
    std::uint32_t slot = 0;
    std::string serial;
};

// FirstMatch lists the keys into *match; returns the listing's result.
std::uint32_t FirstMatch(const std::string& given, Match* match) {
    *match = Match{};
    return pellox::ForEachListedSlot([&](std::uint32_t slot, const pellox::TokenInfo& info) {
        const std::string_view keySerial = pellox::TokenSerial(info);
        if (!pellox::SerialMatches(keySerial, given)) {
            return false;
        }
        match->found = true;
        match->slot = slot;
        match->serial.assign(keySerial);
        return true;
    });
}

int RunInit(const std::string& given, bool assumeYes) {
    if (given.empty()) {
        std::cout << "No serial number given; nothing was initialised.\n";
        return kExitDeclined;
    }
    Match confirmed;
    const std::uint32_t listed = FirstMatch(given, &confirmed);
    if (listed != 0) {
        std::cout << "Listing the keys: " << ResultLine(listed) << "\nNot initialised.\n";
        return kExitResult;
    }
    if (!confirmed.found) {
        std::cout << "No key present has a serial number beginning with " << ShowOutside(given)
                  << "; nothing was initialised.\nInitializeUSBKey: "
                  << ResultLine(pellox::ERR_KEY_NOT_FOUND) << '\n';
        return kExitResult;
    }
    const std::string shown = ShowOutside(confirmed.serial);
    std::cout << "Key " << shown << " matches " << ShowOutside(given) << ".\n";
    if (assumeYes) {
        // Without a person to read the confirmation, only the whole serial names a key.
        if (confirmed.serial != given) {
            std::cout << "With --yes the key's whole serial number is needed; "
                      << ShowOutside(given) << " is only its beginning. Not initialised.\n";
            return kExitDeclined;
        }
    } else {
        std::cout << "Initialising key " << shown
                  << " erases what it holds. Type yes to go on: " << std::flush;
        std::string answer;
        if (!ReadLine(answer) || answer != "yes") {
            std::cout << "\nNot initialised.\n";
            return kExitDeclined;
        }
    }
    // The export makes its own lookup of the text it is given: it must still find this key.
    Match now;
    const std::uint32_t relisted = FirstMatch(confirmed.serial, &now);
    if (relisted != 0) {
        std::cout << "Listing the keys again: " << ResultLine(relisted) << "\nNot initialised.\n";
        return kExitResult;
    }
    if (!now.found || now.slot != confirmed.slot || now.serial != confirmed.serial) {
        std::cout << "The keys present changed since key " << shown
                  << " was confirmed: the first key matching its serial number is now "
                  << (now.found
                          ? ShowOutside(now.serial) + " (slot " + std::to_string(now.slot) + ")"
                          : std::string("none"))
                  << ". Nothing was sent to any key; run the command again.\n";
        return kExitDeclined;
    }
    const uint32_t result = InitializeUSBKey(confirmed.serial.c_str());
    std::cout << "InitializeUSBKey(" << shown << "): " << ResultLine(result) << '\n';
    if (result == 0) {
        std::cout << "Key " << shown << " was initialised.\n";
        return kExitOk;
    }
    std::cout << (result == pellox::ERR_KEY_NOT_FOUND
                      ? "The key was no longer present; nothing was initialised.\n"
                      : "The token library reported a failure: whether the key was "
                        "initialised is not known.\n");
    return kExitResult;
}

}  // namespace

void RegisterInitCommand(CLI::App& app) {
    CLI::App* init =
        app.add_subcommand("init", "initialise the key whose serial begins with SERIAL");
    static std::string serial;
    static bool assumeYes = false;
    init->add_option("SERIAL", serial, "the key's serial number (or its beginning)")->required();
    init->add_flag("--yes", assumeYes,
                   "do not ask for confirmation (SERIAL must then be the key's whole serial)");
    init->callback([]() {
        const int status = RunInit(serial, assumeYes);
        if (status != kExitOk) {
            throw CLI::RuntimeError(status);
        }
    });
}

}  // namespace keyassist
