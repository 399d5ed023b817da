// The waiting loop of `keyassist wait`, apart from the command so that a test can hand it a
// check of its own and intervals of a few milliseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>

namespace keyassist {

// WaitForKey calls check (CheckKeyInsert's convention: 0 when a key is plugged in) at once and
// then after every poll interval, until it answers 0 or timeoutSeconds (0: no end) have passed
// since the start. A key found on the poll that reaches the timeout still counts. Writes to
// out what the command prints: the waiting line, a dot for every second waited, the outcome.
// Answers whether a key came.
bool WaitForKey(const std::function<std::int32_t()>& check, std::chrono::milliseconds poll,
                double timeoutSeconds, std::ostream& out);

}  // namespace keyassist
