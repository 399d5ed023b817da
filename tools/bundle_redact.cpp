/*
 * Collects the serials found in JSON documents and replaces them in documents and plain text.
 * Learn fills the list of forms, each paired with its token, and Apply and ApplyText only read
 * that list. Learn therefore has to see every document before the first one is changed: a form
 * learned later is missed in earlier output, and Apply overwrites the very serials Learn looks
 * for.
 */
#include "tools/bundle_redact.h"

#include <algorithm>
#include <span>

#include "tools/outside_text.h"
#include "tools/sha256.h"

namespace keyassist {

namespace {

// Forms shorter than this are replaced only where they stand alone (not inside a run of
// letters and digits), so a serial such as 05 does not eat the digits of codes and dates.
constexpr std::size_t kAnywhereLength = 6;

// Members that never hold a serial and whose form the schema fixes (codes, identifiers).
bool Structured(const std::string& member) {
    // Names are compared whole. Without this list a serial such as 123456 would also be replaced
    // where those digits happen to occur inside a sha256 value.
    static const char* const kMembers[] = {"code",    "id",     "container", "vendor",
                                           "product", "sha256", "createdUtc"};
    return std::any_of(std::begin(kMembers), std::end(kMembers),
                       [&](const char* m) { return member == m; });
}

// ASCII only and independent of the locale; a byte of a multi-byte UTF-8 character counts as a
// boundary.
bool Alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Expects upper-case digits, as ToHex writes them: "31" gives 3 * 16 + 1 = 49, the character '1'.
// An odd last digit is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    }
    return out;
}

std::string ToHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would otherwise be negative and index before the
        // table.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

}  // namespace

Redactor::Redactor(const std::array<std::uint8_t, 32>& salt) : salt_(salt) {}

std::string Redactor::Token(const std::string& serial) const {
    const Sha256Digest mac = HmacSha256(
        salt_, std::span(reinterpret_cast<const std::uint8_t*>(serial.data()), serial.size()));
    return "redacted-" + LowerHex(std::span(mac).first(6));
}

void Redactor::AddSerial(const std::string& shown, const std::string& bytes) {
    if (bytes.empty()) {
        return;
    }
    // The token is made from the bytes, not the shown text, so all three forms map to the same
    // one.
    const std::string token = Token(bytes);
    for (const std::string& form : {shown, bytes, ShowOutside(bytes)}) {
        const bool known = std::any_of(forms_.begin(), forms_.end(),
                                       [&](const auto& f) { return f.first == form; });
        // An empty form would match at every position in ApplyText without moving forward, so it
        // must never enter the list. A form already known keeps its first token.
        if (!form.empty() && !known) {
            forms_.emplace_back(form, token);
        }
    }
    // ApplyText takes the first form that fits, so with 123456 and 1234567 both learned the longer
    // must come first, or a stray 7 would follow the token.
    std::stable_sort(forms_.begin(), forms_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

void Redactor::Learn(const nlohmann::json& document) {
    if (document.is_array()) {
        for (const nlohmann::json& element : document) {
            Learn(element);
        }
        return;
    }
    if (!document.is_object()) {
        return;
    }
    for (const auto& [member, value] : document.items()) {
        // The sibling is looked up in the same object: "serial" pairs with "serialHex", "serials"
        // with "serialsHex".
        const auto hex = document.find(member + "Hex");
        if (member == "serial" && value.is_string()) {
            const bool raw = hex != document.end() && hex->is_string();
            AddSerial(value, raw ? FromHex(*hex) : std::string(value));
        } else if (member == "serials" && value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!value[i].is_string()) {
                    continue;
                }
                // Elements pair by index. Where the hex array is shorter or holds a non-string,
                // the shown text serves as the bytes.
                const bool raw = hex != document.end() && hex->is_array() && i < hex->size() &&
                                 (*hex)[i].is_string();
                AddSerial(value[i], raw ? FromHex((*hex)[i]) : std::string(value[i]));
            }
        } else {
            Learn(value);
        }
    }
}

std::string Redactor::ApplyText(const std::string& text) const {
    // One pass, longest form first at each place, so a token is never searched again.
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        bool replaced = false;
        for (const auto& [form, token] : forms_) {
            if (text.compare(at, form.size(), form) != 0) {
                continue;
            }
            const std::size_t end = at + form.size();
            const bool alone =
                (at == 0 || !Alnum(text[at - 1])) && (end == text.size() || !Alnum(text[end]));
            // A short form that matches but does not stand alone leaves the loop running, so a
            // shorter one may still fit: in "ABC-12" the form "ABC-1" is refused because of the 2,
            // while "ABC" is bounded by the hyphen and replaced.
            if (form.size() >= kAnywhereLength || alone) {
                out += token;
                at = end;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += text[at++];
        }
    }
    return out;
}

void Redactor::Apply(nlohmann::json& document) const {
    ApplyValue(document, false);
}

void Redactor::ApplyValue(nlohmann::json& value, bool hexSibling) const {
    if (value.is_string()) {
        // Hex is decoded before the search because the text form would not be found in it: 123456
        // is stored as 313233343536. The token is then encoded too, so the member remains valid
        // hex.
        value = hexSibling ? ToHex(ApplyText(FromHex(value))) : ApplyText(value);
    } else if (value.is_array()) {
        for (nlohmann::json& element : value) {
            // Elements inherit the flag, which is how each string in "serialsHex" gets decoded.
            ApplyValue(element, hexSibling);
        }
    } else if (value.is_object()) {
        for (auto& [member, inner] : value.items()) {
            // A structured member is skipped with everything beneath it. Only values are
            // rewritten, never member names, and the flag is set afresh for each member; one named
            // just "Hex" is treated as text.
            if (!Structured(member)) {
                ApplyValue(inner, member.size() > 3 && member.ends_with("Hex"));
            }
        }
    }
}

}  // namespace keyassist
