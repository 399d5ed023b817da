// Text that comes from outside the tool (a key's serial, a certificate's name, a provider's
// name, a device path, a file or folder name, a system message) is data. ShowOutside is the
// one way it reaches a terminal; JsonText is the one way a JSON document holding it is written.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace keyassist {

// ShowOutside: text as it may be printed. C0 controls (newline and tab included), DEL and
// bytes that are not part of valid UTF-8 become \xNN, one per byte; the C1 controls
// U+0080..U+009F, the bidirectional controls U+202A..U+202E and U+2066..U+2069, and the
// invisible format characters U+200B..U+200F, U+061C, U+2028, U+2029, U+FEFF and U+00AD
// become \u{XXXX}, one per code point; everything else stays as it is.
std::string ShowOutside(std::string_view text);

// ValidUtf8: whether text is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
bool ValidUtf8(std::string_view text);

// JsonText: the document as indented JSON text, valid whatever bytes its strings hold. A
// string that is not valid UTF-8 is written with each bad byte as U+FFFD, and its bytes are
// kept, as upper-case hex, in a sibling member named after it with "Hex" appended (an array
// of strings gets a sibling array, null for the elements that were valid). DEL and the code
// points ShowOutside writes as \u{XXXX} are written as \u escapes, like the C0 controls, so
// the text holds none of them raw.
std::string JsonText(nlohmann::json document);

}  // namespace keyassist
