// What keyassist change-pin decides, apart from the token library and the terminal: which key
// a serial names, whether the tries left allow asking for a PIN, and what ChangePIN's answer
// tells, read together with the count it left and the tool's own read of the count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keyassist {

// What the tries-left out-parameter starts at: ChangePIN leaves it when the count is not
// written, and a value above 5 is never read as a locked PIN or as a few tries left.
inline constexpr std::uint32_t kTriesUnread = 0xFFFFFFFFu;

struct ListedKey {
    std::uint32_t slot = 0;
    std::string serial;
};

// KeysBegunBy: the listed keys whose serial begins with text, in listing order.
std::vector<ListedKey> KeysBegunBy(const std::vector<ListedKey>& keys, std::string_view text);

// ChangePIN takes the first listed key whose serial begins with the text. The tool goes on
// only when that key's serial is the text (and no other key's is), or when it is the only key
// the text begins.
enum class KeyChoice { Go, NotFound, Ambiguous };
KeyChoice ChooseKey(const std::vector<ListedKey>& begun, std::string_view text);

// Before any PIN is asked for, from the tries left (nullopt: they could not be read): Go, or
// a reason to stop unless --force is given.
enum class TriesGuard { Go, LastTry, Locked, Unknown };
TriesGuard GuardTries(std::optional<std::uint32_t> tries);

// "Old PIN (4 tries left): ", "Old PIN (1 try left): ", "Old PIN (tries left not known): ".
std::string OldPinPrompt(std::optional<std::uint32_t> tries);

enum class Changed {
    Yes,          // the PIN was changed
    No,           // the PIN was not changed
    Unknown,      // whether it was changed is not known
    NothingSent,  // the library stopped before the change was sent
};

struct Outcome {
    Changed changed = Changed::Unknown;
    bool locked = false;  // the key's PIN is locked: the person must turn to the bank
    std::string text;     // what to tell the person, one or more sentences
};

// ReadOutcome: ChangePIN's result and the count it left in its out-parameter (started at
// kTriesUnread), with the tool's own read of the count afterwards (nullopt: that failed). A
// result from 1 to 5 is a count only when it equals the count left; otherwise it is the token
// library's own code. A result that rests on the count (locked from a count of 0, a count from
// 1 to 5) is believed only when the tool's own read gives the same count. The count shown is
// always the tool's own.
Outcome ReadOutcome(std::uint32_t result, std::uint32_t retry, std::optional<std::uint32_t> reread);

}  // namespace keyassist
