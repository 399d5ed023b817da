// keyassist bundle [--redact] [-o FILE|-]: the report (text and JSON), devices, doctor and the
// provider part, each exactly as its own command gives it, with the environment, in one JSON
// document. Each command runs in this process on a CLI::App of its own, its standard output
// captured, so the bundle holds what the command would have printed.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bundle.h"
#include "tools/bundle_redact.h"
#include "tools/commands.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

namespace fs = std::filesystem;

struct Captured {
    std::string out;
    int status = kExitOk;
};

// Capture runs one command (registered on an app of its own) with these arguments and keeps
// what it writes to standard output and the status it would exit with.
Captured Capture(void (*registerCommand)(CLI::App&), std::vector<std::string> arguments) {
    CLI::App app;
    registerCommand(app);
    arguments.insert(arguments.begin(), "keyassist");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream text;
    struct Restore {
        std::streambuf* saved;
        ~Restore() { std::cout.rdbuf(saved); }
    } restore{std::cout.rdbuf(text.rdbuf())};
    Captured captured;
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::RuntimeError& e) {
        captured.status = e.get_exit_code();
    }
    captured.out = text.str();
    return captured;
}

nlohmann::json Document(const Captured& captured, const char* what) {
    try {
        return nlohmann::json::parse(captured.out);
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(std::string("the ") + what + " did not give one JSON document");
    }
}

// The moment, as the file name and the document give it (UTC).
struct Moment {
    std::string file;  // 20270102-233015
    std::string iso;   // 2027-01-02T23:30:15Z
};

Moment Now() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char file[32];
    char iso[32];
    const int y = static_cast<int>(date.year());
    const auto m = static_cast<unsigned>(date.month());
    const auto d = static_cast<unsigned>(date.day());
    const auto h = static_cast<unsigned>(time.hours().count());
    const auto min = static_cast<unsigned>(time.minutes().count());
    const auto s = static_cast<unsigned>(time.seconds().count());
    std::snprintf(file, sizeof file, "%04d%02u%02u-%02u%02u%02u", y, m, d, h, min, s);
    std::snprintf(iso, sizeof iso, "%04d-%02u-%02uT%02u:%02u:%02uZ", y, m, d, h, min, s);
    return {file, iso};
}

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The default file: keyassist-bundle-YYYYMMDD-HHMMSS.json in the current folder, with -2,
// -3 ... added when a bundle of that second is there already.
fs::path DefaultPath(const Moment& moment) {
    const std::string stem = "keyassist-bundle-" + moment.file;
    fs::path path = stem + ".json";
    std::error_code error;
    for (int n = 2; fs::exists(path, error); ++n) {
        path = stem + "-" + std::to_string(n) + ".json";
    }
    return fs::absolute(path, error).lexically_normal();
}

std::array<std::uint8_t, 32> RandomSalt() {
    std::random_device random;
    std::array<std::uint8_t, 32> salt{};
    for (std::uint8_t& b : salt) {
        b = static_cast<std::uint8_t>(random());
    }
    return salt;
}

}  // namespace

void RegisterBundleCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("bundle",
                           "write everything support needs into one JSON file, serials redacted on "
                           "request");
    static bool redact = false;
    static std::string output;
    command->add_flag("--redact", redact,
                      "replace every key serial and certificate serial by \"redacted-\" and a "
                      "short keyed hash, the same for the same serial within the bundle");
    command
        ->add_option("-o,--output", output,
                     "write to FILE, or - for standard output (default: "
                     "keyassist-bundle-YYYYMMDD-HHMMSS.json in the current folder)")
        ->type_name("FILE");
    command->callback([]() {
        const Moment moment = Now();
        // The text report first: the report's --json flag, once set, stays set.
        const Captured text = Capture(RegisterReportCommand, {});
        const Captured report = Capture(RegisterReportCommand, {"--json"});
        const Captured devices = Capture(RegisterDevicesCommand, {"devices", "--json"});
        const Captured doctor = Capture(RegisterDoctorCommand, {"doctor", "--json"});
        nlohmann::json reportJson = Document(report, "report");
        nlohmann::json bundle = {
            {"bundle", {{"redacted", redact}, {"createdUtc", moment.iso}}},
            {"environment", EnvironmentJson()},
            {"provider",
             {{"getCSPName", reportJson["getCSPName"]}, {"provider", reportJson["provider"]}}},
            {"report", reportJson},
            {"devices", Document(devices, "devices")},
            {"doctor", Document(doctor, "doctor")},
            {"textReport", text.out},
            {"exitStatus",
             {{"report", report.status}, {"devices", devices.status}, {"doctor", doctor.status}}},
        };
        if (redact) {
            Redactor redactor(RandomSalt());
            redactor.Learn(bundle);
            redactor.Apply(bundle);
        }
        const std::string document = JsonText(Versioned(std::move(bundle))) + '\n';
        if (output == "-") {
            std::cout << document;
        } else {
            const fs::path path = output.empty() ? DefaultPath(moment) : PathOf(output);
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << document;
            file.close();
            if (!file) {
                throw std::runtime_error("the bundle could not be written to " +
                                         ShowOutside(Utf8Of(path)));
            }
            std::cout << "Bundle written to " << ShowOutside(Utf8Of(path))
                      << (redact ? " (serials redacted)\n"
                                 : " (it holds the keys' and certificates' serials; "
                                   "--redact leaves them out)\n");
        }
        const bool failed =
            report.status != kExitOk || devices.status != kExitOk || doctor.status != kExitOk;
        if (failed) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
