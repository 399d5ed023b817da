#include "tools/change_pin_rules.h"

#include <gtest/gtest.h>

#include "common/result.h"

namespace keyassist {
namespace {

using pellox::ERR_KEY_NOT_FOUND;
using pellox::RESULT_PIN_INCORRECT;
using pellox::RESULT_PIN_INVALID;
using pellox::RESULT_PIN_LOCKED;
using pellox::RESULT_PIN_POLICY;
using pellox::RESULT_TOKEN_UNAVAILABLE;

TEST(ChangePinRules, GoesOnOnlyWithTheKeyChangePinTakes) {
    struct Case {
        const char* what;
        std::vector<ListedKey> keys;
        const char* text;
        KeyChoice choice;
        std::size_t begun;
        std::uint32_t first;  // the slot of the key ChangePIN would take
    };
    const Case cases[] = {
        {"the whole serial of the only key", {{1, "PXA1"}}, "PXA1", KeyChoice::Go, 1, 1},
        {"the beginning of the only key's serial", {{1, "PXA1"}}, "PXA", KeyChoice::Go, 1, 1},
        {"the beginning of one key among others",
         {{1, "PXB"}, {2, "PXA12"}},
         "PXA",
         KeyChoice::Go,
         1,
         2},
        {"the whole serial of the first of two it begins",
         {{1, "PXA1"}, {2, "PXA12"}},
         "PXA1",
         KeyChoice::Go,
         2,
         1},
        {"the beginning of two keys",
         {{3, "PXA1"}, {1, "PXA2"}},
         "PXA",
         KeyChoice::Ambiguous,
         2,
         3},
        {"the whole serial of a key listed after one it begins",
         {{1, "PXA12"}, {2, "PXA1"}},
         "PXA1",
         KeyChoice::Ambiguous,
         2,
         1},
        {"the whole serial of two keys with the same serial",
         {{1, "PXA1"}, {2, "PXA1"}},
         "PXA1",
         KeyChoice::Ambiguous,
         2,
         1},
        {"longer than the key's serial", {{1, "PXA1"}}, "PXA12", KeyChoice::NotFound, 0, 0},
        {"no key listed", {}, "PXA1", KeyChoice::NotFound, 0, 0},
        {"an empty text names no key", {{1, "PXA1"}}, "", KeyChoice::NotFound, 0, 0},
        {"a key with an empty serial", {{1, ""}}, "P", KeyChoice::NotFound, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ListedKey> begun = KeysBegunBy(c.keys, c.text);
        EXPECT_EQ(begun.size(), c.begun);
        EXPECT_EQ(ChooseKey(begun, c.text), c.choice);
        EXPECT_EQ(begun.empty() ? 0u : begun.front().slot, c.first);
    }
}

TEST(ChangePinRules, TheTriesLeftDecideWhetherAPinIsAskedFor) {
    struct Case {
        std::optional<std::uint32_t> tries;
        TriesGuard guard;
        const char* prompt;
    };
    const Case cases[] = {
        {10, TriesGuard::Go, "Old PIN (10 tries left): "},
        {2, TriesGuard::Go, "Old PIN (2 tries left): "},
        {1, TriesGuard::LastTry, "Old PIN (1 try left): "},
        {0, TriesGuard::Locked, "Old PIN (0 tries left): "},
        {std::nullopt, TriesGuard::Unknown, "Old PIN (tries left not known): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(GuardTries(c.tries), c.guard);
        EXPECT_EQ(OldPinPrompt(c.tries), c.prompt);
    }
}

TEST(ChangePinRules, TheAnswerIsReadWithTheCountLeftAndTheKeysOwnCount) {
    const std::optional<std::uint32_t> unread;
    struct Case {
        const char* what;
        std::uint32_t result;
        std::uint32_t retry;
        std::optional<std::uint32_t> reread;
        Changed changed;
        bool locked;
        const char* says;
        const char* never;  // a text the answer must not hold ("" for none)
    };
    const Case cases[] = {
        {"changed", 0, 10, 10, Changed::Yes, false, "The PIN was changed. Tries left: 10.",
         "confirm"},
        {"changed, the count never written", 0, kTriesUnread, unread, Changed::Yes, false,
         "The PIN was changed. The tries left could not be read from the key.", "4294967295"},
        {"changed, ChangePIN's count read with handle 0 of another key", 0, 7, 10, Changed::Yes,
         false, "Tries left: 10. ChangePIN's own read of the tries gave 7, which the key does not",
         "Tries left: 7"},
        {"changed, the count unreadable but for handle 0", 0, 7, unread, Changed::Yes, false,
         "The PIN was changed. The tries left could not be read from the key.", "Tries left: 7"},
        {"locked, the key agrees", RESULT_PIN_LOCKED, 0, 0, Changed::No, true,
         "The PIN is locked: no tries are left. The PIN was not changed.", ""},
        {"locked by PinChange's own answer", RESULT_PIN_LOCKED, 10, 10, Changed::No, true,
         "The key reports the PIN locked; the PIN was not changed.", ""},
        {"locked by PinChange, the count never written", RESULT_PIN_LOCKED, kTriesUnread, unread,
         Changed::No, true, "The key reports the PIN locked", ""},
        {"a count of 0 written by a failing PinGetInfo", RESULT_PIN_LOCKED, 0, 10, Changed::Unknown,
         false, "but the key now reports 10 tries left: whether the PIN was changed is not known",
         "not changed"},
        {"a count of 0 that cannot be read again", RESULT_PIN_LOCKED, 0, unread, Changed::Unknown,
         false, "the tries left could not be read again from the key: whether the PIN was changed",
         "not changed"},
        {"1 try left", 1, 1, 1, Changed::Unknown, false,
         "Tries left: 1. With five tries or fewer left the library reports only the count", ""},
        {"2 tries left", 2, 2, 2, Changed::Unknown, false, "Tries left: 2. With five", ""},
        {"3 tries left", 3, 3, 3, Changed::Unknown, false, "Tries left: 3. With five", ""},
        {"4 tries left", 4, 4, 4, Changed::Unknown, false, "Tries left: 4. With five", ""},
        {"5 tries left", 5, 5, 5, Changed::Unknown, false, "Tries left: 5. With five", ""},
        {"a count the key does not confirm", 3, 3, 10, Changed::Unknown, false,
         "ChangePIN read 3 tries left, but the key now reports 10 tries left", "Tries left: 3"},
        {"the token library's code 3 with 10 tries left", 3, 10, 10, Changed::Unknown, false,
         "answered the change with code 3, not a count of tries: whether the PIN was changed is "
         "not known. Tries left: 10.",
         "Tries left: 3"},
        {"the token library's code 5, the count never written", 5, kTriesUnread, unread,
         Changed::Unknown, false, "code 5, not a count", "Tries left: 5"},
        {"a wrong old PIN", RESULT_PIN_INCORRECT, 9, 9, Changed::No, false,
         "The old PIN is wrong; the PIN was not changed. Tries left: 9.", ""},
        {"the key refused the new PIN", RESULT_PIN_INVALID, 10, 10, Changed::No, false,
         "The key refused the PIN; it was not changed. Tries left: 10.", ""},
        {"another code of the token library", 0xE0603999u, 10, 10, Changed::Unknown, false,
         "whether the key's PIN changed is not known. Tries left: 10.", ""},
        {"the policy, before the change", RESULT_PIN_POLICY, kTriesUnread, 10, Changed::NothingSent,
         false, "nothing was sent to the key", ""},
        {"the policy's code from the token library, after the change", RESULT_PIN_POLICY, 10, 10,
         Changed::Unknown, false, "not known", "nothing was sent"},
        {"the key gone before the change", ERR_KEY_NOT_FOUND, kTriesUnread, unread,
         Changed::NothingSent, false, "The key was no longer present; nothing was sent", ""},
        {"the token library unusable before the change", RESULT_TOKEN_UNAVAILABLE, kTriesUnread,
         unread, Changed::NothingSent, false, "could not be used", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = ReadOutcome(c.result, c.retry, c.reread);
        EXPECT_EQ(out.changed, c.changed);
        EXPECT_EQ(out.locked, c.locked);
        EXPECT_NE(out.text.find(c.says), std::string::npos) << out.text;
        if (c.never[0] != '\0') {
            EXPECT_EQ(out.text.find(c.never), std::string::npos) << out.text;
        }
    }
}

}  // namespace
}  // namespace keyassist
