// A host program's use of the DLL: load it at run time, find its exports by name, check its
// export table holds nothing else, and drive it against the simulator DLL beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "PelloxAssistDll.h"
#include "tests/support/sim_client.h"

namespace {

using FnGetKeySN = std::uint32_t (*)(std::uint32_t*, char*);
using FnInitializeUSBKey = std::uint32_t (*)(const char*);
using FnGetCSPName = std::uint32_t (*)(std::uint32_t*, char*);
using FnGetKeyCertSN = std::uint32_t (*)(const char*, std::uint32_t*, char*);
using FnGetKeyStatusInfo = std::uint32_t (*)(const char*, KeyStatus*);
using FnCheckKeyInsert = std::int32_t (*)();

std::set<std::string> ExpectedExports() {
    std::set<std::string> names;
    std::stringstream list(PELLOX_EXPORT_NAMES);
    for (std::string name; std::getline(list, name, ',');) {
        names.insert(name);
    }
    return names;
}

// Reads the names of the loaded module's export directory.
std::set<std::string> ExportTable(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (dir.VirtualAddress == 0) {
        return names;
    }
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        names.insert(reinterpret_cast<const char*>(base + nameRvas[i]));
    }
    // Every function slot in use has a name (lld leaves the slot of ordinal 0 empty).
    const auto* functionRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    DWORD used = 0;
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) {
        used += functionRvas[i] != 0 ? 1 : 0;
    }
    EXPECT_EQ(used, exports->NumberOfNames) << "exports by ordinal only";
    return names;
}

class DllHost : public ::testing::Test {
  protected:
    void SetUp() override {
        dll = LoadLibraryW(L"PelloxAssistDll.dll");
        ASSERT_NE(dll, nullptr) << "PelloxAssistDll.dll beside the program";
    }
    void TearDown() override {
        if (dll != nullptr) {
            FreeLibrary(dll);
        }
    }
    template <typename Fn>
    Fn Export(const char* name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    }
    HMODULE dll = nullptr;
};

TEST_F(DllHost, ExportsExactlyTheListedNames) {
    const std::set<std::string> expected = ExpectedExports();
    ASSERT_FALSE(expected.empty());
    for (const std::string& name : expected) {
        EXPECT_NE(GetProcAddress(dll, name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(ExportTable(dll), expected);
}

TEST_F(DllHost, LoadingTheDllLoadsNoTokenLibrary) {
    EXPECT_EQ(GetModuleHandleW(L"VxPelloxEBankCspV2.dll"), nullptr);
}

TEST_F(DllHost, ListsAndInitialisesTheSimulatorsKeys) {
    auto getKeySN = Export<FnGetKeySN>("GetKeySN");
    auto initializeUSBKey = Export<FnInitializeUSBKey>("InitializeUSBKey");
    ASSERT_NE(getKeySN, nullptr);
    ASSERT_NE(initializeUSBKey, nullptr);

    pellox::test::SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    ASSERT_TRUE(sim.LoadScenario(
        R"({"keys": [{"slot": 2, "serial": "A1", "pin": "135790"},
                     {"slot": 9, "serial": "B22", "pin": "135790"}]})"))
        << sim.LastError();

    char out[16] = {};
    std::uint32_t len = sizeof out;
    ASSERT_EQ(getKeySN(&len, out), 0u);
    EXPECT_EQ(std::string(out, len), "A1|B22");

    sim.ClearCallLog();
    EXPECT_EQ(initializeUSBKey("B2"), 0u);
    EXPECT_NE(sim.CallLog().find("TokenInitialize slot=9"), std::string::npos) << sim.CallLog();
    EXPECT_EQ(initializeUSBKey("C"), 0xE0600006u);
}

// This prefix's registry holds Wine's own providers only (csp_registry_tests register the
// bank's in a prefix of their own).
TEST_F(DllHost, ProviderNotRegisteredLeavesTheBuffer) {
    auto getCSPName = Export<FnGetCSPName>("GetCSPName");
    ASSERT_NE(getCSPName, nullptr);
    std::uint32_t len = 0;
    EXPECT_EQ(getCSPName(&len, nullptr), 0u);
    EXPECT_EQ(len, 31u);
    char out[40];
    std::memset(out, 'x', sizeof out);
    len = sizeof out;
    EXPECT_EQ(getCSPName(&len, out), 0u);
    EXPECT_EQ(len, sizeof out);
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
    EXPECT_EQ(GetModuleHandleW(L"VxPelloxEBankCspV2.dll"), nullptr) << "no token library";
}

TEST_F(DllHost, ReportsTheDemoKeysCertificates) {
    auto getKeyCertSN = Export<FnGetKeyCertSN>("GetKeyCertSN");
    auto getKeyStatusInfo = Export<FnGetKeyStatusInfo>("GetKeyStatusInfo");
    ASSERT_NE(getKeyCertSN, nullptr);
    ASSERT_NE(getKeyStatusInfo, nullptr);

    pellox::test::SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();  // the demo key: an RSA certificate (key type 1), then an SM2 one (type 2)

    const std::string expected = "2026000001|009A2026000002";
    std::uint32_t len = 0;
    ASSERT_EQ(getKeyCertSN("PX2026", &len, nullptr), 0u);
    ASSERT_EQ(len, expected.size());
    std::string out(len + 2, '#');
    std::uint32_t cap = len + 2;
    ASSERT_EQ(getKeyCertSN("PX2026", &cap, &out[0]), 0u);
    EXPECT_EQ(cap, len + 2);
    EXPECT_EQ(out, expected + "##");
    out.assign(len + 2, '#');
    cap = len - 1;
    EXPECT_EQ(getKeyCertSN("PX2026", &cap, &out[0]), 0xFFFFFFFFu);
    EXPECT_EQ(out, std::string(len - 1, '\0') + "###");

    KeyStatus status = {7, 7, 7};
    ASSERT_EQ(getKeyStatusInfo("PX2026", &status), 0u);
    EXPECT_EQ(status.bPinState, 1u);
    EXPECT_EQ(status.bPinTriesLeft, 1u);
    EXPECT_EQ(status.bCertsMatch, 1u);
    EXPECT_EQ(getKeyStatusInfo("PX2026", nullptr), 0xE0600007u);
}

// Wine's own virtual HID devices (vid_845e) are none of the listed model, and its
// CM_Get_Parent fails for them: the real SetupDi path answers -3 and loads no token library.
TEST_F(DllHost, CheckKeyInsertWalksTheRealDeviceTree) {
    auto checkKeyInsert = Export<FnCheckKeyInsert>("CheckKeyInsert");
    ASSERT_NE(checkKeyInsert, nullptr);
    EXPECT_EQ(checkKeyInsert(), -3);
    EXPECT_EQ(checkKeyInsert(), -3);
    EXPECT_EQ(GetModuleHandleW(L"VxPelloxEBankCspV2.dll"), nullptr);
}

}  // namespace
