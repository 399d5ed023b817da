// The bundle's "environment": the machine, the session, keyassist itself, the token library
// that loaded (its path, size, SHA-256, version resource and signer) and the trace module.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/module.h"
#include "platform/module_probe.h"
#include "platform/system_facts.h"
#include "token/loader.h"
#include "tools/bundle.h"
#include "tools/commands.h"
#include "tools/sha256.h"

namespace keyassist {

namespace {

namespace fs = std::filesystem;

// Passes no buffer, so the value is never fetched: whatever outcome is not Unset counts as set,
// including a value that does not fit in zero bytes.
bool EnvironmentSet(const char* name) {
    std::uint32_t len = 0;
    return pellox::platform::EnvironmentGet(name, nullptr, 0, &len) !=
           pellox::platform::EnvironmentRead::Unset;
}

// The file's size and SHA-256, read through once; false when it cannot be read.
bool Digest(const std::string& path, std::uint64_t* pSize, std::string* pSha256) {
    // The path's bytes are taken as UTF-8. Going through u8string makes the filesystem library
    // convert them, where a plain char string would be read in the platform's own narrow encoding.
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!in) {
        return false;
    }
    Sha256 hash;
    std::vector<char> buffer(65536);
    std::uint64_t size = 0;
    // The last read comes up short and fails the stream, yet gcount still tells how many bytes
    // arrived, so they are hashed before the loop tests the stream again. A file of 70000 bytes is
    // taken as 65536 and then 4464; an empty file gives size 0 and the hash of no input.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        hash.Update({reinterpret_cast<const std::uint8_t*>(buffer.data()), n});
        size += n;
    }
    // Reaching the end sets only the eof and fail bits; bad means a read error partway. The
    // outputs are written after this check, so a failed call leaves them untouched.
    if (in.bad()) {
        return false;
    }
    *pSize = size;
    *pSha256 = LowerHex(hash.Finish());
    return true;
}

nlohmann::json TokenLibraryJson() {
    nlohmann::json j = {{"loaded", pellox::hTokenLibrary != nullptr}};
    std::array<char, 4096> path{};
    // The null test comes first, so ModulePath is never asked about a null handle. On this way out
    // "loaded" may still be true, and the members after "path" are absent rather than null.
    if (pellox::hTokenLibrary == nullptr ||
        !pellox::platform::ModulePath(pellox::hTokenLibrary, path.data(),
                                      static_cast<std::uint32_t>(path.size()))) {
        j["path"] = nullptr;
        return j;
    }
    j["path"] = path.data();
    std::uint64_t size = 0;
    std::string sha256;
    const bool read = Digest(path.data(), &size, &sha256);
    // Size and hash come from the same read, so they are null together. Both arms are spelled as
    // json because the conditional needs one common type.
    j["size"] = read ? nlohmann::json(size) : nlohmann::json(nullptr);
    j["sha256"] = read ? nlohmann::json(sha256) : nlohmann::json(nullptr);
    const std::string version = pellox::platform::FileVersionResource(path.data());
    j["versionResource"] = version.empty() ? nlohmann::json(nullptr) : nlohmann::json(version);
    const std::string signer = pellox::platform::FileSigner(path.data());
    j["signer"] = signer.empty() ? nlohmann::json(nullptr) : nlohmann::json(signer);
    return j;
}

// The trace module, when it is the module that loaded, names the library it forwards to.
nlohmann::json TraceJson() {
    using FnTraceForwardsTo = std::uint32_t (*)(char* path, std::uint32_t* pLen);
    // The trace module is recognised by its exported symbol alone, not by file name or path.
    auto forwardsTo = pellox::hTokenLibrary == nullptr
                          ? nullptr
                          : reinterpret_cast<FnTraceForwardsTo>(pellox::platform::ModuleSymbol(
                                pellox::hTokenLibrary, "TraceForwardsTo"));
    if (forwardsTo == nullptr) {
        return {{"active", false}};
    }
    std::array<char, 4096> path{};
    // Goes in as the buffer's capacity. A nonzero return leaves "active" true and makes
    // "forwardsTo" null, as the module is loaded either way.
    auto len = static_cast<std::uint32_t>(path.size());
    const bool named = forwardsTo(path.data(), &len) == 0;
    return {{"active", true},
            {"forwardsTo", named ? nlohmann::json(path.data()) : nlohmann::json(nullptr)}};
}

}  // namespace

nlohmann::json EnvironmentJson() {
    const pellox::platform::SystemFacts facts = pellox::platform::ReadSystemFacts();
    // Made an array explicitly, so with no sign of a remote session "how" is written as [] and not
    // null.
    nlohmann::json remoteHow = nlohmann::json::array();
    if (facts.remoteDesktop) {
        remoteHow.push_back("SM_REMOTESESSION");
    }
    // Only the variable's name is recorded, not its value, which for the first two holds network
    // addresses.
    for (const char* variable : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"}) {
        if (EnvironmentSet(variable)) {
            remoteHow.push_back(variable);
        }
    }
    // "remote" is derived from the list, so it cannot disagree with "how". A negative elevated
    // means unknown and becomes null; 1 gives true and 0 false. Each inner pair starts with a
    // string, which is what makes the json library build objects here instead of arrays.
    return {
        {"os", {{"name", facts.osName}, {"version", facts.osVersion}, {"build", facts.osBuild}}},
        {"architecture", facts.architecture},
        {"elevated",
         facts.elevated < 0 ? nlohmann::json(nullptr) : nlohmann::json(facts.elevated == 1)},
        {"remoteSession", {{"remote", !remoteHow.empty()}, {"how", remoteHow}}},
        {"locale", facts.locale},
        {"keyassist", {{"version", ToolVersion()}, {"commit", ToolCommit()}}},
        {"tokenLibrary", TokenLibraryJson()},
        {"trace", TraceJson()},
    };
}

}  // namespace keyassist
