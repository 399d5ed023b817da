// Report part: the keys the token library lists (GetKeySN).
#include "PelloxAssistDll.h"
#include "common/result.h"
#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/report.h"

namespace keyassist {

namespace {

// Splits the "|"-joined serial text; an empty text means no key.
std::vector<std::string> SplitSerials(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) {
        return out;
    }
    std::string::size_type start = 0;
    for (;;) {
        const auto bar = text.find('|', start);
        out.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return out;
}

class KeysPart final : public ReportPart {
  public:
    void Collect() override { serials_ = ListKeySerials(&result_); }

    void PrintText(std::ostream& out) const override {
        out << "Keys (GetKeySN): " << ResultLine(result_) << '\n';
        if (result_ == pellox::RESULT_TOKEN_UNAVAILABLE) {
            out << "  the token library cannot be used: run \"keyassist doctor\" to see why\n";
        }
        if (result_ != 0) {
            return;
        }
        if (serials_.empty()) {
            out << "  no key listed by the token library\n";
        }
        for (const std::string& serial : serials_) {
            out << "  serial: " << (serial.empty() ? "(empty)" : ShowOutside(serial)) << '\n';
        }
    }

    void AddJson(nlohmann::json& out) const override {
        nlohmann::json keys = nlohmann::json::array();
        for (const std::string& serial : serials_) {
            keys.push_back({{"serial", serial}});
        }
        out["getKeySN"] = ResultJson(result_);
        out["keys"] = keys;
    }

    bool Failed() const override { return result_ != 0; }

  private:
    std::uint32_t result_ = 0;
    std::vector<std::string> serials_;
};

}  // namespace

std::vector<std::string> ListKeySerials(std::uint32_t* pResult) {
    uint32_t len = 0;
    *pResult = GetKeySN(&len, nullptr);
    if (*pResult != 0) {
        return {};
    }
    // The list may change between the two calls; ask again until the text fits.
    std::string text(len, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint32_t cap = static_cast<uint32_t>(text.size());
        *pResult = GetKeySN(&cap, text.data());
        if (*pResult != 0) {
            return {};
        }
        if (cap <= text.size()) {
            text.resize(cap);
            return SplitSerials(text);
        }
        text.assign(cap, '\0');
    }
    return {};
}

std::unique_ptr<ReportPart> MakeKeysPart() {
    return std::make_unique<KeysPart>();
}

}  // namespace keyassist
