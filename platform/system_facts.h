// What a support bundle tells of the machine keyassist runs on: the system's name, version and
// build, the architecture, whether the program runs elevated (Windows) or as root, whether the
// session is a remote desktop, the user's locale, and a file's version resource. For
// keyassist only; the shipped library never asks. Texts are UTF-8.
#pragma once

#include <string>

namespace pellox::platform {

struct SystemFacts {
    std::string osName;          // "Linux", "Windows"
    std::string osVersion;       // the kernel release; Windows major.minor
    std::string osBuild;         // the kernel's build text; Windows' build number
    std::string architecture;    // the machine's: "x86_64", "aarch64"; Windows "x86-64", "arm64"
    int elevated = -1;           // 1 elevated or root, 0 not, -1 not known
    bool remoteDesktop = false;  // Windows: GetSystemMetrics(SM_REMOTESESSION)
    std::string locale;          // LC_ALL, LC_CTYPE or LANG; Windows: the user's locale name
};

SystemFacts ReadSystemFacts();

// FileVersionResource: the FileVersion of the file's version resource ("1.2.3.4"), "" when it
// has none; always "" where files carry no such resource (Linux).
std::string FileVersionResource(const char* path);

// FileSigner: the Authenticode signer's subject name of the file (ReadModuleSignature), "not
// signed", or "unknown" when the system gave no answer; "" where files carry no such signature
// (Linux).
std::string FileSigner(const char* path);

}  // namespace pellox::platform
