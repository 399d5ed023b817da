// The token library simulator on its own: loaded through the real module loader and driven
// through its own table, the way the library drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/sim_control.h"
#include "tests/support/sim_client.h"
#include "token/records.h"

namespace pellox {
namespace {

using test::GetProcessEnvNumber;
using test::SetProcessEnv;
using test::SimClient;

// Calls the simulator through the function table it hands out and checks the results, the bytes
// written and the call log. The fixture starts its cases on the demo key with the library
// initialised and the log empty, so expected log texts and call counts begin at zero. Token
// operations go through table.pfn, while faults, scenarios, PIN checks and the log go through
// SimClient. The two SimModule cases hold their own clients instead, because they look at a
// freshly loaded module before any reset or LibInitialize.
constexpr const char* kDemoSerial = "PX2026000001";
constexpr const char* kDemoPin = "135790";
constexpr std::uint32_t kDemoSlot = 1;
// The two containers answer for different key types: this one has a certificate for type 1 and
// none for type 2, the SM2 one the other way round.
constexpr std::uint32_t kRsaContainer = 0x2001;
constexpr std::uint32_t kSm2Container = 0x2002;
constexpr std::uint32_t kInjected = 0xE0601234;

// A file that cannot be opened gives an empty vector, not an error, so callers have to notice that
// through the comparison. Binary mode keeps the DER bytes from being changed by newline
// translation.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks for the needle as one unbroken run of bytes, so a match shows order and adjacency as well
// as content.
bool Contains(const std::vector<std::uint8_t>& hay, const std::uint8_t* needle, std::size_t n) {
    return std::search(hay.begin(), hay.end(), needle, needle + n) != hay.end();
}

// A loaded simulator on the demo key, its table fetched and LibInitialize done.
class Sim : public ::testing::Test {
  protected:
    // The order matters. Reset goes back to the demo key, the table must be there before Op can be
    // used, and LibInitialize must succeed before the other operations answer. The log is cleared
    // last, which also sets the call counts to zero, so these setup calls do not appear in what a
    // case expects. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(sim.Loaded());
        sim.Reset();
        ASSERT_EQ(sim.GetFunctionList(&table), 0u);
        ASSERT_EQ(Op<FnLibInitialize>(SLOT_LIB_INITIALIZE)(), 0u);
        sim.ClearCallLog();
    }

    // The caller must name the function type that belongs to the slot: the cast accepts any
    // pairing, and a wrong one would call through the wrong signature. An empty slot comes back as
    // a null pointer.
    template <class Fn>
    Fn Op(TokenSlot slot) const {
        return reinterpret_cast<Fn>(table.pfn[slot]);
    }
    // Takes the lengths separately from the text so that a case can pass a buffer longer than the
    // PIN it means.
    std::uint32_t PinChange(std::uint32_t slot, const char* oldPin, std::uint32_t oldLen,
                            const char* newPin, std::uint32_t newLen) const {
        return Op<FnPinChange>(SLOT_PIN_CHANGE)(slot, kPinTypeUser, oldPin, oldLen, newPin, newLen);
    }
    // Works on the demo slot with the full length of both strings. An empty string gives length 0,
    // which is how the refusal of an empty new PIN is reached.
    std::uint32_t PinChange(const char* oldPin, const char* newPin) const {
        return PinChange(kDemoSlot, oldPin, static_cast<std::uint32_t>(std::strlen(oldPin)), newPin,
                         static_cast<std::uint32_t>(std::strlen(newPin)));
    }
    // Starts from 0xFFFF, a count no case expects, so a query that writes nothing also fails the
    // caller's comparison.
    std::uint32_t Tries() const {
        std::uint32_t remaining = 0xFFFF;
        EXPECT_TRUE(sim.PinTries(kDemoSerial, &remaining, nullptr));
        return remaining;
    }
    // Asks for the length with a null buffer, then reads into a buffer of exactly that size. If
    // the length query fails, its code stays in *result and the read is skipped; otherwise *result
    // holds the code of the read.
    std::vector<std::uint8_t> ReadCert(std::uint32_t container, std::uint32_t keyType,
                                       std::uint32_t* result) const {
        const auto read = Op<FnCertificateRead>(SLOT_CERTIFICATE_READ);
        std::uint32_t len = 0;
        *result = read(container, keyType, nullptr, &len);
        if (*result != 0) {
            return {};
        }
        std::vector<std::uint8_t> der(len);
        *result = read(container, keyType, der.data(), &len);
        // Follows the length the read reported. A report larger than the buffer would append
        // zeros, so the caller's comparison fails without reading outside the vector.
        der.resize(len);
        return der;
    }

    // Keeps the module loaded for the length of the case. The pointers in table lead into that
    // module, so they are good only while it stays loaded.
    SimClient sim;
    SlotFunctionList table{};
};

// Walks all kSlotCount entries and not just the used ones, so a slot filled by mistake fails as
// well as one left out.
TEST_F(Sim, TableHoldsExactlyTheUsedSlots) {
    constexpr std::array<std::size_t, 12> used = {0, 2, 5, 7, 22, 25, 26, 36, 80, 103, 104, 125};
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        SCOPED_TRACE(k);
        const bool isUsed = std::find(used.begin(), used.end(), k) != used.end();
        EXPECT_EQ(table.pfn[k] != nullptr, isUsed);
    }
    EXPECT_EQ(table.u4Size, kSlotFunctionListSize);  // the preset words are left alone
    EXPECT_EQ(table.u4Reserved, 0u);
}

// The demo key: one slot, two containers in states (7,0) and (0,7), certificates made by
// OpenSSL whose public keys are exactly those PublicKeyExport gives.
TEST_F(Sim, DemoKeyMatchesItsCertificates) {
    std::array<std::uint32_t, 1024> slots{};
    // In the enumerations the count goes in as the room, in entries, and comes out as the number
    // of items, so it is set again before the next call.
    std::uint32_t count = 1024;
    ASSERT_EQ(Op<FnSlotEnumerate>(SLOT_SLOT_ENUMERATE)(1, slots.data(), &count), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(slots[0], kDemoSlot);

    TokenInfo info{};
    ASSERT_EQ(Op<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO)(kDemoSlot, &info), 0u);
    // Reads the serial at byte 44 instead of through its field, which pins the layout of the
    // record: moving the field fails here even if the simulator and the struct still agree.
    EXPECT_STREQ(reinterpret_cast<const char*>(&info) + 44, kDemoSerial);

    std::array<std::uint32_t, 32> ids{};
    count = 32;
    ASSERT_EQ(Op<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE)(kDemoSlot, ids.data(), &count),
              0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], kRsaContainer);
    EXPECT_EQ(ids[1], kSm2Container);

    ContainerInfo ci{};
    ASSERT_EQ(Op<FnContainerGetInfo>(SLOT_CONTAINER_GET_INFO)(kRsaContainer, &ci), 0u);
    EXPECT_EQ(ci.u4KeyState1, 7u);
    EXPECT_EQ(ci.u4KeyState2, 0u);
    ASSERT_EQ(Op<FnContainerGetInfo>(SLOT_CONTAINER_GET_INFO)(kSm2Container, &ci), 0u);
    EXPECT_EQ(ci.u4KeyState1, 0u);
    EXPECT_EQ(ci.u4KeyState2, 7u);

    std::uint32_t result = 0;
    const auto rsaCert = ReadCert(kRsaContainer, 1, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(rsaCert, ReadFile(PELLOX_SOURCE_DIR "/sim/demo/demo-rsa2048.der"));
    // Guards the comparison above, where a missing file and an empty answer would be equal. The
    // 0x30 checked next is the DER tag of a SEQUENCE, the outermost element of a certificate.
    ASSERT_GT(rsaCert.size(), 300u);
    EXPECT_EQ(rsaCert[0], 0x30);
    // The returned bytes are dropped because the length query already fails and leaves its code in
    // result.
    ReadCert(kRsaContainer, 2, &result);
    EXPECT_EQ(result, VXSIM_NO_CERTIFICATE);

    PublicKeyBlob blob{};
    const auto exportKey = Op<FnPublicKeyExport>(SLOT_PUBLIC_KEY_EXPORT);
    ASSERT_EQ(exportKey(kRsaContainer, 1, &blob), 0u);
    EXPECT_EQ(blob.u4Algorithm, 1u);
    // The key length is in bytes: 256 * 8 = 2048 bits. The exponent below is big-endian, so 01 00
    // 01 is 65537.
    EXPECT_EQ(blob.u4KeyLength, 256u);
    EXPECT_EQ(blob.rsa.u4ExponentLength, 3u);
    EXPECT_EQ(blob.rsa.u1Exponent[0], 0x01);
    EXPECT_EQ(blob.rsa.u1Exponent[1], 0x00);
    EXPECT_EQ(blob.rsa.u1Exponent[2], 0x01);
    // The modulus INTEGER of the certificate: 02 82 01 01 00, then the blob's 256 bytes.
    std::array<std::uint8_t, 261> modulus = {0x02, 0x82, 0x01, 0x01, 0x00};
    // 02 is the INTEGER tag, 82 announces two length bytes, and 01 01 makes 257 bytes: one zero
    // byte that keeps the number positive, then 256 of modulus. With the 5 bytes in front that
    // fills the 261 of the array. A match shows that the blob holds the modulus big-endian from
    // its first byte.
    std::copy_n(blob.rsa.u1Modulus.begin(), 256, modulus.begin() + 5);
    EXPECT_TRUE(Contains(rsaCert, modulus.data(), modulus.size()));
    // The modulus area is larger than this key. The blob started zeroed, so this shows that
    // nothing but zeros was put behind the 256 bytes.
    EXPECT_TRUE(std::all_of(blob.rsa.u1Modulus.begin() + 256, blob.rsa.u1Modulus.end(),
                            [](std::uint8_t b) { return b == 0; }));

    const auto sm2Cert = ReadCert(kSm2Container, 2, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(sm2Cert, ReadFile(PELLOX_SOURCE_DIR "/sim/demo/demo-sm2.der"));
    ASSERT_EQ(exportKey(kSm2Container, 2, &blob), 0u);
    EXPECT_EQ(blob.u4Algorithm, 2u);
    EXPECT_EQ(blob.u4KeyLength, 32u);
    // The certificate's subjectPublicKey BIT STRING: 03 42 00 04, X, Y.
    std::array<std::uint8_t, 68> point = {0x03, 0x42, 0x00, 0x04};
    // 03 is the BIT STRING tag and 0x42 its length of 66 bytes: 00 for no unused bits, 04 for an
    // uncompressed point, then 32 bytes each of X and Y. X therefore lands at 4 and Y at 4 + 32 =
    // 36, and 36 + 32 gives the 68 of the array.
    std::copy_n(blob.sm2.u1X.begin(), 32, point.begin() + 4);
    std::copy_n(blob.sm2.u1Y.begin(), 32, point.begin() + 36);
    EXPECT_TRUE(Contains(sm2Cert, point.data(), point.size()));
    EXPECT_EQ(exportKey(kSm2Container, 1, &blob), VXSIM_ERR_NO_PUBLIC_KEY);
}

// The length goes in as the room and comes out as the certificate's size. The case takes the ways
// through that in turn: null buffer, one byte short, 8 bytes to spare, then three calls that fail.
// The log text at the end lists the calls in this order, so a read added here changes both that
// text and the count of 6.
TEST_F(Sim, CertificateReadLengthProtocol) {
    const auto read = Op<FnCertificateRead>(SLOT_CERTIFICATE_READ);
    std::uint32_t len = 0;
    ASSERT_EQ(read(kRsaContainer, 1, nullptr, &len), 0u);
    const std::uint32_t size = len;
    ASSERT_GT(size, 0u);

    // The 0xAA filler and the 8 extra bytes make any write visible, both one that should not
    // happen and one past the end.
    std::vector<std::uint8_t> buf(size + 8, 0xAA);
    // One byte short is refused as a whole: the needed size is reported, but not even the part
    // that fits is written.
    len = size - 1;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), VXSIM_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, size);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0xAA; }));

    len = size + 8;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), 0u);
    EXPECT_EQ(len, size);
    EXPECT_EQ(buf[0], 0x30);
    // The first byte after the certificate is still filler, so the read stopped at size and did
    // not use the rest of the room.
    EXPECT_EQ(buf[size], 0xAA);

    // 77 is a marker. A failing call other than "too small" must leave the length as it was, which
    // is also why the last three log lines carry no length after the result.
    len = 77;
    EXPECT_EQ(read(kSm2Container, 1, nullptr, &len), VXSIM_NO_CERTIFICATE);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(read(0x9999, 1, nullptr, &len), VXSIM_ERR_NO_SUCH_CONTAINER);
    EXPECT_EQ(read(kRsaContainer, 3, nullptr, &len), VXSIM_ERR_BAD_ARGUMENT);

    EXPECT_EQ(
        sim.CallLog(),
        "CertificateRead container=0x2001 type=1 buf=null len=0 -> 0x00000000 len=" +
            std::to_string(size) + "\n" + "CertificateRead container=0x2001 type=1 buf=set len=" +
            std::to_string(size - 1) + " -> 0xE0603004 len=" + std::to_string(size) + "\n" +
            "CertificateRead container=0x2001 type=1 buf=set len=" + std::to_string(size + 8) +
            " -> 0x00000000 len=" + std::to_string(size) + "\n" +
            "CertificateRead container=0x2002 type=1 buf=null len=77 -> 0xE0603106\n"
            "CertificateRead container=0x9999 type=1 buf=null len=77 -> 0xE0603005\n"
            "CertificateRead container=0x2001 type=3 buf=null len=77 -> 0xE0603002\n");
    EXPECT_EQ(sim.CountCalls("CertificateRead"), 6u);
}

// Wrong PINs use up tries; the last one still answers "incorrect", then the PIN is locked.
// Lengths count: only len bytes of each buffer are taken. No PIN reaches the log.
TEST_F(Sim, PinChangeSemanticsAndNoPinInTheLog) {
    // The demo key allows 10 tries, and a wrong old PIN takes one of them.
    EXPECT_EQ(PinChange("Xy9999", "Abc123xyz"), VXSIM_PIN_INCORRECT);
    EXPECT_EQ(Tries(), 9u);
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, kDemoPin));

    // Old "135790" and new "Qw7Rt2" out of longer buffers.
    EXPECT_EQ(PinChange(kDemoSlot, "135790JUNK", 6, "Qw7Rt2JUNK", 6), 0u);
    // A successful change gives all tries back: 9 before it, 10 after it.
    EXPECT_EQ(Tries(), 10u);
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, "Qw7Rt2"));
    EXPECT_FALSE(sim.PinEquals(kDemoSerial, kDemoPin));
    EXPECT_FALSE(sim.PinEquals(kDemoSerial, "Qw7Rt2JUNK"));

    // The old PIN is right here, so it is the empty new one that is refused, and the stored PIN
    // stays.
    EXPECT_EQ(PinChange("Qw7Rt2", ""), VXSIM_PIN_INVALID);
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, "Qw7Rt2"));
    EXPECT_EQ(PinChange(99, "Qw7Rt2", 6, "Zx9Vb8", 6), VXSIM_ERR_NO_SUCH_SLOT);

    // Runs for left = 9 down to 0, ten wrong PINs. left is unsigned, so after 0 it wraps to
    // 0xFFFFFFFF and left + 1 becomes 0, which ends the loop; a test of left >= 0 would be true
    // forever.
    for (std::uint32_t left = 9; left + 1 > 0; --left) {
        EXPECT_EQ(PinChange("Wrong1", "Zx9Vb8"), VXSIM_PIN_INCORRECT);
        EXPECT_EQ(Tries(), left);
    }
    // Once locked, even the right old PIN is refused and the PIN is not changed.
    EXPECT_EQ(PinChange("Qw7Rt2", "Zx9Vb8"), VXSIM_PIN_LOCKED);
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, "Qw7Rt2"));

    // Both start non-zero so that the zeros expected below must have been written by the call.
    std::uint32_t tries = 5;
    std::uint32_t flag = 5;
    EXPECT_EQ(Op<FnPinGetInfo>(SLOT_PIN_GET_INFO)(kDemoSlot, 1, nullptr, &tries, &flag), 0u);
    EXPECT_EQ(tries, 0u);
    EXPECT_EQ(flag, 0u);

    const std::string log = sim.CallLog();
    // The lengths are logged in place of the PINs: "Xy9999" is 6 bytes and "Abc123xyz" is 9. The
    // number of tries is the one left after the call.
    EXPECT_NE(log.find("PinChange slot=1 type=1 oldLen=6 newLen=9 -> 0xE0603007 tries=9\n"),
              std::string::npos);
    EXPECT_NE(log.find("PinChange slot=1 type=1 oldLen=6 newLen=6 -> 0x00000000 tries=10\n"),
              std::string::npos);
    EXPECT_NE(log.find("PinChange slot=1 type=1 oldLen=6 newLen=6 -> 0xE0616983 tries=0\n"),
              std::string::npos);
    // The list covers right, wrong and new PINs, and also JUNK, the tail behind the given length,
    // which would turn up if a buffer were logged as a whole string.
    for (const char* pin :
         {"135790", "Xy9999", "Abc123xyz", "Qw7Rt2", "Wrong1", "Zx9Vb8", "JUNK"}) {
        EXPECT_EQ(log.find(pin), std::string::npos) << pin;
    }
    // One wrong PIN, one change, one empty new PIN, one unknown slot, ten wrong PINs and one
    // locked attempt make 15, so refused calls count too.
    EXPECT_EQ(sim.CountCalls("PinChange"), 15u);
}

TEST_F(Sim, ApplicationHandlesAndPinInfo) {
    const auto open = Op<FnApplicationOpen>(SLOT_APPLICATION_OPEN);
    const auto close = Op<FnApplicationClose>(SLOT_APPLICATION_CLOSE);
    const auto pinInfo = Op<FnPinGetInfo>(SLOT_PIN_GET_INFO);
    std::uint32_t handle = 0;
    EXPECT_EQ(open(kDemoSlot, "OtherApp", &handle), VXSIM_ERR_NO_SUCH_APPLICATION);
    EXPECT_EQ(open(7, kTokenApplicationName, &handle), VXSIM_ERR_NO_SUCH_SLOT);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(open(kDemoSlot, kTokenApplicationName, &handle), 0u);
    // The two failed opens used up no handle number: the first success gets the base plus 1,
    // logged as 0x1001.
    EXPECT_EQ(handle, VXSIM_HANDLE_BASE + 1);

    std::uint32_t max = 0;
    std::uint32_t tries = 0;
    std::uint32_t flag = 9;
    // PinGetInfo takes an open handle or a slot number in the same argument, and the outputs not
    // wanted may be null. The log still shows all three values.
    EXPECT_EQ(pinInfo(handle, 1, nullptr, &tries, &flag), 0u);
    EXPECT_EQ(tries, 10u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(pinInfo(kDemoSlot, 1, &max, nullptr, nullptr), 0u);
    EXPECT_EQ(max, 10u);
    EXPECT_EQ(close(handle), 0u);
    EXPECT_EQ(close(handle), VXSIM_ERR_BAD_HANDLE);

    // A closed handle is no slot either: nothing is written.
    tries = 1234;
    // After the close, 0x1001 is no longer known as a handle and is taken as a slot number, which
    // is why the log says slot=4097 and the error is the one for slots.
    EXPECT_EQ(pinInfo(handle, 1, &max, &tries, &flag), VXSIM_ERR_NO_SUCH_SLOT);
    EXPECT_EQ(tries, 1234u);

    EXPECT_EQ(sim.CallLog(),
              "ApplicationOpen slot=1 name=OtherApp -> 0xE0603006\n"
              "ApplicationOpen slot=7 name=WenloAppNetBankV2 -> 0xE0603003\n"
              "ApplicationOpen slot=1 name=WenloAppNetBankV2 -> 0x00000000 handle=0x1001\n"
              "PinGetInfo handle=0x1001 type=1 -> 0x00000000 max=10 tries=10 flag=0\n"
              "PinGetInfo slot=1 type=1 -> 0x00000000 max=10 tries=10 flag=0\n"
              "ApplicationClose handle=0x1001 -> 0x00000000\n"
              "ApplicationClose handle=0x1001 -> 0xE0603009\n"
              "PinGetInfo slot=4097 type=1 -> 0xE0603003\n");
}

// Faults: once at the n-th call, or from the n-th call on, counted from when they are set;
// a faulted call writes nothing (an injected 0 included).
TEST_F(Sim, FaultsOnceAndFromNthCall) {
    const auto getInfo = Op<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO);
    TokenInfo info{};
    EXPECT_EQ(getInfo(kDemoSlot, &info), 0u);  // before the fault: not counted

    // The arguments are the operation, the code to return, the call to hit counted from 1, and
    // whether it hits once. With 2 and true the first call works, the second is faulted and the
    // third works again.
    ASSERT_TRUE(sim.SetFault("TokenGetInfo", kInjected, 2, true));
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(getInfo(kDemoSlot, &info), 0u);
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(getInfo(kDemoSlot, &info), kInjected);
    // The cast is needed where char is signed: there the stored byte reads as -86, while a plain
    // 0xAA is 170 and would not compare equal.
    EXPECT_EQ(info.szSerialNumber[0], static_cast<char>(0xAA));
    EXPECT_EQ(getInfo(kDemoSlot, &info), 0u);

    const auto pinInfo = Op<FnPinGetInfo>(SLOT_PIN_GET_INFO);
    // An injected 0 looks like success but leaves the outputs alone, so the untouched 77 is the
    // sign of the fault. With false it stays in force from the second call on, which the loop
    // checks three times.
    ASSERT_TRUE(sim.SetFault("PinGetInfo", 0, 2, false));
    std::uint32_t tries = 77;
    EXPECT_EQ(pinInfo(kDemoSlot, 1, nullptr, &tries, nullptr), 0u);
    EXPECT_EQ(tries, 10u);
    for (int i = 0; i < 3; ++i) {
        tries = 77;
        EXPECT_EQ(pinInfo(kDemoSlot, 1, nullptr, &tries, nullptr), 0u);
        EXPECT_EQ(tries, 77u);
    }
    sim.ClearFaults();
    EXPECT_EQ(pinInfo(kDemoSlot, 1, nullptr, &tries, nullptr), 0u);
    EXPECT_EQ(tries, 10u);

    EXPECT_FALSE(sim.SetFault("NoSuchOperation", 1, 1, true));
    // Calls are counted from 1, so a fault at call 0 is refused, like an unknown operation name.
    EXPECT_FALSE(sim.SetFault("PinChange", 1, 0, true));

    // The entry itself, and table slots left empty.
    ASSERT_TRUE(sim.SetFault("SlotGetFunctionList", kInjected, 1, true));
    // Starts zeroed, so the null entry after the faulted call shows that no table was written.
    SlotFunctionList again{};
    EXPECT_EQ(sim.GetFunctionList(&again), kInjected);
    EXPECT_EQ(again.pfn[0], nullptr);
    // Emptying a slot acts on tables fetched afterwards. The fixture's table keeps its pointers
    // and serves as the reference for the other slots.
    ASSERT_TRUE(sim.SetEmptySlot(7));
    EXPECT_FALSE(sim.SetEmptySlot(145));
    ASSERT_EQ(sim.GetFunctionList(&again), 0u);
    EXPECT_EQ(again.pfn[7], nullptr);
    EXPECT_EQ(again.pfn[2], table.pfn[2]);
    // Brings emptied slots back as well as removing faults, seen in the next table fetched.
    sim.ClearFaults();
    ASSERT_EQ(sim.GetFunctionList(&again), 0u);
    EXPECT_EQ(again.pfn[7], table.pfn[7]);

    const std::string log = sim.CallLog();
    EXPECT_NE(log.find("TokenGetInfo slot=1 -> 0xE0601234 (fault)\n"), std::string::npos);
    EXPECT_NE(log.find("PinGetInfo slot=1 type=1 -> 0x00000000 (fault)\n"), std::string::npos);
    EXPECT_NE(log.find("SlotGetFunctionList -> 0xE0601234 (fault)\n"), std::string::npos);
    EXPECT_NE(log.find("SlotGetFunctionList -> 0x00000000 empty=7\n"), std::string::npos);
    // One call before the fault and three after it was set; the faulted call counts too. The entry
    // was called three times in this case, the setup's own call having been cleared with the log.
    EXPECT_EQ(sim.CountCalls("TokenGetInfo"), 4u);
    EXPECT_EQ(sim.CountCalls("SlotGetFunctionList"), 3u);
}

// A token library that reports more than it was given room for: what fits of the truth is
// written, the room plus the overstatement is reported, and the call succeeds. Size queries
// stay honest.
TEST_F(Sim, OverstatementsReportMoreThanTheRoom) {
    ASSERT_TRUE(sim.LoadScenario(R"({"keys": [
        {"slot": 3, "serial": "A", "pin": "1", "containers": [{}, {}, {}]},
        {"slot": 5, "serial": "B", "pin": "1"}]})"))
        << sim.LastError();
    const auto slotEnumerate = Op<FnSlotEnumerate>(SLOT_SLOT_ENUMERATE);
    const auto containerEnumerate = Op<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE);
    ASSERT_TRUE(sim.SetOverstatement("SlotEnumerate", 4));
    ASSERT_TRUE(sim.SetOverstatement("ContainerEnumerate", 30));

    std::array<std::uint32_t, 4> ids;
    ids.fill(0xAAAA);
    // Two keys but room for one: one identifier is written and 1 + 4 = 5 is reported, where an
    // honest enumeration would answer that the buffer is too small.
    std::uint32_t count = 1;
    EXPECT_EQ(slotEnumerate(1, ids.data(), &count), 0u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 0xAAAAu) << "nothing beyond the room";
    count = 0;
    EXPECT_EQ(slotEnumerate(1, nullptr, &count), 0u);
    EXPECT_EQ(count, 2u) << "a size query stays honest";

    ids.fill(0xAAAA);
    // Room for four and three containers: three are written and 4 + 30 = 34 is reported. The
    // overstatement is added to the room, not to the true number.
    count = 4;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 34u);
    EXPECT_EQ(ids[0], 0x2001u);
    EXPECT_EQ(ids[2], 0x2003u);
    EXPECT_EQ(ids[3], 0xAAAAu) << "only the three that exist";

    // The demo key's certificate, read with room to spare and with too little.
    sim.Reset();
    std::uint32_t size = 0;
    const auto read = Op<FnCertificateRead>(SLOT_CERTIFICATE_READ);
    ASSERT_EQ(read(kRsaContainer, 1, nullptr, &size), 0u);
    ASSERT_TRUE(sim.SetOverstatement("CertificateRead", 9));
    std::uint32_t len = 0;
    EXPECT_EQ(read(kRsaContainer, 1, nullptr, &len), 0u);
    EXPECT_EQ(len, size);
    std::vector<std::uint8_t> buf(size + 2, 0xAA);
    // Ten bytes short, yet the call succeeds: size - 10 bytes are written and size - 10 + 9 = size
    // - 1 is reported, so the filler at size - 10 is still there.
    len = size - 10;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), 0u);
    EXPECT_EQ(len, size - 1);
    EXPECT_EQ(buf[0], 0x30);
    EXPECT_EQ(buf[size - 10], 0xAA);
    len = size;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), 0u);
    EXPECT_EQ(len, size + 9);
    EXPECT_EQ(buf[size], 0xAA);
    // A real failure still comes through as a failure; the overstatement does not turn it into
    // success.
    len = 5;
    EXPECT_EQ(read(kSm2Container, 1, buf.data(), &len), VXSIM_NO_CERTIFICATE);
    EXPECT_NE(sim.CallLog().find(" told=" + std::to_string(size + 9) + " (overstated)\n"),
              std::string::npos)
        << sim.CallLog();

    // Not every operation can be overstated: TokenGetInfo is refused just like an unknown name.
    EXPECT_FALSE(sim.SetOverstatement("TokenGetInfo", 1));
    EXPECT_FALSE(sim.SetOverstatement("NoSuchOperation", 1));
    sim.ClearFaults();
    len = size;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), 0u);
    EXPECT_EQ(len, size) << "honest again";

    // In a scenario.
    ASSERT_TRUE(sim.LoadScenario(R"({"keys": [{"slot": 3, "serial": "A", "pin": "1",
        "containers": [{}]}], "overstatements": [{"operation": "ContainerEnumerate",
        "extra": "0x10"}]})"))
        << sim.LastError();
    // The scenario gives the extra as hexadecimal text, so the report is the room of 4 plus 16,
    // which is 20.
    count = 4;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 20u);
    EXPECT_FALSE(sim.LoadScenario(R"({"keys": [], "overstatements": [{"operation":
        "PinGetInfo", "extra": 1}]})"));
    // The error names the place in the scenario by list, index and field, so that a bad entry can
    // be found among several.
    EXPECT_NE(sim.LastError().find("overstatements[0].operation"), std::string::npos)
        << sim.LastError();
}

// A token library that reports fewer items or bytes than it wrote: what fits of the truth is
// written, that less the understatement (at least 0) is reported, and the call succeeds. Size
// queries stay honest; an operation is overstated or understated, not both.
TEST_F(Sim, UnderstatementsReportFewerThanWritten) {
    ASSERT_TRUE(sim.LoadScenario(R"({"keys": [
        {"slot": 3, "serial": "A", "pin": "1", "containers": [{}, {}, {}]}]})"))
        << sim.LastError();
    const auto containerEnumerate = Op<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE);
    ASSERT_TRUE(sim.SetUnderstatement("ContainerEnumerate", 2));
    std::array<std::uint32_t, 4> ids;
    ids.fill(0xAAAA);
    // All three identifiers are written and 3 - 2 = 1 is reported. Here the number is taken from
    // what was written, unlike an overstatement, which starts from the room.
    std::uint32_t count = 4;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(ids[2], 0x2003u) << "all three written";
    EXPECT_EQ(ids[3], 0xAAAAu);
    count = 2;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 0u) << "two written, two fewer told";
    count = 0;
    EXPECT_EQ(containerEnumerate(3, nullptr, &count), 0u);
    EXPECT_EQ(count, 3u) << "a size query stays honest";
    // The overstatement replaces it, and the other way round.
    ASSERT_TRUE(sim.SetOverstatement("ContainerEnumerate", 1));
    // Reports 4 + 1 = 5, with nothing left of the earlier understatement of 2. After the switch
    // back below, three written less 1 gives 2.
    count = 4;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 5u);
    ASSERT_TRUE(sim.SetUnderstatement("ContainerEnumerate", 1));
    count = 4;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 2u);

    // The demo key's certificate: the length query is honest, the read after it short.
    sim.Reset();
    const auto read = Op<FnCertificateRead>(SLOT_CERTIFICATE_READ);
    std::uint32_t size = 0;
    ASSERT_EQ(read(kRsaContainer, 1, nullptr, &size), 0u);
    // The honest copy has to be read before the understatement is set; it is the yardstick for
    // showing that the later read wrote the whole certificate.
    std::vector<std::uint8_t> truth(size);
    ASSERT_EQ(read(kRsaContainer, 1, truth.data(), &size), 0u);
    ASSERT_TRUE(sim.SetUnderstatement("CertificateRead", 9));
    std::uint32_t len = 0;
    EXPECT_EQ(read(kRsaContainer, 1, nullptr, &len), 0u);
    EXPECT_EQ(len, size);
    std::vector<std::uint8_t> buf(size + 2, 0xAA);
    len = size + 2;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), 0u);
    EXPECT_EQ(len, size - 9);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + size), truth)
        << "the whole certificate written";
    EXPECT_EQ(buf[size], 0xAA) << "nothing beyond it";
    EXPECT_NE(sim.CallLog().find(" told=" + std::to_string(size - 9) + " (understated)\n"),
              std::string::npos)
        << sim.CallLog();
    EXPECT_FALSE(sim.SetUnderstatement("PinGetInfo", 1));
    sim.ClearFaults();
    len = size;
    EXPECT_EQ(read(kRsaContainer, 1, buf.data(), &len), 0u);
    EXPECT_EQ(len, size) << "honest again";

    // In a scenario.
    ASSERT_TRUE(sim.LoadScenario(R"({"keys": [{"slot": 3, "serial": "A", "pin": "1",
        "containers": [{}, {}]}], "understatements": [{"operation": "ContainerEnumerate",
        "fewer": 1}]})"))
        << sim.LastError();
    count = 4;
    EXPECT_EQ(containerEnumerate(3, ids.data(), &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_FALSE(sim.LoadScenario(R"({"keys": [], "understatements": [{"operation":
        "TokenGetInfo", "fewer": 1}]})"));
    EXPECT_NE(sim.LastError().find("understatements[0].operation"), std::string::npos)
        << sim.LastError();
    // The setters replace one another, but a scenario that names one operation in both lists is
    // refused.
    EXPECT_FALSE(sim.LoadScenario(R"({"keys": [],
        "overstatements": [{"operation": "CertificateRead", "extra": 1}],
        "understatements": [{"operation": "CertificateRead", "fewer": 1}]})"));
    EXPECT_NE(sim.LastError().find("is overstated too"), std::string::npos) << sim.LastError();
}

// The process-environment switches, read at each call, for tests that hold no handle.
TEST_F(Sim, EnvironmentSwitches) {
    const auto init = Op<FnLibInitialize>(SLOT_LIB_INITIALIZE);
    // The simulator counts the variable down itself: 2 becomes 1, then 0, with a failure each
    // time, and at 0 LibInitialize succeeds.
    SetProcessEnv("VXSIM_LIBINIT_FAILURES", "2");
    EXPECT_EQ(init(), VXSIM_ERR_LIB_INIT_FAILED);
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LIBINIT_FAILURES"), 1u);
    EXPECT_EQ(init(), VXSIM_ERR_LIB_INIT_FAILED);
    EXPECT_EQ(test::GetProcessEnv("VXSIM_LIBINIT_FAILURES"), "0");
    EXPECT_EQ(init(), 0u);
    // The variables belong to the whole process, so each one set here is removed again; one left
    // behind would act on the setup of later cases.
    SetProcessEnv("VXSIM_LIBINIT_FAILURES", nullptr);

    // The same kind of countdown, set through the control function and without the environment.
    sim.SetLibInitializeFailures(1);
    EXPECT_EQ(init(), VXSIM_ERR_LIB_INIT_FAILED);
    EXPECT_EQ(init(), 0u);

    // A comma-separated list of slots. Slot 5 is checked below to show that those not named keep
    // their entry.
    SetProcessEnv("VXSIM_EMPTY_SLOT", "2,7");
    SlotFunctionList again{};
    ASSERT_EQ(sim.GetFunctionList(&again), 0u);
    EXPECT_EQ(again.pfn[2], nullptr);
    EXPECT_EQ(again.pfn[7], nullptr);
    EXPECT_NE(again.pfn[5], nullptr);
    SetProcessEnv("VXSIM_EMPTY_SLOT", nullptr);

    SetProcessEnv("VXSIM_ENTRY_RESULT", "0xE0601000");
    SlotFunctionList untouched{};
    EXPECT_EQ(sim.GetFunctionList(&untouched), 0xE0601000u);
    EXPECT_EQ(untouched.pfn[0], nullptr);
    SetProcessEnv("VXSIM_ENTRY_RESULT", nullptr);
    EXPECT_EQ(sim.GetFunctionList(&untouched), 0u);
    EXPECT_NE(untouched.pfn[0], nullptr);
}

// Scenario errors: each refused with a reason that quotes no PIN, the model unchanged.
TEST_F(Sim, ScenarioErrorsLeaveTheModel) {
    // The PIN is a distinctive word, so finding "Zq81" in an error text can only come from quoting
    // it.
    const std::string key = R"("serial": "K1", "pin": "Zq81Secret")";
    // The entries break different rules, among them text that ends inside the PIN, an unknown
    // field, a missing serial, more tries left than the maximum, a slot used twice, and the
    // identifiers 5 and "0x5", which are the same number. The hex "30" and the base64 "MA==" are
    // both the byte 0x30, so that entry is refused for giving two forms, not for a contradiction.
    const std::string cases[] = {
        R"({"keys": [{"serial": "K1", "pin": "Zq81Secret)",  // cut inside the PIN
        R"({"keys": [{)" + key + R"(, "pinn": "x"}]})",
        R"({"keys": [{"pin": "Zq81Secret"}]})",
        R"({"keys": [{"serial": ")" + std::string(64, 'S') + R"(", "pin": "Zq81Secret"}]})",
        R"({"keys": [{)" + key + R"(, "maxTries": 3, "triesLeft": 4}]})",
        R"({"keys": [{)" + key +
            R"(, "slot": 2}, {"serial": "K2", "pin": "Zq81Secret", "slot": 2}]})",
        R"({"keys": [{)" + key + R"(, "containers": [{"id": 5}, {"id": "0x5"}]}]})",
        R"({"keys": [{)" + key + R"(, "containers": [)" +
            [] {
                std::string list = "{}";
                // The first entry and 32 more make 33 containers, too many for one key.
                for (int i = 0; i < 32; ++i) {
                    list += ",{}";
                }
                return list;
            }() +
            "]}]}",
        R"({"keys": [{)" + key +
            R"(, "containers": [{"cert1": {"hex": "30", "base64": "MA=="}}]}]})",
        R"({"keys": [{)" + key + R"(, "containers": [{"cert1": {"base64": "M*=="}}]}]})",
        R"({"keys": [{)" + key + R"(, "containers": [{"cert2": {"hex": "301"}}]}]})",
        R"({"keys": [{)" + key + R"(, "containers": [{"cert2": {"file": "no/such.der"}}]}]})",
        R"({"keys": [{)" + key +
            R"(, "containers": [{"publicKey1": {"sm2": {"x": "00", "y": "00"}}}]}]})",
        R"({"keys": [{)" + key +
            R"(, "containers": [{"publicKey1": {"curve": 259, "x": "01"}}]}]})",
        R"({"keys": [{)" + key + R"(}], "faults": [{"operation": "Nothing", "code": 1}]})",
        R"({"keys": [{)" + key + R"(}], "emptySlots": [145]})",
        R"({"keys": [{"serial": "K1", "pin": ""}]})",
        R"({"keys": {}})",
        R"([1, 2])",
    };
    for (const std::string& json : cases) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(sim.LoadScenario(json));
        const std::string error = sim.LastError();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("Zq81"), std::string::npos) << error;
        // Checked after each refusal: the demo key still answers, so a scenario that fails partway
        // has not replaced any of it.
        EXPECT_TRUE(sim.PinEquals(kDemoSerial, kDemoPin));
    }
    // This is the error of the last entry, the array [1, 2], so that entry has to stay last in the
    // list.
    EXPECT_EQ(sim.LastError(), "scenario: must be an object");
    EXPECT_FALSE(sim.LoadScenarioFile("/no/such/scenario.json"));
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, kDemoPin));
}

// A scenario with the optional parts: slots and container identifiers assigned where left
// out, certificates from hex, base64 and a file beside the scenario, the three blob layouts,
// TokenInitialize, listing capacities, and the scenario's own faults.
TEST_F(Sim, ScenarioFileWithEveryKindOfEntry) {
    ASSERT_TRUE(sim.LoadScenarioFile(PELLOX_SOURCE_DIR "/tests/sim/scenarios/every-kind.json"))
        << sim.LastError();

    std::array<std::uint32_t, 4> slots = {0xEE, 0xEE, 0xEE, 0xEE};
    // Room for two of the three keys: the call is refused, reports the 3 needed and writes
    // nothing, so the filler stays.
    std::uint32_t count = 2;
    const auto enumerate = Op<FnSlotEnumerate>(SLOT_SLOT_ENUMERATE);
    EXPECT_EQ(enumerate(1, slots.data(), &count), VXSIM_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(slots[0], 0xEEu);
    count = 0;
    EXPECT_EQ(enumerate(1, nullptr, &count), 0u);
    EXPECT_EQ(count, 3u);
    count = 4;
    ASSERT_EQ(enumerate(1, slots.data(), &count), 0u);
    ASSERT_EQ(count, 3u);
    // Listed in scenario order; the key without a slot takes the lowest free one.
    EXPECT_EQ(slots[0], 5u);
    EXPECT_EQ(slots[1], 1u);
    EXPECT_EQ(slots[2], 0u);

    std::array<std::uint32_t, 32> ids{};
    count = 32;
    ASSERT_EQ(Op<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE)(5, ids.data(), &count), 0u);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ids[0], 0x2001u);  // assigned
    EXPECT_EQ(ids[1], 0x2002u);  // given
    EXPECT_EQ(ids[2], 0x2003u);  // assigned, skipping the given one

    std::uint32_t result = 0;
    // These bytes are a small DER SEQUENCE holding the INTEGER 5, enough to show that bytes given
    // in the scenario come back unchanged.
    EXPECT_EQ(ReadCert(0x2001, 1, &result),
              (std::vector<std::uint8_t>{0x30, 0x03, 0x02, 0x01, 0x05}));
    EXPECT_EQ(ReadCert(0x2001, 2, &result), (std::vector<std::uint8_t>{0x30, 0x00}));
    EXPECT_EQ(ReadCert(0x2002, 2, &result), ReadFile(PELLOX_SOURCE_DIR "/sim/demo/demo-sm2.der"));

    const auto exportKey = Op<FnPublicKeyExport>(SLOT_PUBLIC_KEY_EXPORT);
    PublicKeyBlob blob{};
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&blob);
    ASSERT_EQ(exportKey(0x2002, 1, &blob), 0u);  // named curve: X at 8, Y at 264
    EXPECT_EQ(blob.u4Algorithm, 0x103u);
    EXPECT_EQ(blob.u4KeyLength, 2u);
    EXPECT_EQ(raw[8], 0xAB);
    EXPECT_EQ(raw[9], 0xCD);
    EXPECT_EQ(raw[264], 0x12);
    EXPECT_EQ(raw[265], 0x34);
    // Exactly seven bytes are not zero: two for the algorithm 0x103, one for the length 2, and the
    // two each of X and Y. Anything stray in the blob changes the count.
    EXPECT_EQ(std::count(raw, raw + sizeof blob, 0), static_cast<long>(sizeof blob - 7));
    ASSERT_EQ(exportKey(0x2003, 1, &blob), 0u);  // modulus beyond 512 bytes: area zero
    EXPECT_EQ(blob.u4Algorithm, 1u);
    // The length says 600 although the modulus area is all zero, so the length alone does not show
    // that the bytes are present.
    EXPECT_EQ(blob.u4KeyLength, 600u);
    EXPECT_EQ(blob.rsa.u4ExponentLength, 1u);
    EXPECT_EQ(blob.rsa.u1Exponent[0], 0x03);
    EXPECT_TRUE(std::all_of(blob.rsa.u1Modulus.begin(), blob.rsa.u1Modulus.end(),
                            [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(exportKey(0x2003, 2, &blob), 0u);  // keyLength given
    EXPECT_EQ(blob.u4KeyLength, 192u);
    EXPECT_EQ(blob.rsa.u1Modulus[0], 0xC0);

    std::uint32_t remaining = 0;
    std::uint32_t max = 0;
    // The key starts with 2 of 3 tries, so that the return to 3 after TokenInitialize can be seen.
    ASSERT_TRUE(sim.PinTries("K5", &remaining, &max));
    EXPECT_EQ(remaining, 2u);
    EXPECT_EQ(max, 3u);
    TokenInitParams params{};
    const auto initialize = Op<FnTokenInitialize>(SLOT_TOKEN_INITIALIZE);
    EXPECT_EQ(initialize(77, &params), VXSIM_ERR_NO_SUCH_SLOT);
    // The parameters are all zero, so the new PIN comes from the scenario. Initialising also gives
    // the tries back and removes the containers, which the checks below confirm.
    ASSERT_EQ(initialize(5, &params), 0u);
    EXPECT_TRUE(sim.PinEquals("K5", "Init1234"));
    ASSERT_TRUE(sim.PinTries("K5", &remaining, nullptr));
    EXPECT_EQ(remaining, 3u);
    count = 32;
    ASSERT_EQ(Op<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE)(5, ids.data(), &count), 0u);
    EXPECT_EQ(count, 0u);
    ReadCert(0x2001, 1, &result);
    EXPECT_EQ(result, VXSIM_ERR_NO_SUCH_CONTAINER);
    ASSERT_EQ(initialize(1, &params), 0u);  // no initPin: the PIN stays
    EXPECT_TRUE(sim.PinEquals("K1", "Pin11111"));

    // The scenario's faults and empty slots.
    TokenInfo info{};
    const auto getInfo = Op<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO);
    // The fault lets the first call through and answers the two after it. An earlier TokenGetInfo
    // in this case would shift that.
    EXPECT_EQ(getInfo(0, &info), 0u);
    EXPECT_STREQ(info.szSerialNumber.data(), "");
    EXPECT_EQ(getInfo(0, &info), 0xE0603999u);
    EXPECT_EQ(getInfo(0, &info), 0xE0603999u);
    SlotFunctionList again{};
    ASSERT_EQ(sim.GetFunctionList(&again), 0u);
    // Needs the newly fetched table, because the fixture's own was filled before the scenario was
    // loaded.
    EXPECT_EQ(again.pfn[SLOT_PIN_CHANGE], nullptr);
}

TEST_F(Sim, CallLogProtocol) {
    TokenInfo info{};
    Op<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO)(kDemoSlot, &info);
    const std::string expected = "TokenGetInfo slot=1 -> 0x00000000\n";
    EXPECT_EQ(sim.CallLog(), expected);

    const auto module = sim.Module();
    // The export is fetched directly so that the case can choose the buffer and the length itself,
    // which SimClient::CallLog() does not offer.
    const auto get =
        reinterpret_cast<PFN_SimGetCallLog>(platform::ModuleSymbol(module, "SimGetCallLog"));
    ASSERT_NE(get, nullptr);
    std::uint32_t len = 0;
    EXPECT_EQ(get(nullptr, &len), 0u);
    EXPECT_EQ(len, expected.size());
    std::array<char, 64> buf{};
    buf.fill('#');
    // One byte short is refused: the needed length is reported and the buffer keeps its filler.
    len = static_cast<std::uint32_t>(expected.size() - 1);
    EXPECT_NE(get(buf.data(), &len), 0u);
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(buf[0], '#');
    len = static_cast<std::uint32_t>(expected.size());  // fits without its zero byte
    EXPECT_EQ(get(buf.data(), &len), 0u);
    EXPECT_EQ(std::string(buf.data(), len), expected);
    EXPECT_EQ(buf[len], '#');
    // With room left over, a zero byte follows the text: 34 characters in 64 bytes put it at index
    // 34. As it is left out when the text just fits, the text has to be taken by its length.
    len = static_cast<std::uint32_t>(buf.size());
    EXPECT_EQ(get(buf.data(), &len), 0u);
    EXPECT_EQ(buf[len], '\0');
    EXPECT_NE(get(buf.data(), nullptr), 0u);

    // Switching the log off stops new lines but not the counting: the text stays as it was while
    // the count goes from 1 to 2. Clearing then resets both.
    sim.SetCallLogEnabled(false);
    Op<FnTokenGetInfo>(SLOT_TOKEN_GET_INFO)(kDemoSlot, &info);
    sim.SetCallLogEnabled(true);
    EXPECT_EQ(sim.CallLog(), expected);
    EXPECT_EQ(sim.CountCalls("TokenGetInfo"), 2u);
    sim.ClearCallLog();
    EXPECT_EQ(sim.CallLog(), "");
    EXPECT_EQ(sim.CountCalls("TokenGetInfo"), 0u);
    EXPECT_EQ(sim.CountCalls("NoSuchOperation"), 0u);
}

// A fresh module refuses every operation until LibInitialize succeeds, and really leaves the
// process when its last handle goes (counted in VXSIM_LOADS / VXSIM_UNLOADS).
TEST(SimModule, FreshLoadNeedsLibInitializeAndUnloadsForReal) {
    // The counters live in the process environment and include loads by earlier cases, so they are
    // compared with their values at the start.
    const std::uint32_t loads = GetProcessEnvNumber("VXSIM_LOADS");
    const std::uint32_t unloads = GetProcessEnvNumber("VXSIM_UNLOADS");
    {
        // The inner block ends this client's life, and with it the module's last handle, before
        // the unload is checked.
        SimClient first;
        ASSERT_TRUE(first.Loaded());
        EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), loads + 1);
    }
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_UNLOADS"), unloads + 1);
    EXPECT_FALSE(platform::ModuleIsLoaded("VxPelloxEBankCspV2"));

    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    EXPECT_EQ(GetProcessEnvNumber("VXSIM_LOADS"), loads + 2);
    SlotFunctionList table{};
    ASSERT_EQ(sim.GetFunctionList(&table), 0u);
    std::uint32_t count = 16;
    std::array<std::uint32_t, 16> slots{};
    const auto enumerate = reinterpret_cast<FnSlotEnumerate>(table.pfn[SLOT_SLOT_ENUMERATE]);
    // The table can be fetched before LibInitialize, but the operation is refused and leaves the
    // count at 16. The same call succeeds once LibInitialize has.
    EXPECT_EQ(enumerate(1, slots.data(), &count), VXSIM_ERR_NOT_INITIALIZED);
    EXPECT_EQ(count, 16u);
    ASSERT_EQ(reinterpret_cast<FnLibInitialize>(table.pfn[SLOT_LIB_INITIALIZE])(), 0u);
    EXPECT_EQ(enumerate(1, slots.data(), &count), 0u);
    EXPECT_EQ(count, 1u);
}

// VXSIM_SCENARIO names the scenario a fresh module serves; SimReset goes back to the demo.
TEST(SimModule, ScenarioFromTheEnvironmentAtFirstUse) {
    { SimClient unload; }  // whatever an earlier case left, the next load is a fresh module
    SetProcessEnv("VXSIM_SCENARIO", PELLOX_SOURCE_DIR "/tests/sim/scenarios/every-kind.json");
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    EXPECT_TRUE(sim.PinEquals("K5", "Pin55555"));  // the first use reads the variable
    // The variable may go only after the first use above, since loading alone does not read it.
    // Removing it then changes nothing: the module keeps the scenario until Reset.
    SetProcessEnv("VXSIM_SCENARIO", nullptr);
    EXPECT_FALSE(sim.PinEquals(kDemoSerial, kDemoPin));
    sim.Reset();
    EXPECT_FALSE(sim.PinEquals("K5", "Pin55555"));
    EXPECT_TRUE(sim.PinEquals(kDemoSerial, kDemoPin));
}

}  // namespace
}  // namespace pellox
