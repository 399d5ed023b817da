// The report: everything the library can say about the keys present, as text or JSON. Each
// part of it lives in a file of its own (report.h).
#include <iostream>
#include <utility>

#include "tools/commands.h"
#include "tools/outside_text.h"
#include "tools/report.h"

namespace keyassist {

namespace {

std::vector<std::unique_ptr<ReportPart>> MakeParts() {
    std::vector<std::unique_ptr<ReportPart>> parts;
    parts.push_back(MakePresencePart());
    parts.push_back(MakeKeysPart());
    parts.push_back(MakeProviderPart());
    parts.push_back(MakeCertsPart());
    return parts;
}

}  // namespace

void RegisterReportCommand(CLI::App& app) {
    static bool json = false;
    app.add_flag("--json", json, "print the report as JSON");
    AddCertsOptions(app);
    app.callback([&app]() {
        if (!app.get_subcommands().empty()) {
            return;
        }
        auto parts = MakeParts();
        bool failed = false;
        nlohmann::json out = nlohmann::json::object();
        for (auto& part : parts) {
            part->Collect();
            failed = failed || part->Failed();
            if (json) {
                part->AddJson(out);
            } else {
                part->PrintText(std::cout);
            }
        }
        if (json) {
            std::cout << JsonText(Versioned(std::move(out))) << '\n';
        }
        if (failed) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
