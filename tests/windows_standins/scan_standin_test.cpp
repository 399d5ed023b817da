// The shipped DLL's key scan through its own import table, against stand-ins for setupapi,
// cfgmgr32 and hid beside this program (loaded by Wine in place of its own for this program
// alone: see CMakeLists.txt). The stand-ins present a scripted tree and refuse, and record,
// calls with a wrong structure size, flag, handle or order.
#include <windows.h>
// windows.h first: the device headers build on its types.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using FnCheckKeyInsert = std::int32_t (*)();
using FnCalls = void (*)(char*, DWORD);
using FnFaults = DWORD (*)(char*, DWORD);

// A function of a loaded module, by name, as type F; null when it has none.
template <typename F>
F Proc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A stand-in as this process has it loaded.
struct Standin {
    const wchar_t* name;
    HMODULE module = nullptr;

    std::string Calls() const {
        std::vector<char> text(16384);
        Proc<FnCalls>(module, "StandinCalls")(text.data(), static_cast<DWORD>(text.size()));
        return text.data();
    }
    std::string Faults() const {
        std::vector<char> text(8192);
        const DWORD n =
            Proc<FnFaults>(module, "StandinFaults")(text.data(), static_cast<DWORD>(text.size()));
        return n == 0 ? "" : std::to_string(n) + " wrong calls:\n" + text.data();
    }
};

class StandinScan : public ::testing::Test {
  protected:
    void SetUp() override {
        dll = LoadLibraryW(L"PelloxAssistDll.dll");
        ASSERT_NE(dll, nullptr) << GetLastError();
        checkKeyInsert = Proc<FnCheckKeyInsert>(dll, "CheckKeyInsert");
        ASSERT_NE(checkKeyInsert, nullptr);
        // The DLL's imports are bound: each of the three is loaded, and it is the stand-in
        // beside this program, not Wine's own.
        for (Standin* s : {&setupapi, &cfgmgr32, &hid}) {
            s->module = GetModuleHandleW(s->name);
            ASSERT_NE(s->module, nullptr) << "not loaded with the DLL";
            wchar_t path[MAX_PATH] = L"";
            GetModuleFileNameW(s->module, path, MAX_PATH);
            const std::wstring expected = ProgramFolder() + s->name;
            ASSERT_EQ(CompareStringOrdinal(path, -1, expected.c_str(), -1, TRUE), CSTR_EQUAL)
                << "loaded from elsewhere: Wine's own DLL, not the stand-in";
            ASSERT_NE(GetProcAddress(s->module, "StandinCalls"), nullptr);
        }
    }
    void TearDown() override {
        if (dll != nullptr) {
            FreeLibrary(dll);
        }
    }

    void ExpectNoWrongCall() const {
        for (const Standin* s : {&setupapi, &cfgmgr32, &hid}) {
            EXPECT_EQ(s->Faults(), "")
                << "in the stand-in of " << std::string(s->name, s->name + std::wcslen(s->name));
        }
        EXPECT_FALSE(Proc<BOOL (*)()>(setupapi.module, "StandinListOpen")())
            << "the list is destroyed";
    }

    HMODULE dll = nullptr;
    FnCheckKeyInsert checkKeyInsert = nullptr;
    Standin setupapi{L"setupapi.dll"};
    Standin cfgmgr32{L"cfgmgr32.dll"};
    Standin hid{L"hid.dll"};
};

TEST_F(StandinScan, AListedKeyAndACompositeKeyAnswerYes) {
    ASSERT_TRUE(SetEnvironmentVariableA("PELLOX_STANDIN_TREE", "with-keys"));
    EXPECT_EQ(checkKeyInsert(), 0);
    ExpectNoWrongCall();
    EXPECT_EQ(hid.Calls(), "HidD_GetHidGuid\n");
    // Per interface: the size, the block of that size, the element of the same index (not
    // for the key whose detail fails); an enumeration past the last ends the list.
    EXPECT_EQ(setupapi.Calls(),
              "SetupDiGetClassDevsA flags=0x12\n"
              "SetupDiEnumDeviceInterfaces 0\n"
              "SetupDiGetDeviceInterfaceDetailA 0 size=0\n"
              "SetupDiGetDeviceInterfaceDetailA 0 size=87\n"
              "SetupDiEnumDeviceInfo 0\n"
              "SetupDiEnumDeviceInterfaces 1\n"
              "SetupDiGetDeviceInterfaceDetailA 1 size=0\n"
              "SetupDiGetDeviceInterfaceDetailA 1 size=93\n"
              "SetupDiEnumDeviceInfo 1\n"
              "SetupDiEnumDeviceInterfaces 2\n"
              "SetupDiGetDeviceInterfaceDetailA 2 size=0\n"
              "SetupDiGetDeviceInterfaceDetailA 2 size=93\n"
              "SetupDiEnumDeviceInfo 2\n"
              "SetupDiEnumDeviceInterfaces 3\n"
              "SetupDiGetDeviceInterfaceDetailA 3 size=0\n"
              "SetupDiGetDeviceInterfaceDetailA 3 size=93\n"
              "SetupDiEnumDeviceInfo 3\n"
              "SetupDiEnumDeviceInterfaces 4\n"
              "SetupDiGetDeviceInterfaceDetailA 4 size=0\n"
              "SetupDiGetDeviceInterfaceDetailA 4 size=87\n"
              "SetupDiEnumDeviceInterfaces 5\n"
              "SetupDiGetDeviceInterfaceDetailA 5 size=0\n"
              "SetupDiGetDeviceInterfaceDetailA 5 size=87\n"
              "SetupDiEnumDeviceInfo 5\n"
              "SetupDiEnumDeviceInterfaces 6\n"
              "SetupDiDestroyDeviceInfoList\n");
    // The key's USB device; for the interfaces of composite devices (the mouse's, then the
    // key's) their own driver key, then the composite device's into the same buffer; the key
    // without a driver key. The model is checked after the scan, so the mouse goes as far.
    EXPECT_EQ(cfgmgr32.Calls(),
              "CM_Get_Parent 100\n"
              "CM_Get_DevNode_Registry_PropertyA 101 length=256\n"
              "CM_Get_Parent 130\n"
              "CM_Get_DevNode_Registry_PropertyA 131 length=256\n"
              "CM_Get_Parent 131\n"
              "CM_Get_DevNode_Registry_PropertyA 102 length=256\n"
              "CM_Get_Parent 110\n"
              "CM_Get_DevNode_Registry_PropertyA 111 length=256\n"
              "CM_Get_Parent 111\n"
              "CM_Get_DevNode_Registry_PropertyA 112 length=256\n"
              "CM_Get_Parent 120\n"
              "CM_Get_DevNode_Registry_PropertyA 121 length=256\n"
              "CM_Get_Parent 121\n"
              "CM_Get_DevNode_Registry_PropertyA 112 length=256\n"
              "CM_Get_Parent 150\n"
              "CM_Get_DevNode_Registry_PropertyA 151 length=256\n");
}

TEST_F(StandinScan, ATreeWithoutAKeyAnswersNo) {
    ASSERT_TRUE(SetEnvironmentVariableA("PELLOX_STANDIN_TREE", "without-keys"));
    EXPECT_EQ(checkKeyInsert(), -3);
    ExpectNoWrongCall();
    EXPECT_NE(cfgmgr32.Calls().find("CM_Get_DevNode_Registry_PropertyA 151"), std::string::npos)
        << "the key without a driver key got as far as its parent";
}

TEST_F(StandinScan, EachScanOpensAndDestroysItsOwnList) {
    ASSERT_TRUE(SetEnvironmentVariableA("PELLOX_STANDIN_TREE", "with-keys"));
    EXPECT_EQ(checkKeyInsert(), 0);
    ASSERT_TRUE(SetEnvironmentVariableA("PELLOX_STANDIN_TREE", "without-keys"));
    EXPECT_EQ(checkKeyInsert(), -3);
    ASSERT_TRUE(SetEnvironmentVariableA("PELLOX_STANDIN_TREE", "with-keys"));
    EXPECT_EQ(checkKeyInsert(), 0);
    ExpectNoWrongCall();
}

// The stand-ins' own checks, called directly: each wrong call fails and is recorded.
TEST_F(StandinScan, TheStandInsRefuseAndRecordWrongCalls) {
    ASSERT_TRUE(SetEnvironmentVariableA("PELLOX_STANDIN_TREE", "with-keys"));
    const auto getClassDevs =
        Proc<decltype(&SetupDiGetClassDevsA)>(setupapi.module, "SetupDiGetClassDevsA");
    const auto enumInterfaces = Proc<decltype(&SetupDiEnumDeviceInterfaces)>(
        setupapi.module, "SetupDiEnumDeviceInterfaces");
    const auto detail = Proc<decltype(&SetupDiGetDeviceInterfaceDetailA)>(
        setupapi.module, "SetupDiGetDeviceInterfaceDetailA");
    const auto enumInfo =
        Proc<decltype(&SetupDiEnumDeviceInfo)>(setupapi.module, "SetupDiEnumDeviceInfo");
    const auto destroy = Proc<decltype(&SetupDiDestroyDeviceInfoList)>(
        setupapi.module, "SetupDiDestroyDeviceInfoList");
    const auto getParent = Proc<decltype(&CM_Get_Parent)>(cfgmgr32.module, "CM_Get_Parent");
    const auto property = Proc<decltype(&CM_Get_DevNode_Registry_PropertyA)>(
        cfgmgr32.module, "CM_Get_DevNode_Registry_PropertyA");
    GUID guid{};
    Proc<void(WINAPI*)(LPGUID)>(hid.module, "HidD_GetHidGuid")(&guid);

    EXPECT_EQ(getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
    const HDEVINFO info =
        getClassDevs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(info, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data - 4;
    EXPECT_FALSE(enumInterfaces(info, nullptr, &guid, 0, &data));
    data.cbSize = sizeof data;
    ASSERT_TRUE(enumInterfaces(info, nullptr, &guid, 0, &data));
    std::vector<std::uint8_t> block(256);
    auto* d = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(block.data());
    d->cbSize = sizeof *d;
    EXPECT_FALSE(detail(info, &data, d, 256, nullptr, nullptr)) << "before the size was asked";
    DWORD size = 0;
    EXPECT_FALSE(detail(info, &data, nullptr, 0, &size, nullptr));
    d->cbSize = 5;  // the 32-bit size
    EXPECT_FALSE(detail(info, &data, d, 256, nullptr, nullptr));
    d->cbSize = sizeof *d;
    EXPECT_FALSE(detail(info, &data, d, size - 1, nullptr, nullptr));
    SP_DEVINFO_DATA element{};
    element.cbSize = 28;
    EXPECT_FALSE(enumInfo(info, 0, &element));
    DEVINST parent = 0;
    EXPECT_NE(getParent(&parent, 100, 1), CR_SUCCESS);
    EXPECT_NE(getParent(&parent, 999, 0), CR_SUCCESS);
    char text[256];
    ULONG length = sizeof text;
    EXPECT_NE(property(101, CM_DRP_HARDWAREID, nullptr, text, &length, 0), CR_SUCCESS);
    EXPECT_TRUE(destroy(info));
    EXPECT_FALSE(destroy(info)) << "twice";

    char faults[4096];
    DWORD count = Proc<FnFaults>(setupapi.module, "StandinFaults")(faults, sizeof faults);
    EXPECT_EQ(count, 7u) << faults;
    count = Proc<FnFaults>(cfgmgr32.module, "StandinFaults")(faults, sizeof faults);
    EXPECT_EQ(count, 3u) << faults;
}

}  // namespace
