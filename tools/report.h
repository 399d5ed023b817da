// The report is made of parts, each in a file of its own: a part collects what it asks the
// library once, then prints itself as text or adds itself to the JSON object.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace keyassist {

class ReportPart {
  public:
    virtual ~ReportPart() = default;
    virtual void Collect() = 0;
    virtual void PrintText(std::ostream& out) const = 0;
    virtual void AddJson(nlohmann::json& out) const = 0;
    // Failed: the part could not say what it was asked (the report then exits non-zero).
    virtual bool Failed() const { return false; }
};

// The parts, in the order the report shows them.
std::unique_ptr<ReportPart> MakePresencePart();
std::unique_ptr<ReportPart> MakeKeysPart();
std::unique_ptr<ReportPart> MakeProviderPart();
std::unique_ptr<ReportPart> MakeCertsPart();

// AddCertsOptions: the certificate part's options (--today).
void AddCertsOptions(CLI::App& app);

}  // namespace keyassist
