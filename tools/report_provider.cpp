// Report part: the bank's cryptographic service provider (GetCSPName), where it is looked
// for, and the registered providers named like it that do not match (a wrong registration).
#include <cstring>

#include "PelloxAssistDll.h"
#include "assist/provider_search.h"
#include "platform/providers.h"
#include "tools/cert_details.h"
#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/report.h"

namespace keyassist {

namespace {

// The bank's first word: a provider whose name begins with it, in any case, but does not
// match was most likely meant to be the bank's.
constexpr std::u16string_view kBankWord = u"Tarnwivel";

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool NamedLikeTheBank(std::u16string_view name) {
    if (name.size() < kBankWord.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kBankWord.size(); ++i) {
        if (Lower(name[i]) != Lower(kBankWord[i])) {
            return false;
        }
    }
    return true;
}

// UTF-8 of a registry name; a lone surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

class ProviderPart final : public ReportPart {
  public:
    void Collect() override {
        const pellox::platform::ProviderRegistry& registry =
            pellox::platform::ProviderRegistryInUse();
        location_ = registry.location;
        char name[64] = {};
        std::uint32_t len = sizeof name;
        result_ = GetCSPName(&len, name);
        if (result_ == 0 && name[0] != '\0') {
            name_ = std::string(name, strnlen(name, sizeof name));
        }
        // The same walk as GetCSPName's, for the names it does not hand out.
        auto visit = [this](std::uint32_t, std::u16string_view provider) {
            ++listed_;
            if (pellox::ProviderNameMatches(provider)) {
                registeredAs_.push_back(Utf8(provider));
            } else if (NamedLikeTheBank(provider)) {
                nearMisses_.push_back(Utf8(provider));
            }
            return false;
        };
        walk_ = pellox::WalkProviders(registry, visit).result;
    }

    void PrintText(std::ostream& out) const override {
        out << "Provider (GetCSPName): " << ResultLine(result_) << '\n';
        if (location_ == nullptr) {
            out << "  no provider registry on this system: the bank's provider cannot be "
                   "registered here\n";
            return;
        }
        out << "  searched: " << location_ << '\n';
        if (!name_.empty()) {
            out << "  registered: yes, name: " << ShowOutside(name_) << '\n';
        } else if (result_ == 0 && Capped()) {
            out << "  registered: not among the first " << pellox::kMaxProviderIndices
                << " providers (the search stops there; any beyond were not read)\n";
        } else if (result_ == 0) {
            out << "  registered: no (\"" << pellox::kProviderName << "\" is not listed)\n";
        }
        for (const std::string& name : registeredAs_) {
            if (name != pellox::kProviderName) {
                out << "  registered as: " << ShowOutside(name) << '\n';
            }
        }
        for (const std::string& name : nearMisses_) {
            out << "  named like the bank's provider but not matching: " << ShowOutside(name)
                << '\n';
        }
        out << "  providers listed: " << listed_;
        if (walk_ != 0) {
            // Each name read was counted, so the count is the index that could not be read.
            out << "; the provider at index " << listed_
                << " could not be read: " << ResultLine(walk_);
        } else if (Capped()) {
            out << "; the search stopped at its cap of " << pellox::kMaxProviderIndices
                << " indices, so providers beyond it were not read";
        }
        out << '\n';
    }

    void AddJson(nlohmann::json& out) const override {
        out["getCSPName"] = ResultJson(result_);
        nlohmann::json provider = {
            {"registry", location_ != nullptr ? nlohmann::json(location_) : nlohmann::json()},
            {"registered", !name_.empty()},
            {"name", !name_.empty() ? nlohmann::json(name_) : nlohmann::json()},
            {"registeredAs", registeredAs_},
            {"nearMisses", nearMisses_},
            {"listed", listed_},
            {"listing", ResultJson(walk_)},
            {"unreadableIndex", walk_ != 0 ? nlohmann::json(listed_) : nlohmann::json()},
            {"stoppedAtCap", Capped()},
        };
        out["provider"] = provider;
    }

    bool Failed() const override { return result_ != 0 || walk_ != 0; }

  private:
    // The walk read every index up to its cap without reaching the end of the list.
    bool Capped() const { return walk_ == 0 && listed_ >= pellox::kMaxProviderIndices; }

    const char* location_ = nullptr;
    std::uint32_t result_ = 0;
    std::string name_;
    std::vector<std::string> registeredAs_;
    std::vector<std::string> nearMisses_;
    std::uint32_t listed_ = 0;
    std::uint32_t walk_ = 0;
};

}  // namespace

std::unique_ptr<ReportPart> MakeProviderPart() {
    return std::make_unique<ProviderPart>();
}

}  // namespace keyassist
