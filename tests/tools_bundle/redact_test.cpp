#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/bundle_redact.h"
#include "tools/outside_text.h"

namespace keyassist {
namespace {

constexpr std::array<std::uint8_t, 32> kSalt{1, 2, 3};
constexpr std::array<std::uint8_t, 32> kOtherSalt{9};

// A document shaped like the report's JSON as JsonText writes it: a key serial that is not
// UTF-8 (U+FFFD in the text, its bytes in the Hex sibling), a plain one, certificate serials
// in a "serials" array and in "serial", a short certificate serial, and the serials again
// inside free text and inside another member's Hex sibling.
nlohmann::json Document() {
    return nlohmann::json::parse(R"({
      "keys": [{"serial": "K\ufffd\ufffd1", "serialHex": "4BFFFE31", "slot": 1},
               {"serial": "PX2026000001", "slot": 2}],
      "keyCertificates": [{
        "serial": "PX2026000001",
        "getKeyCertSN": {"code": "0x00000005", "serials": ["009A2026000002", "05"]},
        "certificates": [{"container": "0x2005", "serial": "05",
                          "subject": {"commonName": "PX2026000001 RSA",
                                      "commonNameHex": "434E3A204BFFFE3120"},
                          "validity": {"time": "2026-12-05 17:00:32 UTC"}}]
      }]
    })");
}

std::string Text(const nlohmann::json& document) {
    return JsonText(document);
}

TEST(Redactor, LeavesNoSerialInAnyForm) {
    Redactor redactor(kSalt);
    nlohmann::json document = Document();
    redactor.Learn(document);
    redactor.Apply(document);
    const std::string text = Text(document);
    const std::string report = redactor.ApplyText(
        "  serial: " +
        ShowOutside("K\xFF\xFE"
                    "1") +
        "\n  serial: PX2026000001\n"
        "    serials: 009A2026000002|05\n      not before: 2026-12-05 17:00:32 UTC\n");
    for (const std::string& form :
         {std::string("4BFFFE31"),
          std::string("K\xEF\xBF\xBD\xEF\xBF\xBD"
                      "1"),
          std::string("K\\xFF\\xFE1"), std::string("PX2026000001"), std::string("2026000001"),
          std::string("009A2026000002"), std::string("\"05\""), std::string("|05")}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(text.find(form), std::string::npos) << text;
        EXPECT_EQ(report.find(form), std::string::npos) << report;
    }
    // The same serial gets the same token wherever it stands.
    const std::string px = redactor.Token("PX2026000001");
    EXPECT_EQ(document["keys"][1]["serial"], px);
    EXPECT_EQ(document["keyCertificates"][0]["serial"], px);
    EXPECT_EQ(document["keyCertificates"][0]["certificates"][0]["subject"]["commonName"],
              px + " RSA");
    const std::string k = redactor.Token(
        "K\xFF\xFE"
        "1");
    EXPECT_EQ(document["keys"][0]["serial"], k);
    EXPECT_NE(report.find("serial: " + k + "\n"), std::string::npos) << report;
    // The Hex siblings hold the token's bytes, still as hex.
    std::string kHex;
    for (const char c : k) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        kHex += kDigits[static_cast<unsigned char>(c) >> 4];
        kHex += kDigits[c & 0x0F];
    }
    EXPECT_EQ(document["keys"][0]["serialHex"], kHex);
    EXPECT_EQ(document["keyCertificates"][0]["certificates"][0]["subject"]["commonNameHex"],
              "434E3A20" + kHex + "20");
}

TEST(Redactor, KeepsCodesDatesAndIdentifiersAroundAShortSerial) {
    Redactor redactor(kSalt);
    nlohmann::json document = Document();
    redactor.Learn(document);
    redactor.Apply(document);
    const nlohmann::json& key = document["keyCertificates"][0];
    EXPECT_EQ(key["getKeyCertSN"]["code"], "0x00000005");
    EXPECT_EQ(key["certificates"][0]["container"], "0x2005");
    EXPECT_EQ(key["certificates"][0]["serial"], redactor.Token("05"));
    EXPECT_EQ(redactor.ApplyText("0x00000005 and 2026-12-22 but 05|7F"),
              "0x00000005 and 2026-12-22 but " + redactor.Token("05") + "|7F");
}

TEST(Redactor, TokensDependOnTheSaltAndTheSerial) {
    const Redactor one(kSalt);
    const Redactor other(kOtherSalt);
    EXPECT_EQ(one.Token("PX1"), one.Token("PX1"));
    EXPECT_NE(one.Token("PX1"), one.Token("PX2"));
    EXPECT_NE(one.Token("PX1"), other.Token("PX1"));
    EXPECT_EQ(one.Token("PX1").rfind("redacted-", 0), 0u);
    EXPECT_EQ(one.Token("PX1").size(), std::string("redacted-").size() + 12);
}

}  // namespace
}  // namespace keyassist
