// The Authenticode signature of a module file, for keyassist (doctor, and what support is
// sent): whether it is signed, the system's trust verdict and the signer's name. Windows
// only; kept in a library of its own (wintrust, crypt32), so the shipped library never links
// it. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace pellox::platform {

struct ModuleSignature {
    bool checked = false;  // false: the system has no such signatures (Linux), or no answer
    bool isSigned = false;
    std::uint32_t trust = 0;  // WinVerifyTrust's result: 0 when trusted
    std::string subject;      // the signer certificate's subject name, "" when none was read
};

// ReadModuleSignature: WinVerifyTrust (WINTRUST_ACTION_GENERIC_VERIFY_V2, no UI, no
// revocation check over the network) on the file at path, and the signer certificate's
// subject name from the signature itself (CryptQueryObject), which is read even when the
// chain is not trusted. Nothing is checked on Linux.
ModuleSignature ReadModuleSignature(const char* path);

}  // namespace pellox::platform
