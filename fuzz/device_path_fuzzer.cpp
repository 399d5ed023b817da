// Fuzz target: the scan's text parsers, ParseDeviceKey, IsAcceptedInterface and
// ParseDeviceFilterList, over one input taken as a zero-terminated text in a block of its
// exact size. Each answer is compared with an independent model written from the rules: the
// first 259 characters, lower-cased; four characters after "vid_" and after a later "pid_",
// missing ones counting as 0; the filter list split at every '|', at most 32 entries, each
// key the first eight digits of its entry. Nothing is written past the 32 keys.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/device_scan.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace pellox;

std::uint32_t DigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint32_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return 0;
}

// The value of the first width characters of s as hex digits, absent ones counting as 0.
std::uint32_t Positional(const std::string& s, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        v = v * 16 + (i < s.size() ? DigitValue(s[i]) : 0);
    }
    return v;
}

std::string Examined(const std::string& text) {
    std::string s = text.substr(0, kDeviceTextCap - 1);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::optional<std::uint32_t> ModelKey(const std::string& text) {
    const std::string s = Examined(text);
    const auto vid = s.find("vid_");
    if (vid == std::string::npos) {
        return std::nullopt;
    }
    const auto pid = s.find("pid_", vid + 4);
    if (pid == std::string::npos) {
        return std::nullopt;
    }
    return Positional(s.substr(vid + 4, 4), 4) << 16 | Positional(s.substr(pid + 4, 4), 4);
}

bool ModelAccepted(const std::string& text, std::uint32_t key) {
    if (((key >> 8) & 0xFF) != 0xFD) {
        return true;
    }
    const std::string s = Examined(text);
    const auto mi = s.find("mi_");
    if (mi == std::string::npos) {
        return true;
    }
    return s.size() >= mi + 5 && s.compare(mi + 3, 2, "00") == 0;
}

std::vector<std::uint32_t> ModelList(const std::string& text) {
    const std::string s = text.substr(0, kDeviceTextCap - 1);
    std::vector<std::uint32_t> keys;
    std::string entry;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '|') {
            if (!entry.empty()) {
                keys.push_back(Positional(entry, 8));
            }
            entry.clear();
        } else {
            entry += s[i];
        }
    }
    return keys;
}

void CheckText(const std::string& text) {
    auto block = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(block.get(), text.c_str(), text.size() + 1);
    const char* path = block.get();

    std::uint32_t key = 0xDEADBEEF;
    const std::int32_t rc = ParseDeviceKey(path, &key);
    const auto model = ModelKey(text);
    FUZZ_CHECK((rc == 0) == model.has_value());
    FUZZ_CHECK(rc == 0 || rc == -1);
    FUZZ_CHECK(model ? key == *model : key == 0xDEADBEEF);

    // The interface rule, for the path's own key and for a product forced into FD00-FDFF.
    const std::uint32_t own = model.value_or(0);
    const std::uint32_t forced = (own & 0xFFFF00FFu) | 0xFD00u;
    for (const std::uint32_t k : {own, forced}) {
        const std::int32_t accepted = IsAcceptedInterface(path, k);
        FUZZ_CHECK(accepted == 0 || accepted == -1);
        FUZZ_CHECK((accepted == 0) == ModelAccepted(text, k));
    }

    std::array<std::uint32_t, kMaxFilterKeys + 4> keys;
    keys.fill(0xA5A5A5A5);
    std::uint32_t count = 77;
    const bool any = ParseDeviceFilterList(path, keys.data(), &count);
    const auto listed = ModelList(text);
    const std::size_t want = listed.size() > kMaxFilterKeys ? kMaxFilterKeys + 1 : listed.size();
    FUZZ_CHECK(count == want);
    FUZZ_CHECK(any == (want != 0));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        FUZZ_CHECK(keys[i] == (i < kMaxFilterKeys && i < listed.size() ? listed[i] : 0xA5A5A5A5));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The text ends at the first zero byte, as a C string does.
    const auto* chars = reinterpret_cast<const char*>(data);
    const std::string text(chars, strnlen(chars, size));
    CheckText(text);
    return 0;
}
