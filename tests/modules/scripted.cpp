// A token library that answers with the bytes a test chooses, read from the environment at
// each call, for what the simulator's JSON scenarios cannot hold (a serial such as
// "K\xff\xfe1") and for a key list that changes while a program runs:
//   SCRIPTED_KEYS          the keys' serials, each as hex of its bytes, split by ","; the keys
//                          sit in slots 1, 2, ... in that order
//   SCRIPTED_KEYS_LATER    the list after SCRIPTED_SWITCH_AFTER slot listings (SlotEnumerate
//                          calls); its keys sit in slots 11, 12, ... (from SCRIPTED_LATER_SLOT
//                          when it is set)
//   SCRIPTED_CERT          a DER certificate file every key holds in container 0x3001, key
//                          type 1 (key type 2 holds none; no public key can be exported)
//   SCRIPTED_LOG           a file each TokenInitialize and PinChange call is written to
//                          (PinChange with the old PIN's length)
//   SCRIPTED_PIN_CHANGE    the code PinChange answers for a key, as hex (else 0)
//   SCRIPTED_TRIES         the answers of the successive PinGetInfo calls, split by ",", the
//                          last one kept for the calls after it: N writes N tries left and
//                          succeeds, N! writes N and fails, ! writes nothing and fails (else 10)
//   SCRIPTED_OPEN          the answers of the successive ApplicationOpen calls, the same way:
//                          ok, or fail (no handle written) (else ok)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "sim/export.h"
#include "token/records.h"

namespace {

using namespace pellox;

// The general refusal: a null output the call needs, an unknown slot or a buffer that is too
// small. The two codes after it let a caller tell an absent object from a refused call.
constexpr std::uint32_t kFailure = 0xE0603002u;
constexpr std::uint32_t kNoCertificate = 0xE0603106u;
constexpr std::uint32_t kNoPublicKey = 0xE0603107u;
// The number carries no slot, so CertificateRead and ContainerGetInfo, which receive nothing else
// to identify a key, answer alike for each key.
constexpr std::uint32_t kContainer = 0x3001u;

std::uint32_t g_listings = 0;
std::uint32_t g_pinReads = 0;
std::uint32_t g_opens = 0;

// An unset variable reads as an empty string, so callers treat unset and empty alike and no string
// is built from a null pointer.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct Key {
    std::uint32_t slot;
    std::string serial;
};

std::vector<Key> Keys() {
    const bool later = !Env("SCRIPTED_KEYS_LATER").empty() &&
                       g_listings > std::strtoul(Env("SCRIPTED_SWITCH_AFTER").c_str(), nullptr, 10);
    const std::string text = Env(later ? "SCRIPTED_KEYS_LATER" : "SCRIPTED_KEYS");
    std::vector<Key> keys;
    std::uint32_t slot = 1;
    if (later) {
        slot = Env("SCRIPTED_LATER_SLOT").empty()
                   ? 11
                   : static_cast<std::uint32_t>(
                         std::strtoul(Env("SCRIPTED_LATER_SLOT").c_str(), nullptr, 10));
    }
    for (std::size_t start = 0; !text.empty() && start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            comma = text.size();
        }
        const std::string hex = text.substr(start, comma - start);
        std::string serial(hex.size() / 2 + 1, '\0');
        serial.resize(
            pellox::HexToBytes(hex.c_str(), reinterpret_cast<std::uint8_t*>(serial.data())));
        keys.push_back({slot++, serial});
        start = comma + 1;
    }
    return keys;
}

// Looks in the list valid at this moment: once the lists have switched, slot 1 is unknown and
// calls on it fail, as if the key had been pulled out.
const Key* KeyAt(std::uint32_t slot) {
    // Static so that the returned pointer outlives the call. The next KeyAt call replaces the
    // list, so use the result before calling again.
    static std::vector<Key> keys;
    keys = Keys();
    for (const Key& key : keys) {
        if (key.slot == slot) {
            return &key;
        }
    }
    return nullptr;
}

// The n-th (from 0) of the answers in a variable split by ",", the last one for any after it.
std::string Answer(const char* name, std::uint32_t n, const char* otherwise) {
    const std::string text = Env(name);
    if (text.empty()) {
        return otherwise;
    }
    std::size_t start = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return text.substr(start, text.find(',', start) - start);
}

void Log(const char* operation, std::uint32_t slot, const std::string& more = "") {
    const std::string path = Env("SCRIPTED_LOG");
    if (path.empty()) {
        return;
    }
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s slot=%u%s\n", operation, static_cast<unsigned>(slot), more.c_str());
        std::fclose(f);
    }
}

std::uint32_t LibInitialize() {
    return 0;
}

std::uint32_t SlotEnumerate(std::uint32_t, std::uint32_t* slots, std::uint32_t* count) {
    if (count == nullptr) {
        return kFailure;
    }
    // Size queries count too: a caller that asks for the count and then fetches the slots uses up
    // two listings, and the list may switch between them.
    ++g_listings;
    const std::vector<Key> keys = Keys();
    // A null list is a size query and succeeds; a list that is too small fails, and both report
    // the count needed.
    if (slots == nullptr || *count < keys.size()) {
        *count = static_cast<std::uint32_t>(keys.size());
        return slots == nullptr ? 0 : kFailure;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        slots[i] = keys[i].slot;
    }
    *count = static_cast<std::uint32_t>(keys.size());
    return 0;
}

std::uint32_t TokenInitialize(std::uint32_t slot, TokenInitParams*) {
    // Logged before the slot is looked up, so attempts on a key that has gone show in the log too.
    Log("TokenInitialize", slot);
    return KeyAt(slot) != nullptr ? 0 : kFailure;
}

std::uint32_t TokenGetInfo(std::uint32_t slot, TokenInfo* info) {
    const Key* key = KeyAt(slot);
    if (key == nullptr || info == nullptr) {
        return kFailure;
    }
    *info = TokenInfo{};
    // At most 63 bytes are copied, so a serial of 70 bytes loses its last 7. Resetting the record
    // first keeps an earlier serial from showing behind a shorter one.
    std::memcpy(info->szSerialNumber.data(), key->serial.data(),
                key->serial.size() < 63 ? key->serial.size() : 63);
    return 0;
}

std::uint32_t ContainerEnumerate(std::uint32_t slot, std::uint32_t* ids, std::uint32_t* count) {
    if (KeyAt(slot) == nullptr || count == nullptr) {
        return kFailure;
    }
    const std::uint32_t n = Env("SCRIPTED_CERT").empty() ? 0 : 1;
    if (ids != nullptr && *count >= n && n == 1) {
        ids[0] = kContainer;
    }
    *count = n;
    return 0;
}

std::uint32_t CertificateRead(std::uint32_t container, std::uint32_t keyType, std::uint8_t* buffer,
                              std::uint32_t* length) {
    if (container != kContainer || length == nullptr) {
        return kFailure;
    }
    if (keyType != 1) {
        return kNoCertificate;
    }
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(Env("SCRIPTED_CERT").c_str(), "rb")) {
        std::uint8_t block[4096];
        std::size_t got = 0;
        while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
            bytes.insert(bytes.end(), block, block + got);
        }
        std::fclose(f);
    }
    // Also reached when SCRIPTED_CERT is unset or the file cannot be opened, since both leave the
    // vector empty.
    if (bytes.empty()) {
        return kNoCertificate;
    }
    if (buffer == nullptr) {
        *length = static_cast<std::uint32_t>(bytes.size());
        return 0;
    }
    if (*length < bytes.size()) {
        *length = static_cast<std::uint32_t>(bytes.size());
        return kFailure;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    *length = static_cast<std::uint32_t>(bytes.size());
    return 0;
}

std::uint32_t ContainerGetInfo(std::uint32_t container, ContainerInfo* info) {
    if (container != kContainer || info == nullptr) {
        return kFailure;
    }
    *info = ContainerInfo{};
    info->u4KeyState1 = 7;
    return 0;
}

std::uint32_t PinChange(std::uint32_t slot, std::uint32_t, const char*, std::uint32_t oldLen,
                        const char*, std::uint32_t) {
    Log("PinChange", slot, " old=" + std::to_string(oldLen));
    if (KeyAt(slot) == nullptr) {
        return kFailure;
    }
    return static_cast<std::uint32_t>(
        std::strtoul(Env("SCRIPTED_PIN_CHANGE").c_str(), nullptr, 16));
}

std::uint32_t PinGetInfo(std::uint32_t, std::uint32_t, std::uint32_t* maxTries,
                         std::uint32_t* triesLeft, std::uint32_t* pinFlag) {
    const std::string answer = Answer("SCRIPTED_TRIES", g_pinReads++, "10");
    if (answer == "!") {
        return kFailure;
    }
    if (maxTries != nullptr) {
        *maxTries = 10;
    }
    if (triesLeft != nullptr) {
        *triesLeft = static_cast<std::uint32_t>(std::strtoul(answer.c_str(), nullptr, 10));
    }
    if (pinFlag != nullptr) {
        *pinFlag = 0;
    }
    return !answer.empty() && answer.back() == '!' ? kFailure : 0;
}

std::uint32_t ApplicationOpen(std::uint32_t slot, const char*, std::uint32_t* handle) {
    if (Answer("SCRIPTED_OPEN", g_opens++, "ok") == "fail") {
        return kFailure;
    }
    if (handle != nullptr) {
        *handle = slot;
    }
    return 0;
}

std::uint32_t ApplicationClose(std::uint32_t) {
    return 0;
}

std::uint32_t PublicKeyExport(std::uint32_t, std::uint32_t, PublicKeyBlob*) {
    return kNoPublicKey;
}

// Naming Fn at each call makes the compiler check the function against its table type before the
// cast drops the signature. A caller must cast back to that same type before calling.
template <class Fn>
void (*Untyped(Fn fn))() {
    return reinterpret_cast<void (*)()>(fn);
}

}  // namespace

// The record is reset before it is filled, so entries not assigned here do not keep what the
// caller's memory held.
VXSIM_EXPORT std::uint32_t SlotGetFunctionList(SlotFunctionList* list) {
    if (list == nullptr) {
        return kFailure;
    }
    *list = SlotFunctionList{};
    list->u4Size = kSlotFunctionListSize;
    list->pfn[SLOT_LIB_INITIALIZE] = Untyped<FnLibInitialize>(LibInitialize);
    list->pfn[SLOT_SLOT_ENUMERATE] = Untyped<FnSlotEnumerate>(SlotEnumerate);
    list->pfn[SLOT_TOKEN_INITIALIZE] = Untyped<FnTokenInitialize>(TokenInitialize);
    list->pfn[SLOT_TOKEN_GET_INFO] = Untyped<FnTokenGetInfo>(TokenGetInfo);
    list->pfn[SLOT_CONTAINER_ENUMERATE] = Untyped<FnContainerEnumerate>(ContainerEnumerate);
    list->pfn[SLOT_CERTIFICATE_READ] = Untyped<FnCertificateRead>(CertificateRead);
    list->pfn[SLOT_CONTAINER_GET_INFO] = Untyped<FnContainerGetInfo>(ContainerGetInfo);
    list->pfn[SLOT_PIN_CHANGE] = Untyped<FnPinChange>(PinChange);
    list->pfn[SLOT_PIN_GET_INFO] = Untyped<FnPinGetInfo>(PinGetInfo);
    list->pfn[SLOT_APPLICATION_OPEN] = Untyped<FnApplicationOpen>(ApplicationOpen);
    list->pfn[SLOT_APPLICATION_CLOSE] = Untyped<FnApplicationClose>(ApplicationClose);
    list->pfn[SLOT_PUBLIC_KEY_EXPORT] = Untyped<FnPublicKeyExport>(PublicKeyExport);
    return 0;
}
