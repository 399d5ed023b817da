// Report part: the keys the token library lists (GetKeySN), checked against the tool's own
// slot listing (report_key_list.h).
#include "PelloxAssistDll.h"
#include "assist/slot_lookup.h"
#include "common/result.h"
#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/report.h"
#include "tools/report_key_list.h"

namespace keyassist {

namespace {

// How many times the text and the listing are read before the list counts as changing.
constexpr int kListReads = 3;

// GetKeySN's text by its two calls. *pSettled is false when the text outgrew its buffer on
// every call: the list kept changing.
std::uint32_t ReadKeySN(std::string& text, bool* pSettled) {
    *pSettled = true;
    uint32_t len = 0;
    std::uint32_t result = GetKeySN(&len, nullptr);
    if (result != 0) {
        return result;
    }
    text.assign(len, '\0');
    for (int attempt = 0; attempt < kListReads; ++attempt) {
        uint32_t cap = static_cast<uint32_t>(text.size());
        result = GetKeySN(&cap, text.data());
        if (result != 0) {
            return result;
        }
        if (cap <= text.size()) {
            text.resize(cap);
            return 0;
        }
        text.assign(cap, '\0');
    }
    *pSettled = false;
    return 0;
}

const char* StateName(KeyListState state) {
    switch (state) {
        case KeyListState::Stable:
            return "stable";
        case KeyListState::Changing:
            return "changing";
        case KeyListState::NotChecked:
            return "notChecked";
    }
    return "notChecked";
}

class KeysPart final : public ReportPart {
  public:
    void Collect() override {
        for (int read = 0; read < kListReads; ++read) {
            std::string text;
            bool settled = true;
            result_ = ReadKeySN(text, &settled);
            if (result_ != 0) {
                list_ = KeyList{KeyListState::NotChecked, {}, false};
                return;
            }
            std::vector<SlotSerial> listing;
            const bool listed =
                pellox::ForEachListedSlot([&](std::uint32_t slot, const pellox::TokenInfo& info) {
                    listing.push_back({slot, std::string(pellox::TokenSerial(info))});
                    return false;
                }) == pellox::OK;
            list_ = ReconcileKeyList(text, listed && settled, listing);
            if (!settled) {
                list_.state = KeyListState::Changing;
            }
            if (list_.state != KeyListState::Changing) {
                return;
            }
        }
    }

    void PrintText(std::ostream& out) const override {
        out << "Keys (GetKeySN): " << ResultLine(result_) << '\n';
        if (result_ == pellox::RESULT_TOKEN_UNAVAILABLE) {
            out << "  the token library cannot be used: run \"keyassist doctor\" to see why\n";
        }
        if (result_ != 0) {
            return;
        }
        if (list_.state == KeyListState::Changing) {
            out << "  the key list changed while it was read (" << kListReads
                << " tries): the last answer of GetKeySN follows\n";
        } else if (list_.state == KeyListState::NotChecked) {
            out << "  the token library's slot listing failed, so this list is not checked\n";
        }
        if (list_.keys.empty()) {
            out << "  no key listed by the token library\n";
        }
        for (const ReportedKey& key : list_.keys) {
            out << "  serial: " << (key.serial.empty() ? "(empty)" : ShowOutside(key.serial))
                << '\n';
            if (key.holdsSeparator) {
                out << "    this serial holds \"|\", GetKeySN's separator: its text reads as "
                       "more keys than there are, so it is ambiguous\n";
            }
        }
    }

    void AddJson(nlohmann::json& out) const override {
        nlohmann::json keys = nlohmann::json::array();
        for (const ReportedKey& key : list_.keys) {
            keys.push_back(
                {{"serial", key.serial},
                 {"slot", key.slot ? nlohmann::json(*key.slot) : nlohmann::json(nullptr)},
                 {"holdsSeparator", key.holdsSeparator}});
        }
        out["getKeySN"] = ResultJson(result_);
        out["keys"] = keys;
        out["keyList"] = {{"state", StateName(list_.state)}, {"ambiguous", list_.ambiguous}};
    }

    // Failed: GetKeySN failed, the list kept changing, or the listing beside it failed.
    bool Failed() const override { return result_ != 0 || list_.state != KeyListState::Stable; }

  private:
    std::uint32_t result_ = 0;
    KeyList list_;
};

}  // namespace

std::unique_ptr<ReportPart> MakeKeysPart() {
    return std::make_unique<KeysPart>();
}

}  // namespace keyassist
