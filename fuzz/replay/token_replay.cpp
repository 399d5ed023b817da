// Replays the token-library fuzz target's corpus through the Windows DLL: each file is one
// input of the same driver (fuzz/token_script/driver.cpp) with the same checks, against
// PelloxAssistDll.dll loaded from this program's folder, whose loader finds the same scripted
// token library (VxPelloxEBankCspV2.dll, linked here so it stays loaded) beside it. To start
// over, the DLL is unloaded and loaded again, which resets its token library binding.
//
// token_replay FOLDER|FILE...: exit status 0 when every input passed; a failed check aborts.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/token_script/driver.h"

namespace {

HMODULE g_dll = nullptr;

template <typename Fn>
Fn Symbol(const char* name) {
    FARPROC p = GetProcAddress(g_dll, name);
    if (p == nullptr) {
        std::fprintf(stderr, "token_replay: PelloxAssistDll.dll has no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

void Restart(vxfuzz::Exports* x) {
    if (g_dll != nullptr) {
        FreeLibrary(g_dll);
    }
    g_dll = LoadLibraryW(L"PelloxAssistDll.dll");
    if (g_dll == nullptr) {
        std::fprintf(stderr, "token_replay: PelloxAssistDll.dll not loaded (error %lu)\n",
                     GetLastError());
        std::exit(2);
    }
    x->GetKeySN = Symbol<decltype(x->GetKeySN)>("GetKeySN");
    x->InitializeUSBKey = Symbol<decltype(x->InitializeUSBKey)>("InitializeUSBKey");
    x->GetKeyCertSN = Symbol<decltype(x->GetKeyCertSN)>("GetKeyCertSN");
    x->GetKeyStatusInfo = Symbol<decltype(x->GetKeyStatusInfo)>("GetKeyStatusInfo");
    x->ChangePIN = Symbol<decltype(x->ChangePIN)>("ChangePIN");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    inputs.push_back(entry.path());
                }
            }
        } else {
            inputs.push_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "token_replay: no inputs\n");
        return 2;
    }
    vxfuzz::Exports exports{};
    Restart(&exports);
    for (const auto& input : inputs) {
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            std::fprintf(stderr, "token_replay: cannot read an input\n");
            return 2;
        }
        // The file's name, with anything but letters, digits, '.', '-' and '_' shown as '?'.
        std::string name = input.filename().string();
        for (char& ch : name) {
            const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                               (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
            ch = plain ? ch : '?';
        }
        std::fprintf(stderr, "%s\n", name.c_str());
        // The DLL has no allocation seam: inputs that ask for a failed allocation run without.
        vxfuzz::RunInput(&exports, &Restart, nullptr,
                         reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("token_replay: %zu inputs passed\n", inputs.size());
    FreeLibrary(g_dll);
    return 0;
}
