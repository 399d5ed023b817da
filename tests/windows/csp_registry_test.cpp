// GetCSPName against the system's real provider registry: each case registers its providers
// with reg.exe (a key under HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider with its
// Type value, in the 64-bit view), loads PelloxAssistDll.dll as a host would, calls the
// export, and removes what it added. Wine lists providers by name, so a longer name beside
// the exact one would never be reached: each registry of a case stands alone.
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using FnGetCSPName = std::uint32_t (*)(std::uint32_t*, char*);

constexpr wchar_t kProviderKey[] = L"HKLM\\SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr char kBankName[] = "Tarnwivel eBank CSP for Pellox";
const std::wstring kBank = L"Tarnwivel eBank CSP for Pellox";
const std::wstring kNearMiss = L"Tarnwivel eBank CSP for Kestrel Bank";
const std::wstring kLonger = L"Tarnwivel eBank CSP for Pellox (Test)";
const std::wstring kBefore = L"AAA Pellox Test Provider";
const std::wstring kAfter = L"zzz Pellox Test Provider";
// Listed first, and unreadable: its key has no Type value.
const std::wstring kUntyped = L"AAA Pellox Test Provider without Type";
// Every name a case may add, removed before each case in case an earlier run was cut short.
const std::wstring kAllNames[] = {kBank, kNearMiss, kLonger, kBefore, kAfter, kUntyped};
constexpr unsigned char kUntouched = 0xA5;
constexpr std::uint32_t kMinus1 = 0xFFFFFFFFu;

std::string Narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

// Runs reg.exe with args in this program's prefix and answers its exit code (or -1).
DWORD RunReg(const std::wstring& args) {
    std::wstring command = L"reg.exe " + args;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    PROCESS_INFORMATION process{};
    DWORD code = static_cast<DWORD>(-1);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
    }
    if (nul != INVALID_HANDLE_VALUE) {
        CloseHandle(nul);
    }
    return code;
}

DWORD AddProvider(const std::wstring& name, bool withType = true) {
    return RunReg(L"add \"" + std::wstring(kProviderKey) + name + L"\"" +
                  (withType ? L" /v Type /t REG_DWORD /d 1" : L"") + L" /f /reg:64");
}

DWORD RemoveProvider(const std::wstring& name) {
    return RunReg(L"delete \"" + std::wstring(kProviderKey) + name + L"\" /f /reg:64");
}

// The names the system lists now, read with the same calls the library makes; *pError
// receives the last error of the call that ended the listing.
std::vector<std::wstring> ListedProviders(DWORD* pError = nullptr) {
    std::vector<std::wstring> names;
    for (DWORD index = 0; index < 1000; ++index) {
        DWORD type = 0;
        DWORD size = 0;
        if (!CryptEnumProvidersW(index, nullptr, 0, &type, nullptr, &size)) {
            if (pError != nullptr) {
                *pError = GetLastError();
            }
            break;
        }
        std::wstring name(size / sizeof(wchar_t), L'\0');
        if (!CryptEnumProvidersW(index, nullptr, 0, &type, name.data(), &size)) {
            break;
        }
        name.resize(std::wcslen(name.c_str()));
        names.push_back(name);
    }
    return names;
}

struct RegistryCase {
    const char* what;
    std::vector<std::wstring> providers;  // added for this case only
    std::uint32_t capacity;
    std::uint32_t expected;
    bool written;  // the 31 bytes of the name, the rest of the buffer untouched
};

void PrintTo(const RegistryCase& c, std::ostream* os) {
    *os << c.what;
}

const RegistryCase kCases[] = {
    {"nothing registered", {}, 31, 0, false},
    {"nothing registered, capacity 30", {}, 30, 0, false},
    {"the bank's provider, capacity 31", {kBank}, 31, 0, true},
    {"the bank's provider, capacity 64", {kBank}, 64, 0, true},
    {"the bank's provider, capacity 30", {kBank}, 30, kMinus1, false},
    {"the bank's provider, capacity 0", {kBank}, 0, kMinus1, false},
    {"a near miss", {kNearMiss}, 31, 0, false},
    {"a near miss, capacity 30", {kNearMiss}, 30, 0, false},
    {"a longer name", {kLonger}, 31, 0, true},
    {"a longer name, capacity 30", {kLonger}, 30, kMinus1, false},
    {"the bank's provider between names before and after it",
     {kBefore, kBank, kAfter},
     31,
     0,
     true},
    {"a near miss listed before the bank's provider", {kNearMiss, kBank}, 31, 0, true},
    {"names before and after, no bank's provider", {kBefore, kNearMiss, kAfter}, 31, 0, false},
};

class RegistryFixture : public testing::Test {
  protected:
    void SetUp() override {
        for (const std::wstring& name : kAllNames) {
            RemoveProvider(name);
        }
        dll = LoadLibraryW(L"PelloxAssistDll.dll");
        ASSERT_NE(dll, nullptr) << "PelloxAssistDll.dll beside the program";
        getCSPName = reinterpret_cast<FnGetCSPName>(
            reinterpret_cast<void*>(GetProcAddress(dll, "GetCSPName")));
        ASSERT_NE(getCSPName, nullptr);
    }
    void TearDown() override {
        for (const std::wstring& name : added) {
            EXPECT_EQ(RemoveProvider(name), 0u) << Narrow(name);
        }
        const std::vector<std::wstring> left = ListedProviders();
        for (const std::wstring& name : added) {
            EXPECT_EQ(std::count(left.begin(), left.end(), name), 0) << "left: " << Narrow(name);
        }
        if (dll != nullptr) {
            FreeLibrary(dll);
        }
    }
    void Register(const std::wstring& name, bool withType = true) {
        ASSERT_EQ(AddProvider(name, withType), 0u) << Narrow(name);
        added.push_back(name);
    }

    HMODULE dll = nullptr;
    FnGetCSPName getCSPName = nullptr;
    std::vector<std::wstring> added;
};

class RegistryTest : public RegistryFixture, public testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryTest, ResultAndCallersBuffer) {
    const RegistryCase& c = GetParam();
    SCOPED_TRACE(c.what);
    for (const std::wstring& name : c.providers) {
        ASSERT_NO_FATAL_FAILURE(Register(name));
    }
    // The system lists what was added, so a "not found" below is the library's own answer.
    const std::vector<std::wstring> listed = ListedProviders();
    for (const std::wstring& name : c.providers) {
        ASSERT_EQ(std::count(listed.begin(), listed.end(), name), 1) << Narrow(name);
    }
    ASSERT_EQ(std::count(listed.begin(), listed.end(), kBank),
              std::count(c.providers.begin(), c.providers.end(), kBank));

    const std::size_t bytes = std::max<std::size_t>(c.capacity, 1);
    std::unique_ptr<char[]> out(new char[bytes]);
    std::memset(out.get(), kUntouched, bytes);
    std::uint32_t len = c.capacity;
    EXPECT_EQ(getCSPName(&len, out.get()), c.expected);
    EXPECT_EQ(len, c.capacity);
    std::string want(bytes, static_cast<char>(kUntouched));
    if (c.written) {
        want.replace(0, sizeof kBankName, std::string(kBankName, sizeof kBankName));
    }
    EXPECT_EQ(std::string(out.get(), bytes), want);
}

INSTANTIATE_TEST_SUITE_P(Table, RegistryTest, testing::ValuesIn(kCases));

// A provider the system cannot read ends the search, before the bank's provider behind it,
// with the system's code for it, or with -1 when the system gives none (as Wine does for a
// provider without a Type value); never with "not registered", and never with a code left
// behind by an earlier call.
TEST_F(RegistryFixture, UnreadableProviderEndsTheSearch) {
    ASSERT_NO_FATAL_FAILURE(Register(kBank));
    ASSERT_NO_FATAL_FAILURE(Register(kUntyped, false));
    DWORD error = 0;
    SetLastError(ERROR_SUCCESS);
    const std::vector<std::wstring> listed = ListedProviders(&error);
    ASSERT_TRUE(listed.empty()) << "the unreadable provider is listed first";
    ASSERT_NE(error, static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    const std::uint32_t expected = error != 0 ? error : kMinus1;
    for (std::uint32_t cap : {31u, 30u}) {
        SCOPED_TRACE(cap);
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        char out[31];
        std::memset(out, kUntouched, sizeof out);
        std::uint32_t len = cap;
        EXPECT_EQ(getCSPName(&len, out), expected);
        EXPECT_EQ(len, cap);
        EXPECT_EQ(std::string(out, sizeof out),
                  std::string(sizeof out, static_cast<char>(kUntouched)));
    }
}

TEST(RegistrySizeQuery, ThirtyOneWithoutReadingTheRegistry) {
    HMODULE dll = LoadLibraryW(L"PelloxAssistDll.dll");
    ASSERT_NE(dll, nullptr);
    auto getCSPName =
        reinterpret_cast<FnGetCSPName>(reinterpret_cast<void*>(GetProcAddress(dll, "GetCSPName")));
    ASSERT_NE(getCSPName, nullptr);
    std::uint32_t len = 0;
    EXPECT_EQ(getCSPName(&len, nullptr), 0u);
    EXPECT_EQ(len, 31u);
    FreeLibrary(dll);
}

}  // namespace
