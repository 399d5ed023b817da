// A token library that calls the library's exports while the loader is loading it, from
// inside its "SlotGetFunctionList", its LibInitialize or both (tests/modules/reentry.cpp),
// through the shared library a host loads. Each inner call keeps its argument checks, and its
// load step answers -11 at once without touching the loader's state: the module is loaded
// once, never unloaded, and the outer load completes as without the calls.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "PelloxAssistDll.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// What every export called from inside the load answers: the argument checks' code for bad
// arguments, -11 for good ones, with nothing written either way.
const char kInnerAnswers[] =
    "GetKeySN(null)=E0600007 GetKeySN=FFFFFFF5 "
    "InitializeUSBKey(\"\")=E0600007 InitializeUSBKey=FFFFFFF5 "
    "ChangePIN(\"\")=E0600007 ChangePIN=FFFFFFF5 "
    "GetKeyCertSN(null)=E0600007 GetKeyCertSN=FFFFFFF5 "
    "GetKeyStatusInfo(null)=E0600007 GetKeyStatusInfo=FFFFFFF5";

struct ReentryCase {
    const char* where;  // VXSIM_REENTER
    const char* fromEntry;
    const char* fromInit;
};

void PrintTo(const ReentryCase& c, std::ostream* os) {
    *os << c.where;
}

class LoaderReentry : public ::testing::TestWithParam<ReentryCase> {};

TEST_P(LoaderReentry, InnerCallsAnswerAtOnceAndTheOuterLoadCompletes) {
    const ReentryCase& c = GetParam();
    SetProcessEnv("VXSIM_REENTER", c.where);
    char out[32] = {};
    std::uint32_t len = sizeof out;
    EXPECT_EQ(GetKeySN(&len, out), 0u);
    EXPECT_EQ(std::string(out, len), "PXREENTRY1");
    EXPECT_EQ(GetProcessEnv("VXSIM_REENTRY_ENTRY"), c.fromEntry);
    EXPECT_EQ(GetProcessEnv("VXSIM_REENTRY_INIT"), c.fromInit);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), 0u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_ENTRY_CALLS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_INIT_CALLS"), 1u);

    // Ready: a later call neither loads again nor re-enters.
    SetProcessEnv("VXSIM_REENTRY_ENTRY", nullptr);
    SetProcessEnv("VXSIM_REENTRY_INIT", nullptr);
    len = sizeof out;
    EXPECT_EQ(GetKeySN(&len, out), 0u);
    EXPECT_EQ(GetProcessEnv("VXSIM_REENTRY_ENTRY"), "");
    EXPECT_EQ(GetProcessEnv("VXSIM_REENTRY_INIT"), "");
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), 1u);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_ENTRY_CALLS"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Places, LoaderReentry,
                         ::testing::Values(ReentryCase{"entry", kInnerAnswers, ""},
                                           ReentryCase{"init", "", kInnerAnswers},
                                           ReentryCase{"both", kInnerAnswers, kInnerAnswers}),
                         [](const auto& p) { return std::string(p.param.where); });

}  // namespace
}  // namespace pellox::test
