/*
 * Renders one set of device findings as text and as JSON, with escape sequences, forged newlines
 * and broken UTF-8 placed in its outside strings. Both tests walk the same table of cases and
 * build their input with the same function, so its fixed records and the expected output must
 * change together. The text must match exactly, with the strings escaped. The JSON must parse back
 * to the given strings, or to mended ones accompanied by the original bytes in hex. Both outputs
 * are also checked line by line for characters that should not appear raw.
 */
#include "tools/devices_render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/outside_text.h"

namespace keyassist {
namespace {

// A hostile text put into every path, driver key and USB id, as it must be shown, and as the
// JSON reads back (null: as given, the text being valid UTF-8).
struct HostileCase {
    const char* what;
    std::string given;
    std::string shown;
    const char* read = nullptr;
};

// The vendor id is in the high 16 bits and the product id in the low 16, so this value is shown as
// 4C2B:7A15.
constexpr std::uint32_t kListed = 0x4C2B7A15;
constexpr std::uint32_t kListedWithoutHid = 0x4C2B7A16;

// Four interfaces, one of each kind the text tells apart, and a USB device of a listed model
// without a HID interface, each outside text ending in the hostile one.
DevicesFindings Findings(const std::string& hostile) {
    // The records cover a listed model that passes the scan, an unlisted one that passes, a path
    // without ids, and an interface whose detail could not be read. Only the first is a counted
    // key, and keysCounted is set by hand to agree with it.
    DevicesFindings f;
    f.listedModels = {kListed, kListedWithoutHid};
    f.interfaces = {
        {0, "\\\\?\\hid#vid_4c2b&pid_7a15#" + hostile, true, kListed, pellox::ScanStep::Passed,
         "{745a17a0}\\0001" + hostile},
        {1, "hid#vid_046a&pid_0011#" + hostile, true, 0x046A0011, pellox::ScanStep::Passed,
         hostile},
        {2, hostile, false, 0, pellox::ScanStep::NoMarker, ""},
        {3, "", false, 0, pellox::ScanStep::Detail, ""},
    };
    f.keysCounted = 1;
    f.usbWithoutHid = {"USB\\VID_4C2B&PID_7A16\\" + hostile};
    return f;
}

// The newline that ends the text yields no extra empty line, so the size of the result is the
// number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string HexOf(std::string_view bytes) {
    std::string out;
    char two[3];
    for (const char c : bytes) {
        // The cast through unsigned char prevents sign extension: where char is signed, 0x9B would
        // become FFFFFF9B, and the three-byte buffer would keep only "FF".
        std::snprintf(two, sizeof two, "%02X",
                      static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += two;
    }
    return out;
}

// A line holds nothing ShowOutside would change: no control byte, DEL, C1 or bidirectional
// control, and no byte that is not UTF-8.
void ExpectNothingRaw(const std::string& text) {
    // The check goes line by line because ShowOutside would escape the newlines that separate
    // them. Escaped text passes unchanged, since its backslashes are left alone.
    for (const std::string& line : Lines(text)) {
        EXPECT_EQ(ShowOutside(line), line);
    }
}

// Some literals are split because a \x escape takes every hex digit that follows: "\x9B2J" in one
// piece would read 9B2 as a single number. Rows with a fourth value are not valid UTF-8, and each
// bad byte there reads back as U+FFFD (EF BF BD). C2 9B is valid, so it needs none.
const HostileCase kHostile[] = {
    {"escape sequences", "\x1B[2J\x1B[31m", "\\x1B[2J\\x1B[31m"},
    {"a title change ended by BEL", "\x1B]0;pwned\x07", "\\x1B]0;pwned\\x07"},
    {"a newline that forges an interface line",
     "x\n  [9] \\\\?\\hid#vid_4c2b&pid_7a15\n      counted: a key (driver key y)",
     "x\\x0A  [9] \\\\?\\hid#vid_4c2b&pid_7a15\\x0A      counted: a key (driver key y)"},
    {"a tab", "a\tb", "a\\x09b"},
    {"DEL", "a\x7F", "a\\x7F"},
    {"a raw 0x9B byte",
     "\x9B"
     "2J",
     "\\x9B2J",
     "\xEF\xBF\xBD"
     "2J"},
    {"UTF-8 C1 CSI",
     "\xC2\x9B"
     "2J",
     "\\u{009B}2J"},
    {"right-to-left override",
     "\xE2\x80\xAE"
     "fdp.exe",
     "\\u{202E}fdp.exe"},
    {"bytes that are not UTF-8",
     "\xFF\xFE"
     "1",
     "\\xFF\\xFE1",
     "\xEF\xBF\xBD\xEF\xBF\xBD"
     "1"},
};

TEST(DevicesRender, TextShowsHostileBytesOnlyEscapedAndOneLinePerLine) {
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.what);
        std::ostringstream out;
        PrintDevices(Findings(c.given), out);
        const std::string& s = c.shown;
        EXPECT_EQ(out.str(),
                  "Listed models (vendor:product): 4C2B:7A15, 4C2B:7A16\n"
                  "HID interfaces seen by the scan: 4\n"
                  "  [0] \\\\?\\hid#vid_4c2b&pid_7a15#" +
                      s +
                      "\n"
                      "      vendor 4C2B, product 7A15, listed model: yes\n"
                      "      counted: a key (driver key {745a17a0}\\0001" +
                      s +
                      ")\n"
                      "  [1] hid#vid_046a&pid_0011#" +
                      s +
                      "\n"
                      "      vendor 046A, product 0011, listed model: no\n"
                      "      passes the scan's tests; not a listed model (driver key " +
                      s +
                      ")\n"
                      "  [2] " +
                      s +
                      "\n"
                      "      not counted: no vid_ and later pid_ in the device path\n"
                      "  [3] (no device path)\n"
                      "      not counted: interface detail unreadable\n"
                      "Keys counted: 1\n"
                      "USB device of a listed model without a HID interface: "
                      "USB\\VID_4C2B&PID_7A16\\" +
                      s +
                      "\n"
                      "  (its HID driver may be missing or not bound)\n");
        ExpectNothingRaw(out.str());
        // Whatever the paths hold, each interface begins one line and the text has its lines.
        const std::vector<std::string> lines = Lines(out.str());
        EXPECT_EQ(lines.size(), 15u);
        std::size_t interfaceLines = 0;
        for (const std::string& line : lines) {
            // rfind limited to position 0 is a starts-with test. Detail lines begin with six
            // spaces and do not match, while an unescaped "\n  [9]" from a path would raise the
            // count to 5.
            interfaceLines += line.rfind("  [", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(interfaceLines, 4u);
    }
}

TEST(DevicesRender, JsonParsesAndKeepsBadBytesInHexMembers) {
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.what);
        const DevicesFindings f = Findings(c.given);
        const std::string text = JsonText(DevicesJson(f));
        // Parsing alone would not prove this: JSON permits DEL, C1 and bidirectional controls raw
        // inside strings, so the renderer has to escape them itself.
        ExpectNothingRaw(text);
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(text)) << text;

        const std::string read = c.read != nullptr ? c.read : c.given;
        const bool mended = c.read != nullptr;
        // The hex member must cover the whole string, prefix included, not just the bad part. It
        // appears only when the string had to be mended. The empty default makes an absent member
        // fail the comparison instead of throwing.
        const auto expectOutside = [&](const nlohmann::json& object, const char* name,
                                       const std::string& prefix, const std::string& given) {
            SCOPED_TRACE(name);
            EXPECT_EQ(object[name], prefix + read);
            const std::string hexName = std::string(name) + "Hex";
            if (mended) {
                EXPECT_EQ(object.value(hexName, ""), HexOf(given));
            } else {
                EXPECT_FALSE(object.contains(hexName));
            }
        };
        const nlohmann::json& interfaces = j["interfaces"];
        // Stops here on a wrong count, because indexing a const JSON array past its end is
        // undefined.
        ASSERT_EQ(interfaces.size(), 4u);
        expectOutside(interfaces[0], "path", "\\\\?\\hid#vid_4c2b&pid_7a15#", f.interfaces[0].path);
        expectOutside(interfaces[0], "driverKey", "{745a17a0}\\0001", f.interfaces[0].driverKey);
        expectOutside(interfaces[1], "path", "hid#vid_046a&pid_0011#", f.interfaces[1].path);
        expectOutside(interfaces[1], "driverKey", "", f.interfaces[1].driverKey);
        expectOutside(interfaces[2], "path", "", f.interfaces[2].path);

        EXPECT_EQ(j["usbWithoutHid"], nlohmann::json::array({"USB\\VID_4C2B&PID_7A16\\" + read}));
        if (mended) {
            // The hex array is compared whole, so it must hold exactly one entry for the one
            // device.
            EXPECT_EQ(j["usbWithoutHidHex"], nlohmann::json::array({HexOf(f.usbWithoutHid[0])}));
        } else {
            EXPECT_FALSE(j.contains("usbWithoutHidHex"));
        }

        // The members that come from the records, not from outside, keep their form.
        EXPECT_EQ(j["keysCounted"], 1);
        EXPECT_EQ(j["listedModels"],
                  nlohmann::json::parse(R"([{"vendor": "4C2B", "product": "7A15"},
                                                               {"vendor": "4C2B", "product": "7A16"}])"));
        EXPECT_EQ(interfaces[0]["vendor"], "4C2B");
        EXPECT_EQ(interfaces[0]["product"], "7A15");
        EXPECT_EQ(interfaces[0]["listedModel"], true);
        EXPECT_EQ(interfaces[0]["counted"], true);
        EXPECT_EQ(interfaces[1]["listedModel"], false);
        EXPECT_EQ(interfaces[1]["passesScan"], true);
        EXPECT_EQ(interfaces[1]["counted"], false);
        // Passing the scan without being a listed model leaves counted false and the reason null;
        // a reason is expected where a scan step failed, as for the next interface.
        EXPECT_EQ(interfaces[1]["notCountedBecause"], nullptr);
        EXPECT_EQ(interfaces[2]["vendor"], nullptr);
        EXPECT_EQ(interfaces[2]["passesScan"], false);
        EXPECT_EQ(interfaces[2]["notCountedBecause"], "no vid_ and later pid_ in the device path");
        // An empty driver key, like the empty path below, is written as null and not as an empty
        // string.
        EXPECT_EQ(interfaces[2]["driverKey"], nullptr);
        EXPECT_EQ(interfaces[3]["path"], nullptr);
    }
}

}  // namespace
}  // namespace keyassist
