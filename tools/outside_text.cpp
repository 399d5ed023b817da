#include "tools/outside_text.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/bytes.h"

namespace keyassist {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] with its code point in *cp, or 0
// when the byte there does not begin one.
std::size_t SequenceAt(std::string_view text, std::size_t i, char32_t* cp) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    // The caller keeps i below text.size(). When the answer is 0, *cp is left as it was.
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest code point that needs this many bytes; a smaller value means an overlong form.
    char32_t least = 0;
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        // 80 to BF only continue a sequence, C0 and C1 could only begin overlong forms, and F5 and
        // up would pass U+10FFFF.
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
        // U+00E9.
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, ED A0 80 gives the surrogate
    // D800 and F4 90 80 80 gives 110000.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *cp = value;
    return length;
}

// The C1 controls, the bidirectional controls, and the invisible format characters that can
// make two texts look alike: the zero-width characters and marks U+200B..U+200F, the Arabic
// letter mark, the line and paragraph separators, the zero-width no-break space (byte order
// mark) and the soft hyphen.
bool ShownAsCodePoint(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0x200B && cp <= 0x200F) || cp == 0x061C ||
           cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0x00AD;
}

std::string Hex(std::string_view bytes) {
    // One char more than the two digits per byte; pop_back drops it again.
    std::string out(bytes.size() * 2 + 1, '\0');
    pellox::BytesToHex(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<std::uint32_t>(bytes.size()), out.data());
    out.pop_back();
    return out;
}

// The text with each byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string Replaced(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = SequenceAt(text, i, &cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moving one byte, not a whole presumed sequence, gives a cut-off E2 82 two
            // replacement characters and keeps valid text right after a bad byte.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool NeedsMending(const nlohmann::json& value) {
    // The type is tested first because get_ref throws on a value that is not a string.
    return value.is_string() && !ValidUtf8(value.get_ref<const std::string&>());
}

void Mend(nlohmann::json& value);

// An array of strings: each bad one mended in place; answers the sibling array of their
// bytes, or null when every string was valid.
nlohmann::json MendArray(nlohmann::json& array) {
    nlohmann::json hex;
    for (std::size_t k = 0; k < array.size(); ++k) {
        nlohmann::json& element = array[k];
        if (NeedsMending(element)) {
            if (hex.is_null()) {
                hex = nlohmann::json::array();
            }
            // Fills the places of the valid elements before this one, so hex[k] speaks of
            // array[k]: for "a", FF, "b" the result is null, "FF", null.
            while (hex.size() < k) {
                hex.push_back(nullptr);
            }
            const std::string& text = element.get_ref<const std::string&>();
            // The hex is taken before the element is overwritten, as text refers to the string
            // inside it.
            hex.push_back(Hex(text));
            element = Replaced(text);
        } else {
            Mend(element);
        }
    }
    while (!hex.is_null() && hex.size() < array.size()) {
        hex.push_back(nullptr);
    }
    return hex;
}

void Mend(nlohmann::json& value) {
    if (value.is_string()) {
        // A string with no member name beside it (an element of an array in an array).
        if (NeedsMending(value)) {
            value = Replaced(value.get_ref<const std::string&>());
        }
        return;
    }
    if (value.is_array()) {
        // An array reached here has no member name to put a sibling beside, so the hex is dropped.
        MendArray(value);
        return;
    }
    if (!value.is_object()) {
        return;
    }
    // Held back until the walk is over, so that the object does not grow while it is being
    // iterated.
    std::vector<std::pair<std::string, nlohmann::json>> siblings;
    nlohmann::json renamed = nlohmann::json::object();
    bool badName = false;
    for (auto& [name, member] : value.items()) {
        badName = badName || !ValidUtf8(name);
        if (NeedsMending(member)) {
            const std::string& text = member.get_ref<const std::string&>();
            siblings.emplace_back(name + "Hex", Hex(text));
            member = Replaced(text);
        } else if (member.is_array()) {
            nlohmann::json hex = MendArray(member);
            if (!hex.is_null()) {
                siblings.emplace_back(name + "Hex", std::move(hex));
            }
        } else {
            Mend(member);
        }
    }
    for (auto& [name, hex] : siblings) {
        value[Replaced(name)] = std::move(hex);
    }
    // Renaming comes after the siblings are in. Their names are already valid and pass through
    // Replaced unchanged, so member and sibling keep matching names.
    if (badName) {
        for (auto& [name, member] : value.items()) {
            renamed[Replaced(name)] = std::move(member);
        }
        value = std::move(renamed);
    }
}

}  // namespace

std::string ShowOutside(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escaped[16];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = SequenceAt(text, i, &cp);
        if (n == 0 || cp < 0x20 || cp == 0x7F) {
            // Going through uint8_t keeps a negative char from being sign-extended: byte FF prints
            // as \xFF, not as eight digits.
            std::snprintf(escaped, sizeof escaped, "\\x%02X",
                          static_cast<unsigned>(static_cast<std::uint8_t>(text[i])));
            out += escaped;
            ++i;
        } else if (ShownAsCodePoint(cp)) {
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(cp));
            out += escaped;
            i += n;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = SequenceAt(text, i, &cp);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::string JsonText(nlohmann::json document) {
    // The document was taken by value, so mending does not touch the caller's copy.
    Mend(document);
    // The writer escapes C0 controls; DEL, the C1 controls, the bidirectional controls and the
    // invisible format characters it leaves raw. Outside strings the text is ASCII, so each one
    // found lies in a string.
    const std::string text = document.dump(2);
    std::string out;
    out.reserve(text.size());
    char escaped[16];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = SequenceAt(text, i, &cp);
        if (n != 0 && (cp == 0x7F || ShownAsCodePoint(cp))) {
            // Four digits are enough without a surrogate pair, as the highest code point that
            // comes here is U+2069.
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
            out += escaped;
        } else {
            out.append(text, i, n != 0 ? n : 1);
        }
        i += n != 0 ? n : 1;
    }
    return out;
}

}  // namespace keyassist
