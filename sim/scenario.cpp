// JSON scenarios (schema: sim/README.md). Strict: an unknown member is an error, so a typo
// cannot silently fall back to a default. PIN values never reach an error text, and the
// parsed document's copies of them are cleared before it is released.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/bytes.h"
#include "sim/model.h"

namespace pellox::sim {

namespace {

using nlohmann::json;

// A type of its own, so that ParseScenario can pass this text on while replacing the JSON
// library's messages with a fixed one.
struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The text reads as place, then reason, such as "keys[0].serial: must be text". Callers must keep
// PIN bytes out of both parts.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw ScenarioError(where + ": " + what);
}

// Members allowed in an object, besides "comment".
void CheckMembers(const json& object, const std::string& where,
                  std::initializer_list<const char*> allowed) {
    if (!object.is_object()) {
        Fail(where, "must be an object");
    }
    // Only names are compared here; types and required members are left to the caller. "comment"
    // is let through with any value.
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        if (name == "comment") {
            continue;
        }
        if (std::none_of(allowed.begin(), allowed.end(),
                         [&](const char* a) { return name == a; })) {
            Fail(where, "unknown member \"" + name + "\"");
        }
    }
}

// A 32-bit value: a JSON number, or text in decimal or with 0x.
std::uint32_t U32(const json& value, const std::string& where) {
    // The order matters: is_number_integer is also true for unsigned numbers. The parser stores
    // non-negative integers as unsigned, so the signed branch mostly meets negative ones. A number
    // written with a fraction or exponent, even 1.0, matches no branch and fails below.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= 0xFFFFFFFFu) {
            return static_cast<std::uint32_t>(v);
        }
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0 && v <= 0xFFFFFFFF) {
            return static_cast<std::uint32_t>(v);
        }
    } else if (value.is_string()) {
        if (auto v = ParseNumber(value.get_ref<const std::string&>())) {
            return *v;
        }
    }
    Fail(where, "must be a 32-bit unsigned number (or text: decimal or 0x hex)");
}

// The fallback is for an absent member only. One that is present but null or of the wrong type is
// an error.
std::uint32_t U32Or(const json& object, const char* name, std::uint32_t fallback,
                    const std::string& where) {
    const auto it = object.find(name);
    return it == object.end() ? fallback : U32(*it, where + "." + name);
}

bool BoolOr(const json& object, const char* name, bool fallback, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    // Numbers are accepted as well: 0 is false and any other value true. Text goes through
    // ParseNumber, so "1" is true while "true" is an error.
    return U32(*it, where + "." + name) != 0;
}

// The reference points into the document, so it is good only as long as that value stays unchanged
// and alive.
const std::string& Text(const json& value, const std::string& where) {
    if (!value.is_string()) {
        Fail(where, "must be text");
    }
    return value.get_ref<const std::string&>();
}

// A PIN member: taken into a Secret and cleared in the document. Errors name its length at
// most, never its bytes.
Secret PinValue(json& value, const std::string& where) {
    if (!value.is_string()) {
        Fail(where, "must be text");
    }
    std::string& text = value.get_ref<std::string&>();
    Secret pin(text.data(), text.size());
    // Wiped before the length check, so a PIN refused for its length is cleared as well. The text
    // keeps its length and holds zero bytes afterwards.
    SecureFill(text.data(), 0, text.size());
    if (pin.Size() == 0 || pin.Size() > kMaxPinLength) {
        Fail(where, "must be 1 to " + std::to_string(kMaxPinLength) + " bytes long");
    }
    return pin;
}

// Hex digits, optionally separated by blanks or colons (as OpenSSL prints them).
Bytes Hex(const json& value, const std::string& where) {
    const std::string& text = Text(value, where);
    Bytes out;
    // The first digit of a pair waits in high; -1 means none is waiting. "0a:1F" gives the bytes
    // 0x0A and 0x1F. Separators are skipped wherever they stand, even inside a pair, and an empty
    // text gives no bytes.
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == ':' || c == '\n' || c == '\t' || c == '\r') {
            continue;
        }
        const int v = HexDigit(c);
        if (v < 0) {
            Fail(where, "is not hexadecimal");
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) {
        Fail(where, "has an odd number of hex digits");
    }
    return out;
}

// Each character adds 6 bits to acc, and a byte is taken out as soon as 8 are there. In "TWE=", T
// is 19 and W is 22, so acc is 1238 with 12 bits: 1238 >> 4 gives 77 ('M') and 6 remains. E is 4,
// so acc is 6 * 64 + 4 = 388 with 10 bits: 388 >> 2 gives 97 ('a'). The result is "Ma".
Bytes Base64(const json& value, const std::string& where) {
    const std::string& text = Text(value, where);
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') {
            v = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            v = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            // Both alphabets are taken, the standard one with '+' and '/' and the URL one with '-'
            // and '_', even mixed in one text.
            v = c - '0' + 52;
        } else if (c == '+' || c == '-') {
            v = 62;
        } else if (c == '/' || c == '_') {
            v = 63;
        } else if (c == '=') {
            // The number of '=' is not checked, and leaving them out is accepted. After the first,
            // only blanks and further '=' may follow.
            padding = true;
            continue;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            continue;
        } else {
            Fail(where, "is not base64");
        }
        if (padding) {
            Fail(where, "has base64 data after '='");
        }
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            // Drops the bits already written out. At most 6 stay behind, so acc does not outgrow
            // 12 bits however long the text is.
            acc &= (1u << bits) - 1;
        }
    }
    // After whole groups of four characters no bits are left; two extra characters leave 4, three
    // leave 2, and one leaves 6. A single extra character cannot make a byte, so it is an error; 4
    // or 2 leftover bits are dropped.
    if (bits >= 6) {
        Fail(where, "has a truncated base64 group");
    }
    return out;
}

std::string JoinPath(const std::string& baseDir, const std::string& path) {
    // Windows forms count on every platform: a leading backslash, or a colon as the second
    // character as in "C:\certs". Such a path is used as given, without baseDir.
    const bool absolute =
        !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'));
    if (absolute || baseDir.empty()) {
        return path;
    }
    return baseDir + "/" + path;
}

// A certificate: {"base64": ...}, {"hex": ...} or {"file": path}. The bytes are not checked:
// a scenario may hold a malformed certificate on purpose.
std::shared_ptr<const Bytes> Certificate(const json& value, const std::string& where,
                                         const std::string& baseDir) {
    CheckMembers(value, where, {"base64", "hex", "file"});
    // A member occurs at most once in an object, so each count is 0 or 1 and the sum says how many
    // forms were given.
    const std::size_t forms = value.count("base64") + value.count("hex") + value.count("file");
    if (forms != 1) {
        Fail(where, "needs exactly one of \"base64\", \"hex\", \"file\"");
    }
    if (value.contains("base64")) {
        return std::make_shared<const Bytes>(Base64(value["base64"], where + ".base64"));
    }
    if (value.contains("hex")) {
        return std::make_shared<const Bytes>(Hex(value["hex"], where + ".hex"));
    }
    // Read while the scenario is parsed, so a later change of the file does not reach the model.
    // An empty file is accepted and gives an empty certificate, which differs from none at all, a
    // null pointer.
    const std::string path = JoinPath(baseDir, Text(value["file"], where + ".file"));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail(where + ".file", "cannot read \"" + path + "\"");
    }
    auto bytes = std::make_shared<Bytes>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    return bytes;
}

// Copies a number into its area of the blob when it fits; a longer one leaves the area zero
// (its length field still says the full length), as the certificate reader does.
template <std::size_t N>
void PutNumber(std::array<std::uint8_t, N>& area, const Bytes& number) {
    // Numbers start at the front of the area. A shorter one is followed by the zeros the blob was
    // filled with; it is not moved to the end.
    if (number.size() <= N) {
        std::copy(number.begin(), number.end(), area.begin());
    }
}

// A public key, written in the PublicKeyBlob layout:
//   {"rsa": {"modulus": hex, "exponent": hex}}    u4Algorithm 1, u4KeyLength modulus bytes
//   {"sm2": {"x": hex, "y": hex}}                 u4Algorithm 2, u4KeyLength 32
//   {"curve": code, "x": hex, "y": hex}           u4Algorithm code, u4KeyLength x bytes
// each with an optional "keyLength" that overrides u4KeyLength. Numbers are taken as given.
std::shared_ptr<const PublicKeyBlob> PublicKey(const json& value, const std::string& where) {
    // "x" and "y" are allowed at this level because the "curve" form keeps them beside the code.
    // The other two forms have to refuse them on their own.
    CheckMembers(value, where, {"rsa", "sm2", "curve", "x", "y", "keyLength"});
    const std::size_t forms = value.count("rsa") + value.count("sm2") + value.count("curve");
    if (forms != 1) {
        Fail(where, "needs exactly one of \"rsa\", \"sm2\", \"curve\"");
    }
    auto blob = std::make_shared<PublicKeyBlob>();
    // Fills the whole blob with zeros first, so number areas that stay unused or hold a short
    // number read as zero.
    std::memset(blob.get(), 0, sizeof(PublicKeyBlob));
    if (value.contains("rsa")) {
        const std::string w = where + ".rsa";
        if (value.contains("x") || value.contains("y")) {
            Fail(where, "\"x\" and \"y\" belong to \"curve\"");
        }
        const json& rsa = value["rsa"];
        CheckMembers(rsa, w, {"modulus", "exponent"});
        if (!rsa.contains("modulus") || !rsa.contains("exponent")) {
            Fail(w, "needs \"modulus\" and \"exponent\"");
        }
        const Bytes modulus = Hex(rsa["modulus"], w + ".modulus");
        const Bytes exponent = Hex(rsa["exponent"], w + ".exponent");
        if (modulus.empty() || exponent.empty()) {
            Fail(w, "modulus and exponent must not be empty");
        }
        blob->u4Algorithm = 1;
        // The size as given, even when it exceeds the area and PutNumber copied nothing. That lets
        // a scenario present a key too long for the blob.
        blob->u4KeyLength = static_cast<std::uint32_t>(modulus.size());
        blob->rsa.u4ExponentLength = static_cast<std::uint32_t>(exponent.size());
        PutNumber(blob->rsa.u1Modulus, modulus);
        PutNumber(blob->rsa.u1Exponent, exponent);
    } else if (value.contains("sm2")) {
        const std::string w = where + ".sm2";
        if (value.contains("x") || value.contains("y")) {
            Fail(where, "\"x\" and \"y\" of SM2 go inside \"sm2\"");
        }
        const json& sm2 = value["sm2"];
        CheckMembers(sm2, w, {"x", "y"});
        if (!sm2.contains("x") || !sm2.contains("y")) {
            Fail(w, "needs \"x\" and \"y\"");
        }
        const Bytes x = Hex(sm2["x"], w + ".x");
        const Bytes y = Hex(sm2["y"], w + ".y");
        // Exactly 32 bytes, leading zeros included: a coordinate written without them is refused,
        // not padded.
        if (x.size() != 32 || y.size() != 32) {
            Fail(w, "x and y must be 32 bytes each");
        }
        blob->u4Algorithm = 2;
        blob->u4KeyLength = 32;
        PutNumber(blob->sm2.u1X, x);
        PutNumber(blob->sm2.u1Y, y);
    } else {
        if (!value.contains("x") || !value.contains("y")) {
            Fail(where, "\"curve\" needs \"x\" and \"y\"");
        }
        const Bytes x = Hex(value["x"], where + ".x");
        const Bytes y = Hex(value["y"], where + ".y");
        if (x.empty() || x.size() > 256 || y.size() > 256) {
            Fail(where, "x and y must be 1 to 256 bytes each");
        }
        // Any 32-bit code is taken, given as a number or as text such as "0x10"; it is not
        // compared with the codes of the other forms.
        blob->u4Algorithm = U32(value["curve"], where + ".curve");
        blob->u4KeyLength = static_cast<std::uint32_t>(x.size());
        PutNumber(blob->curve.u1X, x);
        PutNumber(blob->curve.u1Y, y);
    }
    // Comes after the branches because the length they computed is the fallback. The override is
    // not checked against the numbers, so a scenario can state a length that does not match them.
    blob->u4KeyLength = U32Or(value, "keyLength", blob->u4KeyLength, where);
    return blob;
}

Container ReadContainer(const json& value, const std::string& where, const std::string& baseDir) {
    CheckMembers(
        value, where,
        {"id", "name", "keyState1", "keyState2", "cert1", "cert2", "publicKey1", "publicKey2"});
    // The identifier is left at 0 here although "id" is an allowed member. ReadScenario fills it
    // in once the identifiers given anywhere in the scenario are known.
    Container c;
    if (value.contains("name")) {
        c.name = Text(value["name"], where + ".name");
        if (c.name.size() > kMaxNameLength || c.name.find('\0') != std::string::npos) {
            Fail(where + ".name", "must be at most 63 bytes, without zero bytes");
        }
    }
    c.keyState1 = U32Or(value, "keyState1", 0, where);
    c.keyState2 = U32Or(value, "keyState2", 0, where);
    // Index 0 takes "cert1" and "publicKey1", index 1 the pair ending in 2. The four are
    // independent, and an absent one stays a null pointer.
    for (int t = 0; t < 2; ++t) {
        const std::string certName = "cert" + std::to_string(t + 1);
        const std::string keyName = "publicKey" + std::to_string(t + 1);
        if (value.contains(certName)) {
            c.cert[t] = Certificate(value[certName], where + "." + certName, baseDir);
        }
        if (value.contains(keyName)) {
            c.publicKey[t] = PublicKey(value[keyName], where + "." + keyName);
        }
    }
    return c;
}

// The value is not const because PinValue wipes the PIN texts inside it. "slot" is accepted here
// but read by ReadScenario, which also hands out the missing ones.
Key ReadKey(json& value, const std::string& where, const std::string& baseDir) {
    CheckMembers(
        value, where,
        {"slot", "serial", "pin", "initPin", "maxTries", "triesLeft", "pinFlag", "containers"});
    Key k;
    if (!value.contains("serial") || !value.contains("pin")) {
        Fail(where, "needs \"serial\" and \"pin\"");
    }
    // The PINs first, so that their copies in the document are cleared whatever fails later.
    k.pin = PinValue(value["pin"], where + ".pin");
    if (value.contains("initPin")) {
        k.initPin = PinValue(value["initPin"], where + ".initPin");
    }
    k.serial = Text(value["serial"], where + ".serial");
    if (k.serial.size() > kMaxSerialLength || k.serial.find('\0') != std::string::npos) {
        Fail(where + ".serial", "must be at most 63 bytes, without zero bytes");
    }
    k.maxTries = U32Or(value, "maxTries", kDefaultMaxTries, where);
    if (k.maxTries == 0) {
        Fail(where + ".maxTries", "must be at least 1");
    }
    // maxTries must be read first, as it is the default: with maxTries 3 and no triesLeft, the key
    // starts with 3 tries. A triesLeft of 0 is accepted and describes a key with no tries left.
    k.triesLeft = U32Or(value, "triesLeft", k.maxTries, where);
    if (k.triesLeft > k.maxTries) {
        Fail(where + ".triesLeft", "must not exceed maxTries");
    }
    k.pinFlag = U32Or(value, "pinFlag", 0, where);
    if (value.contains("containers")) {
        const json& list = value["containers"];
        if (!list.is_array()) {
            Fail(where + ".containers", "must be an array");
        }
        if (list.size() > kMaxContainers) {
            Fail(where + ".containers", "holds more than 32 containers");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Containers keep the order of the JSON array, with none left out. ReadScenario relies
            // on this when it matches identifiers to containers by index.
            k.containers.push_back(
                ReadContainer(list[i], where + ".containers[" + std::to_string(i) + "]", baseDir));
        }
    }
    return k;
}

// Clears every "pin" and "initPin" text of the document, whether or not it was read.
void ClearPins(json& doc) {
    // Runs after failed reads too, so the document can have any shape here and each level is
    // checked before it is entered. Texts that PinValue already wiped are filled with zeros once
    // more, which does no harm.
    if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array()) {
        return;
    }
    for (json& key : doc["keys"]) {
        if (!key.is_object()) {
            continue;
        }
        for (const char* name : {"pin", "initPin"}) {
            const auto it = key.find(name);
            if (it != key.end() && it->is_string()) {
                std::string& text = it->get_ref<std::string&>();
                SecureFill(text.data(), 0, text.size());
            }
        }
    }
}

// The containers array of a key already read, or an empty one.
const json& ContainersOf(const json& key) {
    // Static, because a reference is returned and the empty array has to outlive the call. A
    // "containers" member that is no array was already refused by ReadKey, so its type is not
    // checked again.
    static const json kNone = json::array();
    const auto it = key.find("containers");
    return it == key.end() ? kNone : *it;
}

void ReadScenario(json& doc, const std::string& baseDir, Scenario* out) {
    CheckMembers(doc, "scenario",
                 {"keys", "faults", "overstatements", "understatements", "libInitializeFailures",
                  "emptySlots"});
    if (!doc.contains("keys") || !doc["keys"].is_array()) {
        Fail("scenario", "needs a \"keys\" array");
    }
    // Everything is built in this local and moved to *out as the last step. Any Fail on the way
    // leaves *out as it was.
    Scenario s;
    json& keys = doc["keys"];
    std::vector<bool> slotGiven;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string where = "keys[" + std::to_string(i) + "]";
        s.keys.push_back(ReadKey(keys[i], where, baseDir));
        // Kept apart from the slot value, since 0 may be given explicitly and so cannot mean
        // "missing". The flags run parallel to s.keys.
        slotGiven.push_back(keys[i].contains("slot"));
        if (slotGiven.back()) {
            s.keys.back().slot = U32(keys[i]["slot"], where + ".slot");
        }
    }

    // Slots and container identifiers: unique; the missing ones are the lowest free values
    // (slots from 1, containers from 0x2001), in the order the keys are listed.
    std::set<std::uint32_t> slots;
    // One set for all keys: a container identifier must be unique in the whole scenario, not just
    // within its key.
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        // This first pass claims the given values before any is handed out. With three keys of
        // which only the second names a slot, slot 1, the first gets 2 and the third gets 3. In a
        // single pass the first would have taken 1 and the second would have been refused.
        if (slotGiven[i] && !slots.insert(s.keys[i].slot).second) {
            Fail("keys[" + std::to_string(i) + "].slot", "is used by an earlier key");
        }
        const json& list = ContainersOf(keys[i]);
        for (std::size_t j = 0; j < list.size(); ++j) {
            if (list[j].contains("id")) {
                const std::string where =
                    "keys[" + std::to_string(i) + "].containers[" + std::to_string(j) + "].id";
                s.keys[i].containers[j].id = U32(list[j]["id"], where);
                if (!ids.insert(s.keys[i].containers[j].id).second) {
                    Fail(where, "is used by an earlier container");
                }
            }
        }
    }
    std::uint32_t nextSlot = 1;
    std::uint32_t nextId = kFirstAutoContainerId;
    for (std::size_t i = 0; i < s.keys.size(); ++i) {
        if (!slotGiven[i]) {
            while (slots.count(nextSlot) != 0) {
                ++nextSlot;
            }
            s.keys[i].slot = nextSlot;
            slots.insert(nextSlot);
        }
        const json& list = ContainersOf(keys[i]);
        for (std::size_t j = 0; j < list.size(); ++j) {
            if (!list[j].contains("id")) {
                // nextId is not set back between keys. If 0x2001 is given somewhere, the first
                // container without an identifier gets 0x2002 and the next 0x2003, even when it
                // belongs to another key.
                while (ids.count(nextId) != 0) {
                    ++nextId;
                }
                s.keys[i].containers[j].id = nextId;
                ids.insert(nextId);
            }
        }
    }

    if (doc.contains("faults")) {
        const json& faults = doc["faults"];
        if (!faults.is_array()) {
            Fail("faults", "must be an array");
        }
        for (std::size_t i = 0; i < faults.size(); ++i) {
            const std::string where = "faults[" + std::to_string(i) + "]";
            CheckMembers(faults[i], where, {"operation", "code", "nthCall", "onceOnly"});
            if (!faults[i].contains("operation") || !faults[i].contains("code")) {
                Fail(where, "needs \"operation\" and \"code\"");
            }
            // Names must match kOpNames exactly, upper and lower case included.
            const auto op = OpFromName(Text(faults[i]["operation"], where + ".operation"));
            if (!op) {
                Fail(where + ".operation", "names no operation");
            }
            Fault f;
            f.active = true;
            f.code = U32(faults[i]["code"], where + ".code");
            f.nthCall = U32Or(faults[i], "nthCall", 1, where);
            f.onceOnly = BoolOr(faults[i], "onceOnly", true, where);
            // Calls are counted from 1, so a 0 could not match a first call; it is refused here
            // instead of leaving a fault that has no clear meaning.
            if (f.nthCall == 0) {
                Fail(where + ".nthCall", "counts from 1");
            }
            // There is one fault per operation, so a later entry for the same operation replaces
            // an earlier one. The count of calls seen starts at 0.
            s.faults[static_cast<std::size_t>(*op)] = f;
        }
    }
    // "overstatements" and "understatements": an amount by operation, for the operations that
    // can misstate; an operation is overstated or understated, not both.
    const auto misstatements =
        [&](const char* member, const char* amount, std::array<std::uint32_t, kOpCount>& into,
            const std::array<std::uint32_t, kOpCount>& other, const char* otherWord) {
            if (!doc.contains(member)) {
                return;
            }
            const json& list = doc[member];
            if (!list.is_array()) {
                Fail(member, "must be an array");
            }
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string where = std::string(member) + "[" + std::to_string(i) + "]";
                CheckMembers(list[i], where, {"operation", amount});
                if (!list[i].contains("operation") || !list[i].contains(amount)) {
                    Fail(where, std::string("needs \"operation\" and \"") + amount + "\"");
                }
                const auto op = OpFromName(Text(list[i]["operation"], where + ".operation"));
                if (!op || !CanOverstate(*op)) {
                    Fail(where + ".operation",
                         "is not SlotEnumerate, ContainerEnumerate or CertificateRead");
                }
                // An amount of 0 means honest, so it does not clash with an entry in the other
                // list. Understatements are read second, which is why a clash is reported at the
                // understatement.
                if (other[static_cast<std::size_t>(*op)] != 0) {
                    Fail(where + ".operation", std::string("is ") + otherWord + " too");
                }
                // A second entry for the same operation in one list replaces the first.
                into[static_cast<std::size_t>(*op)] = U32(list[i][amount], where + "." + amount);
            }
        };
    // The order of these two calls matters: the second can check against the amounts the first has
    // stored.
    misstatements("overstatements", "extra", s.overstate, s.understate, "understated");
    misstatements("understatements", "fewer", s.understate, s.overstate, "overstated");
    s.libInitializeFailures = U32Or(doc, "libInitializeFailures", 0, "scenario");
    if (doc.contains("emptySlots")) {
        const json& list = doc["emptySlots"];
        if (!list.is_array()) {
            Fail("emptySlots", "must be an array");
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t k = U32(list[i], "emptySlots[" + std::to_string(i) + "]");
            // The bound is needed before set: std::bitset throws std::out_of_range for a larger
            // position, which neither handler in ParseScenario catches, so ClearPins would be
            // skipped.
            if (k >= kSlotCount) {
                Fail("emptySlots[" + std::to_string(i) + "]", "is not a slot of the table");
            }
            s.emptySlots.set(k);
        }
    }
    *out = std::move(s);
}

}  // namespace

std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    int base = 10;
    // More than two characters are asked for, so a bare "0x" stays decimal text and fails at the
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Ten digits are enough for 4294967295, and even ten hex digits take just 40 bits, so v cannot
    // overflow its 64 bits. Leading zeros count as digits: an eleven-digit decimal text is refused
    // whatever its value.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (const char c : text) {
        const int d = base == 16 ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) {
            return std::nullopt;
        }
        // "0x1F" gives 1, then 1 * 16 + 15 = 31. Signs and blanks are not digits, so "-1" and " 1"
        // are refused.
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    // Still needed after the digit limit: "4294967296" has ten digits but is one more than 32 bits
    // can hold.
    if (v > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Parsing and reading are separate steps, so a syntax error is told by its position and a wrong
// value by its place in the scenario. *error is written only on failure; on success it keeps its
// old content.
bool ParseScenario(std::string_view text, const std::string& baseDir, Scenario* out,
                   std::string* error) {
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // Only the position: the parser's own message quotes the text it read last, which
        // may be a PIN.
        *error = "JSON syntax error at byte " + std::to_string(e.byte);
        return false;
    }
    bool ok = false;
    try {
        ReadScenario(doc, baseDir, out);
        ok = true;
    } catch (const ScenarioError& e) {
        *error = e.what();
    } catch (const json::exception&) {
        *error = "scenario: unexpected JSON structure";
    }
    // Placed after the handlers so that it runs for both outcomes. When reading stops at the first
    // key, the PINs of the later keys are still in the document and are wiped here.
    ClearPins(doc);
    return ok;
}

}  // namespace pellox::sim
