// The report: everything the library can say about the keys present, as text or JSON.
#include <nlohmann/json.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "tools/commands.h"

namespace keyassist {

namespace {

struct Report {
    std::uint32_t keySnResult = 0;
    std::vector<std::string> serials;
};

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

Report Collect() {
    Report report;
    uint32_t len = 0;
    report.keySnResult = GetKeySN(&len, nullptr);
    if (report.keySnResult != 0) {
        return report;
    }
    // The list may change between the two calls; ask again until the text fits.
    std::string text(len, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint32_t cap = static_cast<uint32_t>(text.size());
        report.keySnResult = GetKeySN(&cap, text.data());
        if (report.keySnResult != 0) {
            return report;
        }
        if (cap <= text.size()) {
            text.resize(cap);
            report.serials = SplitSerials(text);
            return report;
        }
        text.assign(cap, '\0');
    }
    return report;
}

void PrintText(const Report& report) {
    std::cout << "Keys (GetKeySN): " << ResultLine(report.keySnResult) << '\n';
    if (report.keySnResult == 0) {
        if (report.serials.empty()) {
            std::cout << "  no key listed by the token library\n";
        }
        for (const std::string& serial : report.serials) {
            std::cout << "  serial: " << (serial.empty() ? "(empty)" : serial) << '\n';
        }
    }
}

void PrintJson(const Report& report) {
    nlohmann::json keys = nlohmann::json::array();
    for (const std::string& serial : report.serials) {
        keys.push_back({{"serial", serial}});
    }
    nlohmann::json out = {
        {"getKeySN", {{"result", report.keySnResult}, {"text", ResultLine(report.keySnResult)}}},
        {"keys", keys},
    };
    std::cout << out.dump(2) << '\n';
}

}  // namespace

void RegisterReportCommand(CLI::App& app) {
    static bool json = false;
    app.add_flag("--json", json, "print the report as JSON");
    app.callback([&app]() {
        if (!app.get_subcommands().empty()) {
            return;
        }
        const Report report = Collect();
        if (json) {
            PrintJson(report);
        } else {
            PrintText(report);
        }
        if (report.keySnResult != 0) {
            throw CLI::RuntimeError(1);
        }
    });
}

}  // namespace keyassist
