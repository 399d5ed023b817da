// The scan over an in-memory device tree: which interfaces reach the callback, with which key
// and driver key, the step that stops each of the others, and CheckKeyInsert's answer and
// collected paths, down to a full DeviceList and every failing device call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/alloc.h"
#include "device/device_scan.h"
#include "tests/device/fake_device_tree.h"

namespace pellox {
namespace {

using test::FakeCall;
using test::FakeDeviceTree;

// The two keys differ so that a test can tell from which node the scan took the driver key.
const char kParentKey[] = "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0007";
const char kGrandparentKey[] = "{36fc9e60-c465-11cf-8056-444553540000}\\0012";

// Holds copies of both texts, so the checks made after the scan do not depend on how long the
// callback's pointers stay valid.
struct Seen {
    std::string path;
    std::string driverKey;
    std::uint32_t key;
};

// The scan's callback has no context argument, so Record reaches the test's vector through this
// global. Record does not check it for null: a test sets it before the scan and clears it
// afterwards, before the vector goes out of scope.
std::vector<Seen>* g_seen = nullptr;

// Building the strings needs both pointers to be non-null.
std::int32_t Record(const char* path, const char* driverKey, std::uint32_t key) {
    g_seen->push_back({path, driverKey, key});
    return -1;  // ignored by the scan
}

// The context is the vector of steps that the test passed to ScanHidInterfacesTraced.
void Observe(const InterfaceTrace& trace, void* context) {
    static_cast<std::vector<ScanStep>*>(context)->push_back(trace.step);
}

// The DeviceList as a list of strings, up to its first empty string.
std::vector<std::string> Collected() {
    std::vector<std::string> out;
    // The paths lie back to back, each with its zero byte, and an empty string ends the list. For
    // "a", "c" the reads start at 0 and 2, and the loop stops at the zero at 4.
    for (std::size_t at = 0; at < DeviceList.size() && DeviceList[at] != '\0';) {
        out.emplace_back(&DeviceList[at]);
        at += out.back().size() + 1;
    }
    return out;
}

// The key and driver key are compared only when step is Passed, so rows that stop earlier can
// leave the driver key null.
struct ScanCase {
    const char* what;
    std::string path;
    bool parentKey;       // the parent node has a driver key
    bool grandparentKey;  // the parent's parent has one
    ScanStep step;
    std::uint32_t key;              // given to the callback
    const char* driverKey;          // given to the callback
    bool unterminatedKeys = false;  // the tree writes driver keys without their zero byte
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.what;
}

// What the scan makes of a driver key written without a zero byte into its 256-byte buffer:
// the key, the tree's filling, and a zero byte in the buffer's last place.
const std::string kParentKeyFilled =
    kParentKey + std::string(kDriverKeyCap - 1 - std::strlen(kParentKey), 'x');
// The key has 43 characters, so 212 fillers bring the text to 255, and the zero byte takes the
// last of the 256 places.
const std::string kGrandparentKeyFilled =
    kGrandparentKey + std::string(kDriverKeyCap - 1 - std::strlen(kGrandparentKey), 'x');

// A lower-case mi_ in the path makes the scan go one node further up and prefer the grandparent's
// driver key; the parent's must exist in either case. Two rows point into kParentKeyFilled and
// kGrandparentKeyFilled, so those strings must stay defined above this table: objects in one file
// are initialized in the order of their definition.
const ScanCase kScanCases[] = {
    {"a plain key", R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a&0&0000#{4d1e55b2-f16f-11cf})", true, true,
     ScanStep::Passed, 0x4C2B7A15, kParentKey},
    {"upper-case markers", R"(\\?\HID#VID_4C2B&PID_7A15#7&2C7A&0&0000)", true, true,
     ScanStep::Passed, 0x4C2B7A15, kParentKey},
    {"pid_ before vid_", R"(\\?\hid#pid_7a15&vid_4c2b#7&2c7a)", true, true, ScanStep::NoMarker, 0,
     nullptr},
    {"no vid_", R"(\\?\hid#pid_7a15#7&2c7a)", true, true, ScanStep::NoMarker, 0, nullptr},
    {"no pid_", R"(\\?\hid#vid_4c2b#7&2c7a)", true, true, ScanStep::NoMarker, 0, nullptr},
    {"product outside FD00-FDFF, mi_01: the composite device's driver key",
     R"(\\?\hid#vid_4c2b&pid_7a15&mi_01#8&1f)", true, true, ScanStep::Passed, 0x4C2B7A15,
     kGrandparentKey},
    {"product FD10, mi_00", R"(\\?\hid#vid_4c2b&pid_fd10&mi_00#8&1f)", true, true, ScanStep::Passed,
     0x4C2BFD10, kGrandparentKey},
    {"product FD10, mi_01", R"(\\?\hid#vid_4c2b&pid_fd10&mi_01#8&1f)", true, true,
     ScanStep::InterfaceRule, 0x4C2BFD10, nullptr},
    {"product FD10 without mi_", R"(\\?\hid#vid_4c2b&pid_fd10#8&1f)", true, true, ScanStep::Passed,
     0x4C2BFD10, kParentKey},
    {"product FD10, path ending one character after mi_", R"(\\?\hid#vid_4c2b&pid_fd10&mi_0)", true,
     true, ScanStep::InterfaceRule, 0x4C2BFD10, nullptr},
    {"a parent without a driver key", R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a)", false, true,
     ScanStep::NoDriverKey, 0x4C2B7A15, nullptr},
    {"a composite parent without a driver key", R"(\\?\hid#vid_4c2b&pid_7a15&mi_00#8&1f)", false,
     true, ScanStep::NoDriverKey, 0x4C2B7A15, nullptr},
    {"mi_ with a grandparent lacking a driver key: the parent's stays",
     R"(\\?\hid#vid_4c2b&pid_7a15&mi_00#8&1f)", true, false, ScanStep::Passed, 0x4C2B7A15,
     kParentKey},
    {"MI_00 in upper case: accepted, but the grandparent is not read",
     R"(\\?\HID#VID_4C2B&PID_FD10&MI_00#8&1F)", true, true, ScanStep::Passed, 0x4C2BFD10,
     kParentKey},
    {"another vendor's device reaches the callback too", R"(\\?\hid#vid_046d&pid_c52b&mi_02#9)",
     true, true, ScanStep::Passed, 0x046DC52B, kGrandparentKey},
    {"a driver key without a zero byte ends inside its buffer",
     R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a)", true, true, ScanStep::Passed, 0x4C2B7A15,
     kParentKeyFilled.c_str(), true},
    {"a composite device's driver key without a zero byte ends inside its buffer",
     R"(\\?\hid#vid_4c2b&pid_7a15&mi_01#8&1f)", true, true, ScanStep::Passed, 0x4C2B7A15,
     kGrandparentKeyFilled.c_str(), true},
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, CallsBackForEveryInterfaceThatPasses) {
    const ScanCase& c = GetParam();
    FakeDeviceTree tree;
    // An empty driver key makes the fake tree's driver key call fail for that node.
    tree.AddInterface(c.path, c.parentKey ? kParentKey : "",
                      c.grandparentKey ? kGrandparentKey : "");
    tree.unterminatedDriverKeys = c.unterminatedKeys;
    std::vector<Seen> seen;
    g_seen = &seen;
    std::vector<ScanStep> steps;
    // The scan answers 0 even when no interface passes, so the outcome has to be read from the
    // steps and from seen.
    EXPECT_EQ(ScanHidInterfacesTraced(Record, Observe, &steps), 0);
    g_seen = nullptr;
    // Comparing whole vectors also proves that the single interface was reported exactly once.
    EXPECT_EQ(steps, std::vector<ScanStep>{c.step});
    if (c.step == ScanStep::Passed) {
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, c.path);
        EXPECT_EQ(seen[0].driverKey, c.driverKey);
        EXPECT_EQ(seen[0].key, c.key);
    } else {
        EXPECT_TRUE(seen.empty());
    }
    // The set is opened once and closed once, also when the interface is dropped halfway.
    EXPECT_EQ(tree.opens, 1);
    EXPECT_EQ(tree.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Paths, ScanTable, ::testing::ValuesIn(kScanCases));

// The interface without markers stands in the middle, to show that a skipped one does not end the
// scan and that the callbacks keep the tree's order.
TEST(Scan, ExaminesEveryInterfaceInOrder) {
    FakeDeviceTree tree;
    tree.AddInterface("hid#vid_046d&pid_c52b#a");
    tree.AddInterface("hid#no-marker#b");
    tree.AddInterface("hid#vid_4c2b&pid_7a15#c");
    std::vector<Seen> seen;
    g_seen = &seen;
    EXPECT_EQ(ScanHidInterfaces(Record), 0);
    g_seen = nullptr;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "hid#vid_046d&pid_c52b#a");
    EXPECT_EQ(seen[1].path, "hid#vid_4c2b&pid_7a15#c");
}

// The callback can be null because no interface is ever reached. A failed open leaves no set to
// close, and the scan still answers 0.
TEST(Scan, NoSetMeansNoInterfaceAndNoClose) {
    FakeDeviceTree tree;
    tree.AddInterface("hid#vid_4c2b&pid_7a15#c");
    tree.FailCall(FakeCall::Open);
    std::vector<ScanStep> steps;
    EXPECT_EQ(ScanHidInterfacesTraced(nullptr, Observe, &steps), 0);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(tree.uses[FakeCall::EnumInterface], 0);
    EXPECT_EQ(tree.closes, 0);
}

// The fake block is 4 + 23 = 27 bytes and the path fills it to the end. The scan puts its zero
// byte in the last place, which costs the final "c" and leaves 22 characters.
TEST(Scan, APathWithoutZeroByteEndsInsideItsBlock) {
    FakeDeviceTree tree;
    tree.unterminatedPaths = true;
    tree.AddInterface("hid#vid_4c2b&pid_7a15#c");
    std::vector<Seen> seen;
    g_seen = &seen;
    ScanHidInterfaces(Record);
    g_seen = nullptr;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "hid#vid_4c2b&pid_7a15#") << "the block's last byte became zero";
}

// One null slot is enough for the whole table to be refused. Null instead of a table is accepted,
// which the fake tree's destructor relies on to uninstall itself.
TEST(Scan, SeamRefusesATableWithAnEmptySlot) {
    platform::DeviceTree broken = platform::PlatformDeviceTree();
    broken.driverKey = nullptr;
    EXPECT_FALSE(SetDeviceTreeForTesting(&broken));
    EXPECT_TRUE(SetDeviceTreeForTesting(nullptr));
}

// CheckKeyInsert over whole trees, with the built-in list (vendor 4C2B, product 7A15).
struct TreeCase {
    const char* what;
    std::vector<std::string> paths;
    std::int32_t result;
    std::vector<std::string> collected;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
    *os << c.what;
}

const std::string kKey = R"(\\?\hid#vid_4c2b&pid_7a15#7&2c7a&0&0000#{4d1e55b2-f16f-11cf})";
const std::string kMi00 = R"(\\?\hid#vid_4c2b&pid_7a15&mi_00#8&1f&0&0000#{4d1e55b2})";
const std::string kMi01 = R"(\\?\hid#vid_4c2b&pid_7a15&mi_01#8&1f&0&0001#{4d1e55b2})";
const std::string kMouse = R"(\\?\hid#vid_046d&pid_c52b&mi_00#9&2a&0&0000#{4d1e55b2})";
const std::string kSwapped = R"(\\?\hid#pid_7a15&vid_4c2b#7&3d)";

// The answer is 0 when at least one listed key was collected and -3 otherwise. The mouse passes
// the scan itself, as kScanCases shows for the same vendor and product, so here it is the filter
// list that drops it. Both interfaces of a composite key are collected, so the number of paths is
// not the number of keys.
const TreeCase kTreeCases[] = {
    {"no HID interface", {}, -3, {}},
    {"another vendor only", {kMouse}, -3, {}},
    {"one key", {kKey}, 0, {kKey}},
    {"one key among other devices", {kMouse, kKey, kSwapped}, 0, {kKey}},
    {"a composite key with two HID interfaces", {kMi00, kMi01}, 0, {kMi00, kMi01}},
    {"pid_ before vid_ is skipped", {kSwapped}, -3, {}},
    {"the listed product in upper case",
     {R"(\\?\HID#VID_4C2B&PID_7A15#X)"},
     0,
     {R"(\\?\HID#VID_4C2B&PID_7A15#X)"}},
    {"a listed vendor with another product", {R"(\\?\hid#vid_4c2b&pid_7a16#x)"}, -3, {}},
};

class CheckKeyInsertTable : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CheckKeyInsertTable, AnswersAndCollects) {
    const TreeCase& c = GetParam();
    FakeDeviceTree tree;
    for (const std::string& path : c.paths) {
        tree.AddInterface(path);
    }
    EXPECT_EQ(CheckKeyInsert(), c.result);
    EXPECT_EQ(Collected(), c.collected);
    // Checked for the empty tree too: the filter list is parsed whether or not a device is found.
    EXPECT_EQ(u4FilterCount, 1u);
    EXPECT_EQ(FilterKeys[0], 0x4C2B7A15u);
    EXPECT_EQ(tree.opens, 1);
    EXPECT_EQ(tree.closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Trees, CheckKeyInsertTable, ::testing::ValuesIn(kTreeCases));

// The grandparent keeps its default driver key here, but that does not make up for the missing one
// of the parent.
TEST(CheckKeyInsert, AParentWithoutDriverKeyIsNotCounted) {
    FakeDeviceTree tree;
    tree.AddInterface(kKey, "");
    EXPECT_EQ(CheckKeyInsert(), -3);
    EXPECT_TRUE(Collected().empty());
}

// A failure to open the device set is answered like an absent key; the caller cannot tell the two
// apart.
TEST(CheckKeyInsert, NoDeviceSetAnswersNoKey) {
    FakeDeviceTree tree;
    tree.AddInterface(kKey);
    tree.FailCall(FakeCall::Open);
    EXPECT_EQ(CheckKeyInsert(), -3);
}

TEST(CheckKeyInsert, ASecondScanForgetsTheFirstOnesPaths) {
    FakeDeviceTree tree;
    tree.AddInterface(kMi00);
    tree.AddInterface(kMi01);
    ASSERT_EQ(CheckKeyInsert(), 0);
    tree.interfaces.clear();
    EXPECT_EQ(CheckKeyInsert(), -3);
    EXPECT_TRUE(Collected().empty());
    // Collected stops at the first empty string and would miss old text further on, so every byte
    // is looked at.
    for (char c : DeviceList) {
        ASSERT_EQ(c, '\0');
    }
}

// Every device call failing in turn for the first of two keys: only that interface is lost.
struct FailureCase {
    const char* what;
    FakeCall call;
    int nth;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.what;
}

// Use 0 of each call belongs to the first interface. Open and EnumInterface are left out because
// their failure ends the whole scan; they have tests of their own.
const FailureCase kFailures[] = {
    {"detail size", FakeCall::DetailSize, 0},        {"detail", FakeCall::Detail, 0},
    {"device node", FakeCall::DeviceNode, 0},        {"parent", FakeCall::Parent, 0},
    {"parent's driver key", FakeCall::DriverKey, 0},
};

class FailingCall : public ::testing::TestWithParam<FailureCase> {};

// The tree fails only the use with that number, so the calls made for the second interface succeed
// and its path is still collected.
TEST_P(FailingCall, SkipsOnlyItsInterface) {
    FakeDeviceTree tree;
    tree.AddInterface(kMi00);
    tree.AddInterface(kKey);
    tree.FailCall(GetParam().call, GetParam().nth);
    EXPECT_EQ(CheckKeyInsert(), 0);
    EXPECT_EQ(Collected(), std::vector<std::string>{kKey});
    EXPECT_EQ(tree.closes, 1);
}

TEST_P(FailingCall, LosingTheOnlyKeyAnswersNoKey) {
    FakeDeviceTree tree;
    tree.AddInterface(kKey);
    tree.FailCall(GetParam().call, GetParam().nth);
    EXPECT_EQ(CheckKeyInsert(), -3);
    EXPECT_TRUE(Collected().empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, FailingCall, ::testing::ValuesIn(kFailures));

TEST(CheckKeyInsert, FailedDetailAllocationSkipsOnlyItsInterface) {
    FakeDeviceTree tree;
    tree.AddInterface(kMi00);
    tree.AddInterface(kKey);
    // The first allocation of the scan fails and later ones succeed, as the second path being
    // collected shows. The setting is put back before the checks, so it does not reach beyond this
    // scan.
    AllocFailAfter(0);
    const std::int32_t result = CheckKeyInsert();
    AllocFailAfter(-1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Collected(), std::vector<std::string>{kKey});
}

TEST(CheckKeyInsert, GrandparentFailuresAreIgnored) {
    // Each pass builds its own tree, so the use counters start again at 0. The path needs mi_,
    // because without it the scan makes no second lookup that could fail.
    for (const FakeCall call : {FakeCall::Parent, FakeCall::DriverKey}) {
        FakeDeviceTree tree;
        tree.AddInterface(kMi00);
        tree.FailCall(call, 1);  // the second use: the grandparent's lookup
        EXPECT_EQ(CheckKeyInsert(), 0);
        EXPECT_EQ(Collected(), std::vector<std::string>{kMi00});
    }
}

// The scan takes a failed enumeration as the end of the list. Index 0, the mouse, is examined, and
// the key at index 1 is never seen; the set is closed all the same.
TEST(CheckKeyInsert, EnumerationEndingEarlyEndsTheScan) {
    FakeDeviceTree tree;
    tree.AddInterface(kMouse);
    tree.AddInterface(kKey);
    tree.FailCall(FakeCall::EnumInterface, 1);
    EXPECT_EQ(CheckKeyInsert(), -3);
    EXPECT_EQ(tree.closes, 1);
}

// Paths of 255 characters with a distinct tail: 32 of them take 8192 bytes of the 8352.
std::string LongPath(int i, std::size_t length = 255) {
    char tail[32];
    std::snprintf(tail, sizeof tail, "#%04d", i);
    const std::string head = R"(\\?\hid#vid_4c2b&pid_7a15&mi_00#)";
    // The head has 32 characters and the tail five, so the default length takes 218 fillers. A
    // length under 37 would wrap the unsigned subtraction.
    return head + std::string(length - head.size() - std::strlen(tail), 'a') + tail;
}

TEST(CheckKeyInsert, AFullDeviceListKeepsWhatFitsAndStopsThere) {
    FakeDeviceTree tree;
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(LongPath(i));
    }
    // After 32 paths 160 bytes are left: this one would fit, but the list is closed by then.
    paths.push_back("hid#vid_4c2b&pid_7a15#short");
    for (const std::string& path : paths) {
        tree.AddInterface(path);
    }
    // A full list does not change the answer, since keys were found.
    EXPECT_EQ(CheckKeyInsert(), 0);
    const std::vector<std::string> want(paths.begin(), paths.begin() + 32);
    EXPECT_EQ(Collected(), want);
    EXPECT_TRUE(bDeviceListFull);
    // The end pointer stays where the next path would have gone, right behind the 32 stored ones
    // of 256 bytes each.
    EXPECT_EQ(pDeviceListEnd, DeviceList.data() + 32 * 256);
    // Nothing of the 33rd path may be left behind, not even a part: these zeros are what ends the
    // list for a reader.
    for (std::size_t i = 32 * 256; i < DeviceList.size(); ++i) {
        ASSERT_EQ(DeviceList[i], '\0') << "byte " << i;
    }
}

TEST(CheckKeyInsert, APathFillingTheListToItsLastByteIsNotStored) {
    // 32 paths take 8192 bytes; 160 are left. A path of 158 characters and its zero byte
    // leave one zero byte: stored. One of 159 would leave none: not stored.
    for (const std::size_t last : {std::size_t{158}, std::size_t{159}}) {
        FakeDeviceTree tree;
        for (int i = 0; i < 32; ++i) {
            tree.AddInterface(LongPath(i));
        }
        tree.AddInterface(LongPath(99, last));
        EXPECT_EQ(CheckKeyInsert(), 0);
        // With 158 characters the last path ends at byte 8351 of the 8352, and the byte left over
        // serves as the empty string that ends the list. With 159 it would take that byte as well,
        // so it is dropped whole rather than cut.
        EXPECT_EQ(Collected().size(), last == 158 ? 33u : 32u) << "last path of " << last;
        EXPECT_EQ(DeviceList.back(), '\0');
    }
}

// Calls the callback directly, so the test first sets the shared state by hand: the filter keys
// and their count, an empty list, its end pointer and the full flag.
TEST(CollectMatchingDevice, AnswersWhetherTheKeyIsListed) {
    FilterKeys = {};
    FilterKeys[0] = 0x11112222;
    FilterKeys[1] = 0x4C2B7A15;
    u4FilterCount = 2;
    DeviceList = {};
    pDeviceListEnd = DeviceList.data();
    bDeviceListFull = false;
    EXPECT_EQ(CollectMatchingDevice("a", "k", 0x4C2B7A15), 0);
    EXPECT_EQ(CollectMatchingDevice("b", "k", 0x4C2B7A16), -1);
    // The driver key plays no part in the match, so null is accepted.
    EXPECT_EQ(CollectMatchingDevice("c", nullptr, 0x11112222), 0);
    EXPECT_EQ(Collected(), (std::vector<std::string>{"a", "c"}));
    // Keys past the count are not compared.
    u4FilterCount = 1;
    // The key is still in slot 1, but a count of 1 limits the comparison to slot 0.
    EXPECT_EQ(CollectMatchingDevice("d", "k", 0x4C2B7A15), -1);
    // With no scan set up, nothing is stored.
    u4FilterCount = 2;
    pDeviceListEnd = nullptr;
    // The answer tells only whether the key is listed, not whether its path was stored, so it is 0
    // while the list keeps its two paths.
    EXPECT_EQ(CollectMatchingDevice("e", "k", 0x4C2B7A15), 0);
    EXPECT_EQ(Collected().size(), 2u);
}

}  // namespace
}  // namespace pellox
