// MeetOthers: the start line of a test's threads. Each thread counts itself off waiting (set to
// the number of threads) and spins until every one has come, so they go on at once. A spin,
// not std::latch: mingw's latch can miss a wake-up under Wine and leave a thread waiting.
#pragma once

#include <atomic>
#include <thread>

namespace pellox::test {

inline void MeetOthers(std::atomic<int>& waiting) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) {
        std::this_thread::yield();
    }
}

}  // namespace pellox::test
