/*
 * Feeds ReconcileKeyList a text of serials joined by "|" together with a slot listing, and checks
 * the state and keys it returns. Where the listing accounts for the text, each key carries its
 * slot; where they disagree or the listing failed, the serials come from the text alone and have
 * no slot.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/report_key_list.h"

namespace keyassist {
namespace {

struct Case {
    const char* what;
    std::string text;  // GetKeySN's text
    bool listed;       // the slot listing succeeded
    std::vector<SlotSerial> listing;
    KeyListState state;
    std::vector<std::string> serials;
    // Needs one entry per entry of serials, because the loop indexes both; nullopt where no slot
    // can be tied to the serial.
    std::vector<std::optional<std::uint32_t>> slots;
    bool ambiguous;
};

TEST(KeyList, TellsTheKeysFromTheTextAndTheListing) {
    // Empty text fits both no key and one key with an empty serial, so only the listing separates
    // the first two rows. Likewise "A|B" is two keys when slots 4 and 9 list A and B, but one
    // ambiguous key when slot 4 alone lists "A|B".
    const std::vector<Case> cases = {
        {"no key", "", true, {}, KeyListState::Stable, {}, {}, false},
        {"one key whose serial is empty: the text is empty too",
         "",
         true,
         {{1, ""}},
         KeyListState::Stable,
         {""},
         {1},
         false},
        {"an empty serial between two",
         "A1||B22",
         true,
         {{1, "A1"}, {2, ""}, {3, "B22"}},
         KeyListState::Stable,
         {"A1", "", "B22"},
         {1, 2, 3},
         false},
        {"two keys",
         "A|B",
         true,
         {{4, "A"}, {9, "B"}},
         KeyListState::Stable,
         {"A", "B"},
         {4, 9},
         false},
        {"one key whose serial holds the separator",
         "A|B",
         true,
         {{4, "A|B"}},
         KeyListState::Stable,
         {"A|B"},
         {4},
         true},
        {"a key came between the text and the listing",
         "A",
         true,
         {{1, "A"}, {2, "B"}},
         KeyListState::Changing,
         {"A"},
         {std::nullopt},
         false},
        {"a key went",
         "A|B",
         true,
         {{1, "A"}},
         KeyListState::Changing,
         {"A", "B"},
         {std::nullopt, std::nullopt},
         false},
        {"the only key went: empty text, one listed with a serial",
         "",
         true,
         {{1, "A"}},
         KeyListState::Changing,
         {},
         {},
         false},
        {"the listing failed",
         "A|B",
         false,
         {},
         KeyListState::NotChecked,
         {"A", "B"},
         {std::nullopt, std::nullopt},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyList list = ReconcileKeyList(c.text, c.listed, c.listing);
        EXPECT_EQ(list.state, c.state);
        EXPECT_EQ(list.ambiguous, c.ambiguous);
        ASSERT_EQ(list.keys.size(), c.serials.size());
        for (std::size_t i = 0; i < list.keys.size(); ++i) {
            EXPECT_EQ(list.keys[i].serial, c.serials[i]) << i;
            EXPECT_EQ(list.keys[i].slot, c.slots[i]) << i;
            // Expected only for an ambiguous row with a single listed key, whose own serial
            // contains the "|".
            EXPECT_EQ(list.keys[i].holdsSeparator, c.ambiguous && c.listing.size() == 1) << i;
        }
    }
}

}  // namespace
}  // namespace keyassist
