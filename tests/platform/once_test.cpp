// RunOnce, the system's one-time initialisation (pthread_once, InitOnceExecuteOnce): 8
// threads started at once, many times over, each with a flag of its own round; the
// initialisation runs exactly once per flag, and no thread comes back before it has finished.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/once.h"
#include "tests/support/meet_others.h"

namespace pellox::platform {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 200;

std::array<OnceFlag, kRounds> g_flags{};
std::array<std::atomic<int>, kRounds> g_runs{};
std::array<std::atomic<bool>, kRounds> g_done{};
std::atomic<int> g_round{0};

void Init() {
    const int round = g_round.load();
    g_runs[round].fetch_add(1);
    // Work the other threads must wait for.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    g_done[round].store(true);
}

TEST(RunOnce, EightThreadsAtOnceRunItOnceAndWaitForIt) {
    for (int round = 0; round < kRounds; ++round) {
        g_round.store(round);
        std::atomic<int> waiting{kThreads};
        std::atomic<int> early{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                test::MeetOthers(waiting);
                RunOnce(&g_flags[round], Init);
                if (!g_done[round].load()) {
                    early.fetch_add(1);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(g_runs[round].load(), 1) << "round " << round;
        ASSERT_EQ(early.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace pellox::platform
