// ChangePIN: a PIN change guarded by the new-PIN policy, with the outcome and the tries left
// folded into one result code.
//
// The PINs are the caller's: they are read in place, never copied, and never written into
// any diagnostic.
#include <cstring>

#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "pin/pin_rules.h"

using namespace pellox;

namespace {

// The most tries left at which the count itself is the result.
constexpr std::uint32_t kFewTriesLeft = 5;

// Folds the tries left after the attempt (t) and PinChange's result (r) into the result.
Result ChangeOutcome(std::uint32_t t, Result r) {
    if (t == 0) {
        return RESULT_PIN_LOCKED;
    }
    if (t <= kFewTriesLeft) {
        return t;
    }
    switch (r) {
        case TOKEN_PIN_LOCKED:
            return RESULT_PIN_LOCKED;
        case TOKEN_PIN_INVALID:
            return RESULT_PIN_INVALID;
        case TOKEN_PIN_INCORRECT:
            return RESULT_PIN_INCORRECT;
        default:
            return r;
    }
}

}  // namespace

extern "C" PELLOX_API uint32_t ChangePIN(const char* serial, const char* oldPin, const char* newPin,
                                         uint32_t* pRetry) {
    if (serial == nullptr || oldPin == nullptr || newPin == nullptr || pRetry == nullptr ||
        serial[0] == '\0' || oldPin[0] == '\0' || newPin[0] == '\0') {
        return ERR_INVALID_ARG;
    }
    const std::size_t oldLen = std::strlen(oldPin);
    const std::size_t newLen = std::strlen(newPin);
    if (oldLen > UINT32_MAX) {
        return ERR_INVALID_ARG;  // its length could not be told to the token library
    }

    // The lookup comes before the policy: without a usable token library its code wins.
    // A wrong old PIN uses up a key's tries: only a key that the serial names gets one.
    std::uint32_t slot = 0;
    const Result lookup = FindNamedKeySlot(serial, &slot);
    if (lookup != OK) {
        return lookup;
    }

    // Neither PIN leaves the library unless the new one meets the policy.
    if (CheckNewPinPolicy(newPin) != PinPolicyBreak::None) {
        return RESULT_PIN_POLICY;
    }

    // All four operations must be there before the PIN is sent: a change whose outcome
    // cannot be read back is not started.
    auto pinChange = TokenOp<FnPinChange>(SLOT_PIN_CHANGE);
    auto applicationOpen = TokenOp<FnApplicationOpen>(SLOT_APPLICATION_OPEN);
    auto pinGetInfo = TokenOp<FnPinGetInfo>(SLOT_PIN_GET_INFO);
    auto applicationClose = TokenOp<FnApplicationClose>(SLOT_APPLICATION_CLOSE);
    if (pinChange == nullptr || applicationOpen == nullptr || pinGetInfo == nullptr ||
        applicationClose == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }

    const Result changed = pinChange(slot, kPinTypeUser, oldPin, static_cast<std::uint32_t>(oldLen),
                                     newPin, static_cast<std::uint32_t>(newLen));

    // The tries left are read whatever the change gave; none of these results is looked at.
    // The handle starts at 0, so after a failed open the read and the close get handle 0.
    std::uint32_t handle = 0;
    std::uint32_t pinFlag = 0;
    applicationOpen(slot, kTokenApplicationName, &handle);
    pinGetInfo(handle, kPinTypeUser, nullptr, pRetry, &pinFlag);
    applicationClose(handle);

    return ChangeOutcome(*pRetry, changed);
}
