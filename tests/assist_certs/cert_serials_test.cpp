// GetKeyCertSN through the shared library's export, against the simulator serving keys whose
// certificates OpenSSL made with chosen serial numbers. Expected serials are the INTEGERs'
// content bytes as openssl asn1parse shows them; the call log shows which certificates were
// read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/result.h"
#include "tests/assist_certs/by_description.h"
#include "tests/assist_certs/on_key.h"
#include "tests/support/sim_client.h"

namespace pellox::test {
namespace {

// What *pLen and the bytes of pOut hold before a call, to tell what the call wrote.
constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;
constexpr char kFill = '\xEE';

// Joins the serials of certificate files as the export must: each in hex, "|" between.
std::string Joined(const std::vector<std::string>& ders) {
    std::string text;
    for (std::size_t i = 0; i < ders.size(); ++i) {
        if (i > 0) {
            text += '|';
        }
        text += SerialHex(ders[i]);
    }
    return text;
}

class CertSerials : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
    }
    void Load(const std::vector<OnKeyContainer>& containers) {
        ASSERT_TRUE(sim.LoadScenario(OnKeyScenario(containers))) << sim.LastError();
        sim.ClearCallLog();
    }
    // Asks for the length, then fetches the text into an exact-size heap buffer, so that the
    // sanitizer sees a write past it.
    std::uint32_t Fetch(std::string* text) {
        std::uint32_t len = kUntouched;
        const std::uint32_t result = GetKeyCertSN(kOnKeySerial, &len, nullptr);
        if (result != 0) {
            EXPECT_EQ(len, kUntouched) << "an early end leaves *pLen";
            return result;
        }
        auto out = std::make_unique<char[]>(len == 0 ? 1 : len);
        std::uint32_t cap = len;
        const std::uint32_t second = GetKeyCertSN(kOnKeySerial, &cap, out.get());
        EXPECT_EQ(cap, len) << "a big enough capacity stays as given";
        text->assign(out.get(), len);
        return second;
    }
    SimClient sim;
};

// The length-in/length-out protocol on one container: key type 2 serial 01 0A, key type 1
// serial 00 C3 51, so the text is 010A|00C351 (11 characters).
struct OutputCase {
    const char* description;
    bool nullOut;
    std::uint32_t capacity;
    std::uint32_t result;
    std::uint32_t lenAfter;
    std::string written;  // the bytes of pOut after the call, over the capacity (and two more)
};

std::ostream& operator<<(std::ostream& os, const OutputCase& c) {
    return os << c.description;
}

class CertSerialsOutput : public CertSerials, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CertSerialsOutput, FollowsTheLengthProtocol) {
    const OutputCase& c = GetParam();
    SCOPED_TRACE(c.description);
    Load({Matched(7, 7, "serial-00c351.der", "serial-010a.der")});
    ASSERT_EQ(Joined({"serial-010a.der", "serial-00c351.der"}), "010A|00C351");

    std::vector<char> out(c.capacity + 2, kFill);
    std::uint32_t len = c.capacity;
    EXPECT_EQ(GetKeyCertSN(kOnKeySerial, &len, c.nullOut ? nullptr : out.data()), c.result);
    EXPECT_EQ(len, c.lenAfter);
    EXPECT_EQ(std::string(out.data(), out.size()), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertSerialsOutput,
    ::testing::Values(OutputCase{"null pOut asks for the length", true, 3, 0, 11,
                                 std::string(5, kFill)},
                      OutputCase{"exact capacity gets the text and keeps *pLen", false, 11, 0, 11,
                                 "010A|00C351" + std::string(2, kFill)},
                      OutputCase{"larger capacity: no zero byte after the text, *pLen kept", false,
                                 14, 0, 14, "010A|00C351" + std::string(5, kFill)},
                      OutputCase{"capacity 10 is zeroed and gives -1", false, 10, RESULT_MINUS_1,
                                 10, std::string(10, '\0') + std::string(2, kFill)},
                      OutputCase{"capacity 0 gives -1 and writes nothing", false, 0, RESULT_MINUS_1,
                                 0, std::string(2, kFill)}),
    ByDescription{});

// Keys and what GetKeyCertSN makes of them.
struct ListingCase {
    const char* description;
    std::vector<OnKeyContainer> containers;
    std::uint32_t result;
    std::vector<std::string> listed;  // certificate files whose serials make the text
    std::vector<std::string> read;    // certificates the call log shows read
};

std::ostream& operator<<(std::ostream& os, const ListingCase& c) {
    return os << c.description;
}

class CertSerialsListing : public CertSerials, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(CertSerialsListing, ListsTheSerialsOfTheKey) {
    const ListingCase& c = GetParam();
    SCOPED_TRACE(c.description);
    Load(c.containers);
    std::string text;
    EXPECT_EQ(Fetch(&text), c.result);
    if (c.result == 0) {
        EXPECT_EQ(text, Joined(c.listed));
    }
    // The certificates asked for by the length query, the fetch's ones again after them.
    const std::vector<std::string> read = CertificatesRead(sim.CallLog());
    const std::vector<std::string> first(read.begin(),
                                         read.begin() + std::min(read.size(), c.read.size()));
    EXPECT_EQ(first, c.read) << sim.CallLog();
}

OnKeyContainer Certs(const std::string& cert1, const std::string& cert2) {
    return Matched(7, 7, cert1, cert2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CertSerialsListing,
    ::testing::Values(
        ListingCase{"key type 2 before key type 1, containers in order",
                    {Certs("serial-00c351.der", "serial-010a.der"),
                     Certs("serial-7f01.der", "serial-05.der")},
                    0,
                    {"serial-010a.der", "serial-00c351.der", "serial-05.der", "serial-7f01.der"},
                    {"0x2001/2", "0x2001/1", "0x2002/2", "0x2002/1"}},
        ListingCase{"absent certificates are left out",
                    {Certs("serial-05.der", ""), Certs("", "serial-7f01.der")},
                    0,
                    {"serial-05.der", "serial-7f01.der"},
                    {"0x2001/2", "0x2001/1", "0x2002/2", "0x2002/1"}},
        ListingCase{"no container gives an empty text", {}, 0, {}, {}},
        ListingCase{"containers without certificates give an empty text",
                    {Certs("", ""), Certs("", "")},
                    0,
                    {},
                    {"0x2001/2", "0x2001/1", "0x2002/2", "0x2002/1"}},
        ListingCase{"a serial whose top bit is set keeps its leading 00",
                    {Certs("serial-008f12.der", "")},
                    0,
                    {"serial-008f12.der"},
                    {"0x2001/2", "0x2001/1"}},
        ListingCase{"a negative serial is listed as encoded",
                    {Certs("", "serial-negative.der")},
                    0,
                    {"serial-negative.der"},
                    {"0x2001/2", "0x2001/1"}},
        ListingCase{"a serial of 300 bytes, past the 512-character hex step",
                    {Certs("serial-05.der", "serial-300-bytes.der")},
                    0,
                    {"serial-300-bytes.der", "serial-05.der"},
                    {"0x2001/2", "0x2001/1"}},
        ListingCase{"a joined text past 256 characters",
                    {Certs("serial-100-bytes-b.der", "serial-100-bytes-a.der"),
                     Certs("serial-100-bytes-c.der", "")},
                    0,
                    {"serial-100-bytes-a.der", "serial-100-bytes-b.der", "serial-100-bytes-c.der"},
                    {"0x2001/2", "0x2001/1", "0x2002/2", "0x2002/1"}},
        ListingCase{"a serial of 4096 bytes is the largest read",
                    {Certs("serial-05.der", "serial-4096-bytes.der")},
                    0,
                    {"serial-4096-bytes.der", "serial-05.der"},
                    {"0x2001/2", "0x2001/1"}},
        ListingCase{"a serial of 4097 bytes ends the listing",
                    {Certs("serial-05.der", ""), Certs("", "serial-4097-bytes.der"),
                     Certs("serial-7f01.der", "")},
                    ERR_BUFFER_TOO_SMALL,
                    {},
                    {"0x2001/2", "0x2001/1", "0x2002/2"}},
        ListingCase{"a malformed certificate in the second container hides all",
                    {Certs("serial-05.der", "serial-010a.der"), Certs("", "truncated.der"),
                     Certs("serial-7f01.der", "")},
                    ERR_BAD_DATA,
                    {},
                    {"0x2001/2", "0x2001/1", "0x2002/2"}},
        ListingCase{"a certificate of an SM2 key",
                    {Certs("sm2-a.der", "rsa2048.der")},
                    0,
                    {"rsa2048.der", "sm2-a.der"},
                    {"0x2001/2", "0x2001/1"}}),
    ByDescription{});

TEST_F(CertSerials, ListsTheScenarioFileKey) {
    ASSERT_TRUE(sim.LoadScenarioFile(OnKeyPath("serials-key.json"))) << sim.LastError();
    std::uint32_t len = 0;
    ASSERT_EQ(GetKeyCertSN("PXSERIALS", &len, nullptr), 0u);
    std::vector<char> out(len);
    ASSERT_EQ(GetKeyCertSN("PXSERIALS", &len, out.data()), 0u);
    EXPECT_EQ(
        std::string(out.data(), out.size()),
        Joined({"serial-010a.der", "serial-00c351.der", "serial-05.der", "serial-7f01.der",
                "serial-008f12.der", "serial-negative.der", "serial-300-bytes.der",
                "serial-100-bytes-a.der", "serial-100-bytes-b.der", "serial-100-bytes-c.der"}));
}

// Without a single certificate the length is 0 and the buffer is not touched, whatever its
// capacity.
TEST_F(CertSerials, AKeyWithoutCertificatesLeavesTheBufferAlone) {
    for (const std::uint32_t capacity : {0u, 1u, 8u}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        Load({Certs("", ""), Certs("", "")});
        char out[8] = {kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill};
        std::uint32_t len = capacity;
        EXPECT_EQ(GetKeyCertSN(kOnKeySerial, &len, out), 0u);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, kFill));
    }
}

// Arguments are refused before the token library is touched; nothing is written.
TEST_F(CertSerials, RefusesBadArguments) {
    Load({Certs("serial-05.der", "")});
    struct Case {
        const char* description;
        const char* serial;
        bool nullLen;
    };
    for (const Case& c : {Case{"null serial", nullptr, false}, Case{"empty serial", "", false},
                          Case{"null pLen", kOnKeySerial, true}}) {
        SCOPED_TRACE(c.description);
        char out[4] = {kFill, kFill, kFill, kFill};
        std::uint32_t len = sizeof out;
        EXPECT_EQ(GetKeyCertSN(c.serial, c.nullLen ? nullptr : &len, out), ERR_INVALID_ARG);
        EXPECT_EQ(len, sizeof out);
        EXPECT_EQ(std::string(out, sizeof out), std::string(4, kFill));
    }
    EXPECT_EQ(sim.CallLog(), "");
}

// The token library's codes come back unchanged and leave *pLen and pOut alone; only "no
// certificate" is forgiven.
TEST_F(CertSerials, PassesOnTheTokenLibrarysCodes) {
    struct Case {
        const char* description;
        const char* operation;
        std::uint32_t nthCall;
        std::uint32_t code;
        std::uint32_t result;
    };
    for (const Case& c :
         {Case{"listing fails", "ContainerEnumerate", 1, 0xE0609001u, 0xE0609001u},
          Case{"a length query fails", "CertificateRead", 3, 0xE0609002u, 0xE0609002u},
          Case{"a read fails", "CertificateRead", 2, 0xE0609003u, 0xE0609003u},
          Case{"the key's information cannot be read", "TokenGetInfo", 1, 0xE0609004u,
               RESULT_TOKEN_INFO_FAILED},
          Case{"a length query says no certificate", "CertificateRead", 1, TOKEN_NO_CERTIFICATE,
               0}}) {
        SCOPED_TRACE(c.description);
        Load({Certs("serial-05.der", "serial-7f01.der")});
        ASSERT_TRUE(sim.SetFault(c.operation, c.code, c.nthCall));
        char out[16];
        std::memset(out, kFill, sizeof out);
        std::uint32_t len = sizeof out;
        EXPECT_EQ(GetKeyCertSN(kOnKeySerial, &len, out), c.result);
        if (c.result != 0) {
            EXPECT_EQ(len, sizeof out);
            EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, kFill));
        } else {
            EXPECT_EQ(std::string(out, 2), "05") << "key type 2 left out, key type 1 listed";
        }
    }
}

// A token library that reports more than it was given room for is not believed past the
// room: 32 containers are walked, and a certificate is decoded from its own buffer only.
TEST_F(CertSerials, WalksOnlyWhatTheTokenLibraryHandedOver) {
    std::vector<OnKeyContainer> containers(32, Certs("", "serial-05.der"));
    Load(containers);
    ASSERT_TRUE(sim.SetOverstatement("ContainerEnumerate", 7));
    ASSERT_TRUE(sim.SetOverstatement("CertificateRead", 100));
    std::string expected;
    for (int i = 0; i < 32; ++i) {
        expected += i ? "|05" : "05";
    }
    std::string text;
    EXPECT_EQ(Fetch(&text), 0u);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(CertificatesRead(sim.CallLog()).size(), 2u * 2u * 32u);
}

// A serial names a key by its beginning; the first key listed answers when none matches.
TEST_F(CertSerials, FindsTheKeyByItsSerial) {
    ASSERT_TRUE(sim.LoadScenario(
        R"({"keys": [{"slot": 2, "serial": "PXA1", "pin": "135790", "containers": [
                        {"keyState1": 7, "cert1": {"hex": ")" +
        Hex(ReadBytes("serial-05.der")) + R"("}}]},
                     {"slot": 5, "serial": "PXB2", "pin": "135790", "containers": [
                        {"keyState1": 7, "cert1": {"hex": ")" +
        Hex(ReadBytes("serial-7f01.der")) + R"("}}]}]})"))
        << sim.LastError();
    std::uint32_t len = 0;
    EXPECT_EQ(GetKeyCertSN("PXB", &len, nullptr), 0u);
    EXPECT_EQ(len, 4u);
    sim.ClearCallLog();
    EXPECT_EQ(GetKeyCertSN("PXC", &len, nullptr), 0xE0603003u) << "slot 0 holds no key";
    EXPECT_NE(sim.CallLog().find("ContainerEnumerate slot=0 "), std::string::npos);
}

}  // namespace
}  // namespace pellox::test
