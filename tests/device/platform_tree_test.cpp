// The platform's own device tree, as this machine (or Wine) presents it: no key of the bank's
// models is plugged in here, so the scan walks every interface there is and answers -3. Under
// Wine that is the real SetupDi path over Wine's virtual HID devices.
#include <gtest/gtest.h>

#include <vector>

#include "PelloxAssistDll.h"
#include "device/device_scan.h"

namespace pellox {
namespace {

struct Seen {
    bool hasPath;
    std::uint32_t key;
    ScanStep step;
};

void Observe(const InterfaceTrace& trace, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back(
        {trace.szPath != nullptr, trace.u4Key, trace.step});
}

TEST(PlatformTree, NoListedKeyIsPresent) {
    EXPECT_EQ(CheckKeyInsert(), -3);
    EXPECT_EQ(CheckKeyInsert(), -3) << "a second scan makes and destroys its own set";
    EXPECT_EQ(DeviceList[0], '\0');
}

TEST(PlatformTree, EveryInterfaceIsExaminedWithoutAListedKey) {
    std::vector<Seen> seen;
    EXPECT_EQ(ScanHidInterfacesTraced(nullptr, Observe, &seen), 0);
    for (const Seen& s : seen) {
        if (s.step != ScanStep::NoMarker && s.hasPath && s.step != ScanStep::DetailSize) {
            EXPECT_NE(s.key, 0x4C2B7A15u);
        }
    }
    RecordProperty("interfaces", static_cast<int>(seen.size()));
}

}  // namespace
}  // namespace pellox
