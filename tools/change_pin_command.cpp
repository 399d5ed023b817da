// keyassist change-pin SERIAL: names the key it will change, reads its tries left (and stops
// before the last one unless --force), asks for the old PIN and for the new one twice,
// without echo, checks the new PIN against the library's policy, makes sure the key is still
// the one named, then changes it and says how it went, telling apart what is known from what
// is not.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/bytes.h"
#include "common/result.h"
#include "pin/pin_rules.h"
#include "token/loader.h"
#include "token/records.h"
#include "tools/change_pin_rules.h"
#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/secret_input.h"

namespace keyassist {

namespace {

// Room for any PIN the policy allows and more: a longer old PIN is refused here.
constexpr std::size_t kPinBufferSize = 256;

// The three PIN buffers of one run, cleared on every way out.
struct PinBuffers {
    char oldPin[kPinBufferSize] = {};
    char newPin[kPinBufferSize] = {};
    char repeat[kPinBufferSize] = {};
    PinBuffers() = default;
    PinBuffers(const PinBuffers&) = delete;
    PinBuffers& operator=(const PinBuffers&) = delete;
    ~PinBuffers() {
        pellox::SecureFill(oldPin, 0, sizeof oldPin);
        pellox::SecureFill(newPin, 0, sizeof newPin);
        pellox::SecureFill(repeat, 0, sizeof repeat);
    }
};

// Reads one PIN; false (with the reason printed) when none could be read.
bool ReadPin(const char* prompt, char* buf) {
    // What was said of the key shows before the prompt does.
    std::cout << std::flush;
    std::uint32_t error = 0;
    switch (ReadSecret(prompt, buf, kPinBufferSize, &error)) {
        case SecretRead::Ok:
            if (buf[0] == '\0') {
                std::cout << "No PIN given.\n";
                return false;
            }
            return true;
        case SecretRead::End:
            std::cout << "No PIN given: the input ended.\n";
            return false;
        case SecretRead::HoldsZero:
            std::cout << "The PIN holds a zero byte (NUL), which a PIN cannot hold; nothing was "
                         "sent to the key.\n";
            return false;
        case SecretRead::TooLong:
            std::cout << "The PIN is longer than " << kPinBufferSize - 1
                      << " characters; nothing was sent to the key.\n";
            return false;
        case SecretRead::Error:
            std::cout << "The PIN could not be read from standard input ("
                      << ShowOutside(InputErrorText(error)) << "). Nothing was sent to the key.\n";
            return false;
    }
    return false;
}

// The tries left of the key's PIN, read as ChangePIN reads them (through the token
// application) but with every step checked; nullopt, with the step and its code in *pWhy, when
// a step fails or the count is not written.
std::optional<std::uint32_t> ReadTriesLeft(std::uint32_t slot, std::string* pWhy) {
    using namespace pellox;
    auto applicationOpen = TokenOp<FnApplicationOpen>(SLOT_APPLICATION_OPEN);
    auto pinGetInfo = TokenOp<FnPinGetInfo>(SLOT_PIN_GET_INFO);
    auto applicationClose = TokenOp<FnApplicationClose>(SLOT_APPLICATION_CLOSE);
    if (applicationOpen == nullptr || pinGetInfo == nullptr || applicationClose == nullptr) {
        *pWhy = ResultLine(RESULT_TOKEN_UNAVAILABLE);
        return std::nullopt;
    }
    std::uint32_t handle = 0;
    const std::uint32_t opened = applicationOpen(slot, kTokenApplicationName, &handle);
    if (opened != 0) {
        *pWhy = "ApplicationOpen: " + ResultLine(opened);
        return std::nullopt;
    }
    std::uint32_t maxTries = 0;
    std::uint32_t tries = kTriesUnread;
    std::uint32_t pinFlag = 0;
    const std::uint32_t read = pinGetInfo(handle, kPinTypeUser, &maxTries, &tries, &pinFlag);
    applicationClose(handle);
    if (read != 0) {
        *pWhy = "PinGetInfo: " + ResultLine(read);
        return std::nullopt;
    }
    if (tries == kTriesUnread) {
        *pWhy = "PinGetInfo succeeded without writing the count";
        return std::nullopt;
    }
    return tries;
}

// Every listed key, in listing order.
std::uint32_t ListKeys(std::vector<ListedKey>* keys) {
    keys->clear();
    return pellox::ForEachListedSlot([&](std::uint32_t slot, const pellox::TokenInfo& info) {
        keys->push_back({slot, std::string(pellox::TokenSerial(info))});
        return false;
    });
}

std::string KeyName(const ListedKey& key) {
    return ShowOutside(key.serial) + " (slot " + std::to_string(key.slot) + ")";
}

// Refuses a text that names more than one key, saying which one ChangePIN would take.
void TellAmbiguous(const std::vector<ListedKey>& begun, const std::string& given) {
    std::cout << ShowOutside(given) << " begins the serial numbers of " << begun.size()
              << " keys present:\n";
    for (const ListedKey& key : begun) {
        std::cout << "  " << KeyName(key) << '\n';
    }
    std::cout << "ChangePIN would change the first of them, key " << KeyName(begun.front())
              << ".\n";
    for (std::size_t i = 1; i < begun.size(); ++i) {
        const ListedKey& key = begun[i];
        if (key.serial == given) {
            std::cout << "Key " << KeyName(key) << " cannot be named apart from key "
                      << KeyName(begun.front())
                      << ", listed before it: unplug that key to change this one.\n";
        }
    }
    std::cout << "Give the whole serial number of the key to change. No PIN was asked for; "
                 "nothing was sent to any key.\n";
}

void TellLocked(const ListedKey& key) {
    std::cout << "To have the PIN unlocked, contact the bank and quote the key's serial number, "
              << ShowOutside(key.serial) << ".\n";
}

// Whether the tries left allow asking for the old PIN; false with the reason told.
bool TriesAllowAsking(const ListedKey& key, std::optional<std::uint32_t> tries,
                      const std::string& why, bool force, int* pStatus) {
    const TriesGuard guard = GuardTries(tries);
    if (guard == TriesGuard::Go) {
        return true;
    }
    switch (guard) {
        case TriesGuard::LastTry:
            std::cout << "Key " << ShowOutside(key.serial)
                      << " has 1 try left: a wrong old PIN now locks its PIN.";
            *pStatus = kExitDeclined;
            break;
        case TriesGuard::Locked:
            std::cout << "The PIN of key " << ShowOutside(key.serial)
                      << " is locked: no tries are left.";
            *pStatus = kExitDeclined;
            break;
        default:
            std::cout << "The tries left could not be read from key " << ShowOutside(key.serial)
                      << " (" << why << "), so whether this is its last try is not known.";
            *pStatus = kExitResult;
            break;
    }
    if (force) {
        std::cout << " Going on, as --force was given.\n";
        return true;
    }
    std::cout << " No PIN was asked for; nothing was sent to the key. To go on anyway, run "
                 "the command again with --force.\n";
    if (guard == TriesGuard::Locked) {
        TellLocked(key);
    }
    return false;
}

int RunChangePin(const std::string& serial, bool force) {
    // The key, and the token library, before any PIN is asked for.
    std::vector<ListedKey> keys;
    const std::uint32_t listed = ListKeys(&keys);
    if (listed != 0) {
        std::cout << "Listing the keys: " << ResultLine(listed)
                  << "\nNo PIN was asked for; nothing was sent to any key.\n";
        return kExitResult;
    }
    const std::vector<ListedKey> begun = KeysBegunBy(keys, serial);
    switch (ChooseKey(begun, serial)) {
        case KeyChoice::NotFound:
            std::cout << "Looking for the key: " << ResultLine(pellox::ERR_KEY_NOT_FOUND)
                      << "\nNo key present has a serial number beginning with "
                      << ShowOutside(serial)
                      << "; no PIN was asked for, nothing was sent to any key.\n";
            return kExitResult;
        case KeyChoice::Ambiguous:
            TellAmbiguous(begun, serial);
            return kExitDeclined;
        case KeyChoice::Go:
            break;
    }
    const ListedKey key = begun.front();
    std::cout << "Changing the PIN of key " << KeyName(key) << ".\n";
    std::string why;
    const std::optional<std::uint32_t> tries = ReadTriesLeft(key.slot, &why);
    int refused = kExitOk;
    if (!TriesAllowAsking(key, tries, why, force, &refused)) {
        return refused;
    }

    PinBuffers pins;
    if (!ReadPin(OldPinPrompt(tries).c_str(), pins.oldPin)) {
        return kExitDeclined;
    }
    if (!ReadPin("New PIN: ", pins.newPin)) {
        return kExitDeclined;
    }
    const pellox::PinPolicyBreak broken = pellox::CheckNewPinPolicy(pins.newPin);
    if (broken != pellox::PinPolicyBreak::None) {
        std::cout << "The new PIN " << pellox::PinPolicyBreakText(broken)
                  << ". Nothing was sent to the key.\n"
                  << "A PIN has 6 to 16 characters from 0-9, a-z and A-Z, with no six "
                     "characters counting up or down, no six equal characters and no three "
                     "pairs counting up or down.\n";
        return kExitDeclined;
    }
    if (!ReadPin("New PIN again: ", pins.repeat)) {
        return kExitDeclined;
    }
    if (std::strcmp(pins.newPin, pins.repeat) != 0) {
        std::cout << "The two new PINs differ. Nothing was sent to the key.\n";
        return kExitDeclined;
    }

    // ChangePIN makes its own lookup of the serial it is given: it must still find this key.
    const std::uint32_t relisted = ListKeys(&keys);
    if (relisted != 0) {
        std::cout << "Listing the keys again: " << ResultLine(relisted)
                  << "\nNothing was sent to any key.\n";
        return kExitResult;
    }
    const std::vector<ListedKey> now = KeysBegunBy(keys, key.serial);
    if (ChooseKey(now, key.serial) != KeyChoice::Go || now.front().slot != key.slot ||
        now.front().serial != key.serial) {
        std::cout << "The keys present changed since key " << KeyName(key)
                  << " was named: the first key matching its serial number is now "
                  << (now.empty() ? std::string("none") : KeyName(now.front()))
                  << ". Nothing was sent to any key; run the command again.\n";
        return kExitDeclined;
    }

    std::uint32_t retry = kTriesUnread;
    const std::uint32_t result = ChangePIN(key.serial.c_str(), pins.oldPin, pins.newPin, &retry);
    std::cout << "ChangePIN: " << ResultLine(result) << '\n';
    // ChangePIN looks at none of the results of its count's read: the tool reads it again.
    const std::optional<std::uint32_t> reread = ReadTriesLeft(key.slot, &why);
    const Outcome outcome = ReadOutcome(result, retry, reread);
    std::cout << outcome.text << '\n';
    if (outcome.locked) {
        TellLocked(key);
    }
    return outcome.changed == Changed::Yes ? kExitOk : kExitResult;
}

}  // namespace

void RegisterChangePinCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "change-pin", "change the PIN of the key whose serial begins with SERIAL");
    static std::string serial;
    static bool force = false;
    command->add_option("SERIAL", serial, "the key's serial number (or its beginning)")->required();
    command->add_flag("--force", force,
                      "ask for the PIN even when the key has one try left (a wrong old PIN then "
                      "locks it), none, or tries that cannot be read");
    command->callback([]() {
        const int status = RunChangePin(serial, force);
        if (status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}

}  // namespace keyassist
