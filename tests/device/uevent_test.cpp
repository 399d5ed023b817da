// The sysfs text parsers of the Linux device tree, alone: HID_ID lines as the kernel writes
// them and as a broken or hostile tree could, and the hex fields they are made of.
#include <gtest/gtest.h>

#include <string>

#include "platform/uevent.h"

namespace pellox::platform {
namespace {

TEST(HidIdLine, WellFormedLinesAreRead) {
    struct Case {
        const char* uevent;
        HidId id;
    };
    const Case cases[] = {
        {"DRIVER=hid-generic\nHID_ID=0003:00004C2B:00007A15\nHID_NAME=Key\n", {3, 0x4C2B, 0x7A15}},
        {"HID_ID=0003:00004C2B:00007A15", {3, 0x4C2B, 0x7A15}},    // the last line, no line end
        {"HID_ID=0005:0000046d:0000b01a\n", {5, 0x046D, 0xB01A}},  // lower case
        {"HID_ID=18:4F3:3140\n", {0x18, 0x4F3, 0x3140}},           // fewer digits
        {"HID_ID=FFFFFFFF:FFFFFFFF:FFFFFFFF\n", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"HID_ID=0003:00004C2B:00007A15\nHID_ID=zz\n", {3, 0x4C2B, 0x7A15}},  // first one counts
        {"X=1\n\nHID_ID=0003:1:2\n", {3, 1, 2}},                              // after an empty line
    };
    for (const Case& c : cases) {
        HidId id;
        ASSERT_TRUE(ParseHidId(c.uevent, &id)) << c.uevent;
        EXPECT_EQ(id.bus, c.id.bus) << c.uevent;
        EXPECT_EQ(id.vendor, c.id.vendor) << c.uevent;
        EXPECT_EQ(id.product, c.id.product) << c.uevent;
    }
}

TEST(HidIdLine, MalformedLinesAreRefusedAndLeaveTheResultUntouched) {
    const char* const cases[] = {
        "",
        "\n",
        "DRIVER=hid-generic\nHID_NAME=Key\n",        // no HID_ID line
        "HID_ID=",                                   // no fields
        "HID_ID=0003",                               // one field
        "HID_ID=0003:00004C2B",                      // two fields
        "HID_ID=0003:00004C2B:",                     // an empty product
        "HID_ID=:00004C2B:00007A15",                 // an empty bus
        "HID_ID=0003::00007A15",                     // an empty vendor
        "HID_ID=0003:00004C2B:00007A15:0001",        // a fourth field
        "HID_ID=0003:00004C2B:00007A15 ",            // a blank after the product
        "HID_ID=0003:00004C2B:00007A15\r\n",         // a carriage return
        "HID_ID=0003:00004C2G:00007A15",             // not hex
        "HID_ID=0003:-0004C2B:00007A15",             // a sign
        "HID_ID=0003:000004C2B:00007A15",            // nine digits
        "HID_ID=0003:00004C2B:000007A15",            // nine digits at the end
        "HID_ID= 0003:00004C2B:00007A15",            // a blank before the bus
        "HID_ID=0003\n:00004C2B:00007A15",           // the fields split over lines
        "HID_ID=0003:00004C2B\n:00007A15",           // the product on the next line
        "HID_ID=0003:4C2B\nX=1:2",                   // a colon only on the next line
        "hid_id=0003:00004C2B:00007A15",             // the key in lower case
        "XHID_ID=0003:00004C2B:00007A15",            // the key not at the line's start
        " HID_ID=0003:00004C2B:00007A15",            // a blank before the key
        "HID_ID=zz\nHID_ID=0003:00004C2B:00007A15",  // a broken first one
        "HID_ID\n=0003:00004C2B:00007A15",
    };
    for (const char* uevent : cases) {
        HidId id{7, 8, 9};
        EXPECT_FALSE(ParseHidId(uevent, &id)) << "'" << uevent << "'";
        EXPECT_EQ(id.bus, 7u) << uevent;
        EXPECT_EQ(id.vendor, 8u) << uevent;
        EXPECT_EQ(id.product, 9u) << uevent;
    }
    HidId id;
    EXPECT_FALSE(ParseHidId(nullptr, &id));
    EXPECT_FALSE(ParseHidId("HID_ID=0003:00004C2B:00007A15", nullptr));
}

TEST(HexField, DigitsUpToTheWidthThenTheStop) {
    struct Case {
        const char* text;
        std::size_t width;
        char stop;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"01", 2, '\0', true, 1},         // bInterfaceNumber
        {"4c2b", 4, '\0', true, 0x4C2B},  // idVendor
        {"4C2B:", 4, ':', true, 0x4C2B}, {"f", 2, '\0', true, 15},  {"", 2, '\0', false, 0},
        {":", 4, ':', false, 0},       // no digit before the stop
        {"123", 2, '\0', false, 0},    // past the width
        {"4c2b", 4, ':', false, 0},    // no stop
        {"4c2b:", 4, '\0', false, 0},  // another character before the stop
        {"0x1", 4, '\0', false, 0},      {"1 ", 4, '\0', false, 0}, {"g", 4, '\0', false, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t value = 0xA5A5A5A5u;
        EXPECT_EQ(ParseHexField(c.text, c.width, c.stop, &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 0xA5A5A5A5u) << c.text;
    }
    std::uint32_t value = 0;
    EXPECT_FALSE(ParseHexField(nullptr, 4, '\0', &value));
    EXPECT_FALSE(ParseHexField("1", 4, '\0', nullptr));
}

}  // namespace
}  // namespace pellox::platform
