// The waiting loop of `keyassist wait`, apart from the command so that a test can hand it a
// check of its own and intervals of a few milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace keyassist {

// The longest --timeout accepted, in seconds: a week. Without --timeout the wait has no end.
inline constexpr double kMaxWaitSeconds = 604800;

// WaitForKey calls check (CheckKeyInsert's convention: 0 when a key is plugged in) at once and
// then after every poll interval, until it answers 0 or timeoutSeconds have passed since the
// start; with no timeout, until it answers 0; with a timeout of 0, once. A key found on the
// poll that reaches the timeout still counts. Writes to out what the command prints: the
// waiting line, a dot for every second waited, the outcome. Answers whether a key came.
bool WaitForKey(const std::function<std::int32_t()>& check, std::chrono::milliseconds poll,
                std::optional<double> timeoutSeconds, std::ostream& out, bool ready = false);

// WaitForKey with ready: what it prints says that the key is also listed by the token library
// ("A key is plugged in and listed by the token library."), as ReadyCheck's check tells.

// ReadyCheck: a check for WaitForKey (0: ready) that answers 0 when present answers 0 (the
// HID scan sees a key: CheckKeyInsert) and then listed answers true (the token library lists
// a key: GetKeySN). listed is not asked while no key is plugged in.
std::function<std::int32_t()> ReadyCheck(std::function<std::int32_t()> present,
                                         std::function<bool()> listed);

// KeySNListsAKey: getKeySN (GetKeySN's convention) succeeds and gives a text of at least one
// byte, so at least one key is listed.
bool KeySNListsAKey(std::uint32_t (*getKeySN)(std::uint32_t* pLen, char* pOut));

// ParseTimeout reads a --timeout value: a decimal number of seconds from 0 to kMaxWaitSeconds.
// Answers the empty text and sets seconds, or a message naming the accepted range.
std::string ParseTimeout(const std::string& text, double& seconds);

}  // namespace keyassist
