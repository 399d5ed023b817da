/*
 * Checks two ways of making text from outside printable: ShowOutside for plain output and JsonText
 * for JSON. Both escape control and invisible format characters and leave ordinary letters of any
 * script as they are. They differ on bytes that are not UTF-8: ShowOutside writes them as escapes
 * in place, while JsonText substitutes U+FFFD and adds a hex copy of the string beside it.
 */
#include "tools/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace keyassist {
namespace {

struct ShowCase {
    const char* what;
    std::string given;
    std::string shown;
};

TEST(ShowOutside, EscapesWhatCouldDriveATerminal) {
    using namespace std::string_literals;
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9B"
    // followed directly by "1m" would be read as \x9B1. The s suffix on "a\0b" keeps all three
    // bytes, where a plain literal would end at the zero.
    const ShowCase cases[] = {
        {"plain ASCII", "Zhang Wei", "Zhang Wei"},
        {"CJK and Latin-1 letters", "\xE5\xBC\xA0 M\xC3\xBC", "\xE5\xBC\xA0 M\xC3\xBC"},
        {"empty", "", ""},
        {"an escape sequence", "a\x1B[2Jb", "a\\x1B[2Jb"},
        {"a title change ended by BEL", "\x1B]0;x\x07", "\\x1B]0;x\\x07"},
        {"newline and carriage return", "line\nbreak\r", "line\\x0Abreak\\x0D"},
        {"tab", "a\tb", "a\\x09b"},
        {"a zero byte", "a\0b"s, "a\\x00b"},
        {"DEL", "del\x7F", "del\\x7F"},
        {"C1 CSI, next to U+00A0 which is kept",
         "\xC2\x9B"
         "1m\xC2\xA0",
         "\\u{009B}1m\xC2\xA0"},
        {"the first and last C1", "\xC2\x80\xC2\x9F", "\\u{0080}\\u{009F}"},
        {"a raw 0x9B byte",
         "K\x9B"
         "2J",
         "K\\x9B2J"},
        {"bytes that are not UTF-8",
         "K\xFF\xFE"
         "1",
         "K\\xFF\\xFE1"},
        {"a lead byte without its continuation", "\xE2\x80", "\\xE2\\x80"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a\\x80b"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"an emoji", "\xF0\x9F\x94\x91", "\xF0\x9F\x94\x91"},
        {"right-to-left override",
         "abc\xE2\x80\xAE"
         "fed",
         "abc\\u{202E}fed"},
        {"the embeddings and overrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"the isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
         "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        {"the neighbours of the bidi controls", "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"the zero-width characters and marks",
         "\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F",
         "\\u{200B}\\u{200C}\\u{200D}\\u{200E}\\u{200F}"},
        {"a serial that looks like PX1", "PX1\xE2\x80\x8B", "PX1\\u{200B}"},
        {"the Arabic letter mark", "\xD8\x9C", "\\u{061C}"},
        {"the line and paragraph separators", "a\xE2\x80\xA8\xE2\x80\xA9z", "a\\u{2028}\\u{2029}z"},
        {"the byte order mark", "\xEF\xBB\xBFPX1", "\\u{FEFF}PX1"},
        {"the soft hyphen", "PX\xC2\xAD\x31", "PX\\u{00AD}1"},
        {"the neighbours of the format characters",
         "\xE2\x80\x8A\xE2\x80\x90\xD8\x9B\xD8\x9D\xEF\xBB\xBE\xEF\xBC\x81\xC2\xAC\xC2\xAE",
         "\xE2\x80\x8A\xE2\x80\x90\xD8\x9B\xD8\x9D\xEF\xBB\xBE\xEF\xBC\x81\xC2\xAC\xC2\xAE"},
        {"a backslash stays", "a\\x41", "a\\x41"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShowOutside(c.given), c.shown);
    }
}

TEST(JsonText, TextThatIsNotUtf8StaysValidAndKeepsItsBytes) {
    nlohmann::json document = {
        {"serial",
         "K\xFF\xFE"
         "1"},
        {"good", "PX2026000001"},
        {"keys", {{{"serial", "\xC3"}}, {{"serial", "ok"}}}},
        {"serials", {"A", "B\x80", "C"}},
        {"plain", {"A", "B"}},
        {"count", 3},
    };
    // parse throws on malformed JSON or invalid UTF-8, so getting past this line already shows
    // that the output is valid.
    const nlohmann::json read = nlohmann::json::parse(JsonText(document));
    EXPECT_EQ(read["serial"],
              "K\xEF\xBF\xBD\xEF\xBF\xBD"
              "1");
    // The hex covers the whole string, not just the bad bytes: 4B is K, FF and FE are the replaced
    // bytes, 31 is the digit 1.
    EXPECT_EQ(read["serialHex"], "4BFFFE31");
    EXPECT_EQ(read["good"], "PX2026000001");
    EXPECT_FALSE(read.contains("goodHex"));
    EXPECT_EQ(read["keys"][0]["serial"], "\xEF\xBF\xBD");
    EXPECT_EQ(read["keys"][0]["serialHex"], "C3");
    EXPECT_FALSE(read["keys"][1].contains("serialHex"));
    EXPECT_EQ(read["serials"], nlohmann::json({"A", "B\xEF\xBF\xBD", "C"}));
    // The hex array runs parallel to serials, with null where the element was valid, so index 1
    // holds the bytes of "B\x80".
    EXPECT_EQ(read["serialsHex"], nlohmann::json({nullptr, "4280", nullptr}));
    EXPECT_FALSE(read.contains("plainHex"));
    EXPECT_EQ(read["count"], 3);
}

TEST(JsonText, ValidTextReadsBackAsItWasWithNoControlRaw) {
    const nlohmann::json document = {
        {"name", "\xE5\xBC\xA0\x1B[2J\x7F\xC2\x9B\xE2\x80\xAE\xE2\x81\xA9\xC2\xA0"},
        {"serial", "\xEF\xBB\xBFPX\xC2\xAD\x31\xE2\x80\x8B\xE2\x80\xA8"}};
    const std::string text = JsonText(document);
    // Equality also shows that valid strings gain no Hex member.
    EXPECT_EQ(nlohmann::json::parse(text), document);
    EXPECT_NE(text.find("\xE5\xBC\xA0\\u001b[2J\\u007f\\u009b\\u202e\\u2069\xC2\xA0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\\ufeffPX\\u00ad1\\u200b\\u2028"), std::string::npos) << text;
}

}  // namespace
}  // namespace keyassist
