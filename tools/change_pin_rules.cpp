/*
 * Turns the numbers around a PIN change into decisions and sentences, without calling the token
 * library or the terminal itself. KeysBegunBy narrows the listed keys, and ChooseKey judges that
 * narrowed list, whose order must still be the listing's. GuardTries and OldPinPrompt work from
 * the tries read before the change. ReadOutcome then weighs ChangePIN's result against two counts,
 * the one ChangePIN left and the tool's later read, and hands the special cases to NothingSent,
 * Locked and FewTries. Nothing is kept between calls.
 */
#include "tools/change_pin_rules.h"

#include "common/result.h"

namespace keyassist {

namespace {

// The most tries left at which ChangePIN answers with the count itself.
constexpr std::uint32_t kFewTriesLeft = 5;

std::string TriesText(std::optional<std::uint32_t> tries) {
    if (!tries) {
        return "The tries left could not be read from the key.";
    }
    return "Tries left: " + std::to_string(*tries) + ".";
}

// " ChangePIN's own read of the tries gave N, which the key does not confirm." when ChangePIN
// wrote a count that the tool's read does not give again.
std::string Unconfirmed(std::uint32_t retry, std::optional<std::uint32_t> reread) {
    // A failed reread also counts as not confirmed: retry 4 with no reread gives the sentence,
    // while retry 4 with reread 4 gives none.
    if (retry == kTriesUnread || (reread && *reread == retry)) {
        return "";
    }
    return " ChangePIN's own read of the tries gave " + std::to_string(retry) +
           ", which the key does not confirm.";
}

// What the key reports now, after a count ChangePIN read that is not confirmed.
std::string KeyNow(std::optional<std::uint32_t> reread) {
    return reread ? "the key now reports " + std::to_string(*reread) + " tries left"
                  : "the tries left could not be read again from the key";
}

// The codes ChangePIN gives before anything reaches the key; with the count untouched they
// are the library's own.
bool BeforeTheChange(std::uint32_t result) {
    using namespace pellox;
    return result == RESULT_PIN_POLICY || result == RESULT_TOKEN_UNAVAILABLE ||
           result == RESULT_TOKEN_INFO_FAILED || result == ERR_KEY_NOT_FOUND ||
           result == ERR_INVALID_ARG;
}

// Call it only once BeforeTheChange has accepted the result, since every text here says that
// nothing was sent.
Outcome NothingSent(std::uint32_t result) {
    using namespace pellox;
    Outcome out{Changed::NothingSent, false, ""};
    switch (result) {
        case RESULT_PIN_POLICY:
            out.text =
                "The library refused the new PIN under its policy; nothing was sent to the key.";
            break;
        case ERR_KEY_NOT_FOUND:
            out.text = "The key was no longer present; nothing was sent to any key.";
            break;
        case ERR_INVALID_ARG:
            out.text = "The library refused the arguments; nothing was sent to the key.";
            break;
        // Reached by RESULT_TOKEN_UNAVAILABLE and RESULT_TOKEN_INFO_FAILED; a code added to
        // BeforeTheChange gets this text too unless it has its own case.
        default:
            out.text =
                "The token library could not be used (\"keyassist doctor\" tells why); "
                "nothing was sent to the key.";
            break;
    }
    return out;
}

Outcome Locked(std::uint32_t retry, std::optional<std::uint32_t> reread) {
    // An untouched kTriesUnread passes this test too, so a lock reported without any count is
    // believed whatever the reread says.
    if (retry != 0) {
        // The count was not 0, so the lock is PinChange's own answer.
        return {Changed::No, true, "The key reports the PIN locked; the PIN was not changed."};
    }
    if (reread && *reread == 0) {
        return {Changed::No, true,
                "The PIN is locked: no tries are left. The PIN was not changed."};
    }
    return {Changed::Unknown, false,
            "ChangePIN read the tries left as 0 (a locked PIN), but " + KeyNow(reread) +
                ": whether the PIN was changed is not known. Try the new PIN to find out."};
}

Outcome FewTries(std::uint32_t result, std::optional<std::uint32_t> reread) {
    if (reread && *reread == result) {
        return {Changed::Unknown, false,
                "Tries left: " + std::to_string(result) +
                    ". With five tries or fewer left the library reports only the count, not "
                    "whether the PIN was changed: try the new PIN to find out."};
    }
    return {Changed::Unknown, false,
            "ChangePIN read " + std::to_string(result) + " tries left, but " + KeyNow(reread) +
                ": whether the PIN was changed is not known. Try the new PIN to find out."};
}

}  // namespace

std::vector<ListedKey> KeysBegunBy(const std::vector<ListedKey>& keys, std::string_view text) {
    std::vector<ListedKey> begun;
    for (const ListedKey& key : keys) {
        // An empty text would begin every serial, so it is made to match none. substr stops at the
        // serial's end: "12" finds "1234", but "12345" does not.
        if (!text.empty() && std::string_view(key.serial).substr(0, text.size()) == text) {
            begun.push_back(key);
        }
    }
    return begun;
}

KeyChoice ChooseKey(const std::vector<ListedKey>& begun, std::string_view text) {
    if (begun.empty()) {
        return KeyChoice::NotFound;
    }
    // A single match is enough even when the text is only part of its serial.
    if (begun.size() == 1) {
        return KeyChoice::Go;
    }
    // The whole serial names the first key only when no other key has that same serial.
    std::size_t whole = 0;
    for (const ListedKey& key : begun) {
        whole += key.serial == text ? 1 : 0;
    }
    // With text "12", the list "12", "123" gives Go, but "123", "12" is Ambiguous because
    // ChangePIN would take "123". Two keys with serial "12" make whole 2, also Ambiguous.
    return begun.front().serial == text && whole == 1 ? KeyChoice::Go : KeyChoice::Ambiguous;
}

TriesGuard GuardTries(std::optional<std::uint32_t> tries) {
    if (!tries) {
        return TriesGuard::Unknown;
    }
    if (*tries == 0) {
        return TriesGuard::Locked;
    }
    return *tries == 1 ? TriesGuard::LastTry : TriesGuard::Go;
}

std::string OldPinPrompt(std::optional<std::uint32_t> tries) {
    if (!tries) {
        return "Old PIN (tries left not known): ";
    }
    return "Old PIN (" + std::to_string(*tries) + (*tries == 1 ? " try" : " tries") + " left): ";
}

Outcome ReadOutcome(std::uint32_t result, std::uint32_t retry,
                    std::optional<std::uint32_t> reread) {
    using namespace pellox;
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "text" + a temporary.
    std::string tries = " ";
    tries += TriesText(reread);
    tries += Unconfirmed(retry, reread);
    // The untouched count is needed as well as the code: ERR_INVALID_ARG with retry 3 falls
    // through to the default below and is reported as Unknown.
    if (retry == kTriesUnread && BeforeTheChange(result)) {
        return NothingSent(result);
    }
    if (result == RESULT_PIN_LOCKED) {
        return Locked(retry, reread);
    }
    if (result >= 1 && result <= kFewTriesLeft) {
        // Result 3 with retry 3 is a count; result 3 with retry 4, or with kTriesUnread, is
        // reported as a code.
        if (result == retry) {
            return FewTries(result, reread);
        }
        return {Changed::Unknown, false,
                "The token library answered the change with code " + std::to_string(result) +
                    ", not a count of tries: whether the PIN was changed is not known." + tries};
    }
    switch (result) {
        case OK:
            return {Changed::Yes, false, "The PIN was changed." + tries};
        case RESULT_PIN_INCORRECT:
            return {Changed::No, false, "The old PIN is wrong; the PIN was not changed." + tries};
        case RESULT_PIN_INVALID:
            return {Changed::No, false, "The key refused the PIN; it was not changed." + tries};
        // A code not named above proves nothing about the key, so the answer stays Unknown rather
        // than No.
        default:
            return {Changed::Unknown, false,
                    "The PIN change failed; whether the key's PIN changed is not known." + tries};
    }
}

}  // namespace keyassist
