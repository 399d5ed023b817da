// Report part: whether a key of the bank's models is plugged in (CheckKeyInsert).
#include "PelloxAssistDll.h"
#include "tools/commands.h"
#include "tools/report.h"

namespace keyassist {

namespace {

class PresencePart final : public ReportPart {
  public:
    void Collect() override { result_ = CheckKeyInsert(); }

    void PrintText(std::ostream& out) const override {
        out << "Key plugged in (CheckKeyInsert): " << (result_ == 0 ? "yes" : "no") << ", "
            << ResultLine(static_cast<std::uint32_t>(result_)) << '\n';
        if (result_ != 0) {
            out << "  'keyassist devices' shows every HID interface and why it was not counted\n";
        }
    }

    void AddJson(nlohmann::json& out) const override {
        out["checkKeyInsert"] = ResultJson(static_cast<std::uint32_t>(result_));
        out["keyPresent"] = result_ == 0;
    }

  private:
    std::int32_t result_ = -3;
};

}  // namespace

std::unique_ptr<ReportPart> MakePresencePart() {
    return std::make_unique<PresencePart>();
}

}  // namespace keyassist
