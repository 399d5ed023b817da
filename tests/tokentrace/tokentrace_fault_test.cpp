// A token library that crashes, and one that hangs, inside PinGetInfo: the trace's log ends
// with that call's first line, so it names the call that never came back. The host runs in a
// child process; the hang's child is killed once the call's first line is in the file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "PelloxAssistDll.h"
#include "tests/support/sim_client.h"
#include "tests/tokentrace/trace_calls.h"

namespace pellox::test {
namespace {

constexpr char kFaultModule[] = PELLOX_TRACE_TEST_FAULT_MODULE;
constexpr char kLogDir[] = PELLOX_TRACE_TEST_LOG_DIR;
constexpr char kSerial[] = "PXFAULT01";

struct Fault {
    const char* how;  // VXFAULT_PIN_GET_INFO
    int signal;       // how the host ends
};

void PrintTo(const Fault& c, std::ostream* os) {
    *os << c.how;
}

class TraceFault : public ::testing::TestWithParam<Fault> {};

// Whether the log holds a first line of PinGetInfo.
bool PinGetInfoStarted(const std::string& log) {
    for (const TracedCall& call : Calls(CallLogLines(log))) {
        if (call.operation == "PinGetInfo") {
            return true;
        }
    }
    return false;
}

TEST_P(TraceFault, TheCallThatNeverReturnedIsInTheLog) {
    const Fault& c = GetParam();
    const std::string log = std::string(kLogDir) + "/fault-" + c.how + ".log";
    std::remove(log.c_str());
    SetProcessEnv("PELLOX_TRACE_FILE", log.c_str());
    SetProcessEnv("PELLOX_TRACE_MODULE", kFaultModule);
    SetProcessEnv("VXFAULT_PIN_GET_INFO", c.how);

    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        KeyStatus status{};
        GetKeyStatusInfo(kSerial, &status);
        _exit(0);  // the fault module never lets it get here
    }
    int status = 0;
    if (c.signal == SIGKILL) {
        // Hung: wait for the call's first line, then end the host as a user would.
        while (!PinGetInfoStarted(ReadFile(log))) {
            ASSERT_EQ(waitpid(host, &status, WNOHANG), 0) << "the host ended before the call";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(host, SIGKILL);
    }
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::vector<TracedCall> calls = Calls(CallLogLines(ReadFile(log)));
    ASSERT_FALSE(calls.empty()) << ReadFile(log);
    const TracedCall& last = calls.back();
    EXPECT_EQ(last.operation, "PinGetInfo") << ReadFile(log);
    EXPECT_TRUE(last.second.empty()) << last.second;
    EXPECT_NE(last.first.find(" slotOrHandle=0x1 pinType=1"), std::string::npos) << last.first;
    for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_NE(ResultOf(calls[i].second), "") << calls[i].first;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFault,
                         ::testing::Values(Fault{"crash", SIGILL}, Fault{"hang", SIGKILL}),
                         [](const ::testing::TestParamInfo<Fault>& param) {
                             return std::string(param.param.how);
                         });

}  // namespace
}  // namespace pellox::test
