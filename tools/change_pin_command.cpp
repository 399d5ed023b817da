// keyassist change-pin SERIAL: looks for the key, asks for the old PIN and for the new one
// twice, without echo, checks the new PIN against the library's policy, then changes it and
// says how it went, telling apart what is known from what is not.
#include <cstring>
#include <iostream>
#include <string>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/bytes.h"
#include "common/result.h"
#include "pin/pin_rules.h"
#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/secret_input.h"

namespace keyassist {

namespace {

// Room for any PIN the policy allows and more: a longer old PIN is refused here.
constexpr std::size_t kPinBufferSize = 256;

// What the tries-left out-parameter starts at: ChangePIN leaves it when the count cannot be
// read back, and a value above 5 is never read as a locked PIN or as a few tries left.
constexpr std::uint32_t kTriesUnread = 0xFFFFFFFFu;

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

// "Tries left: 9." or that the count could not be read back.
std::string TriesText(std::uint32_t retry) {
    if (retry == kTriesUnread) {
        return "The tries left could not be read from the key.";
    }
    return "Tries left: " + std::to_string(retry) + ".";
}

// The outcome of ChangePIN in words; retry is the count the call left in its out-parameter.
void PrintOutcome(std::uint32_t result, std::uint32_t retry, const std::string& serial) {
    using namespace pellox;
    switch (result) {
        case OK:
            std::cout << "The PIN was changed. " << TriesText(retry) << '\n';
            return;
        case RESULT_PIN_LOCKED:
            std::cout << "The PIN is locked: no tries are left. The PIN was not changed.\n";
            return;
        case RESULT_PIN_INCORRECT:
            std::cout << "The old PIN is wrong; the PIN was not changed. " << TriesText(retry)
                      << '\n';
            return;
        case RESULT_PIN_INVALID:
            std::cout << "The key refused the PIN; it was not changed. " << TriesText(retry)
                      << '\n';
            return;
        case RESULT_PIN_POLICY:
            std::cout << "The library refused the new PIN under its policy; nothing was sent "
                         "to the key.\n";
            return;
        case RESULT_TOKEN_UNAVAILABLE:
        case RESULT_TOKEN_INFO_FAILED:
            std::cout << "The token library could not be used (\"keyassist doctor\" tells why); "
                         "nothing was sent to the key.\n";
            return;
        case ERR_KEY_NOT_FOUND:
            std::cout << "No key present has a serial number beginning with " << ShowOutside(serial)
                      << "; nothing was sent to any key.\n";
            return;
        default:
            break;
    }
    if (result >= 1 && result <= 5) {
        std::cout << "Tries left: " << result
                  << ". With five tries or fewer left the library reports only the count, "
                     "not whether the PIN was changed: try the new PIN to find out.\n";
        return;
    }
    std::cout << "The PIN change failed; whether the key's PIN changed is not known. "
              << TriesText(retry) << '\n';
}

int RunChangePin(const std::string& serial) {
    // The key, and the token library, before any PIN is asked for.
    std::uint32_t slot = 0;
    bool found = false;
    const std::uint32_t lookup = pellox::FindKeySlot(serial.c_str(), &slot, &found);
    if (lookup != 0) {
        std::cout << "Listing the keys: " << ResultLine(lookup)
                  << "\nNo PIN was asked for; nothing was sent to any key.\n";
        return kExitResult;
    }
    if (!found) {
        std::cout << "Looking for the key: " << ResultLine(pellox::ERR_KEY_NOT_FOUND)
                  << "\nNo key present has a serial number beginning with " << ShowOutside(serial)
                  << "; no PIN was asked for, nothing was sent to any key.\n";
        return kExitResult;
    }
    PinBuffers pins;
    if (!ReadPin("Old PIN: ", pins.oldPin)) {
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

    std::uint32_t retry = kTriesUnread;
    const std::uint32_t result = ChangePIN(serial.c_str(), pins.oldPin, pins.newPin, &retry);
    std::cout << "ChangePIN: " << ResultLine(result) << '\n';
    PrintOutcome(result, retry, serial);
    return result == 0 ? kExitOk : kExitResult;
}

}  // namespace

void RegisterChangePinCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "change-pin", "change the PIN of the key whose serial begins with SERIAL");
    static std::string serial;
    command->add_option("SERIAL", serial, "the key's serial number (or its beginning)")->required();
    command->callback([]() {
        const int status = RunChangePin(serial);
        if (status != 0) {
            throw CLI::RuntimeError(status);
        }
    });
}

}  // namespace keyassist
