// keyassist's subcommands. Each file that adds one defines a Register...Command function,
// called from main.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace keyassist {

// keyassist's exit status, the same for every command (kExitStatusHelp says it in words).
enum ExitStatus : int {
    kExitOk = 0,      // every question answered ("no key plugged in" is an answer); init and
                      // change-pin: the action is known to be done
    kExitResult = 1,  // the library or the token library reported a failure anywhere in the
                      // run; init, change-pin: the action is not known to be done; doctor:
                      // unusable; wait: no key came in time
    kExitDeclined =
        2,           // declined or bad input: a refused confirmation, an unreadable or refused PIN
    kExitUsage = 3,  // usage error: an unknown command or option, a missing argument
    kExitInternal = 4,  // keyassist itself failed ("keyassist: internal error: ...")
};
inline constexpr const char* kExitStatusHelp =
    "Exit status:\n"
    "  0  every question was answered (\"no key plugged in\" and \"provider not\n"
    "     registered\" are answers); init, change-pin: the action is known to be done;\n"
    "     wait: a key came\n"
    "  1  the library or the token library reported a failure anywhere in the run\n"
    "     (printed with its code and name); init, change-pin: the action is not known\n"
    "     to be done (no such key, a wrong PIN, few tries left); doctor: the token\n"
    "     library cannot be used; wait: no key came in time\n"
    "  2  declined or bad input: the confirmation was refused, the keys changed before\n"
    "     init or change-pin, change-pin's SERIAL names several keys or its key has one\n"
    "     try left or none (without --force), a PIN could not be read, or was refused\n"
    "     before anything reached the key\n"
    "  3  usage error: an unknown command or option, a missing argument\n"
    "  4  internal error: keyassist itself failed (\"keyassist: internal error: ...\")";

// ResultLine: "0xE0600007 ERR_INVALID_ARG (invalid argument ...)" for any result code.
std::string ResultLine(std::uint32_t code);

// ResultJson: {"result": 3764387847, "code": "0xE0600007", "name": "ERR_INVALID_ARG",
// "text": "..."} for any result code ("name" is null for a code without one).
nlohmann::json ResultJson(std::uint32_t code);

// The version of the JSON documents' layout (docs/keyassist.schema.json): every --json
// document carries it as its integer member "schemaVersion".
inline constexpr int kSchemaVersion = 1;

// Versioned: the document with its "schemaVersion" member set.
inline nlohmann::json Versioned(nlohmann::json document) {
    document["schemaVersion"] = kSchemaVersion;
    return document;
}

// ToolVersion and ToolCommit: keyassist's version and the commit it was built from
// ("unknown" outside a git checkout).
std::string ToolVersion();
const char* ToolCommit();

// ReadLine reads one line from standard input without its line end; false at end of input.
bool ReadLine(std::string& line);

void RegisterReportCommand(CLI::App& app);
void RegisterInitCommand(CLI::App& app);
void RegisterChangePinCommand(CLI::App& app);
void RegisterDevicesCommand(CLI::App& app);
void RegisterWaitCommand(CLI::App& app);
void RegisterDoctorCommand(CLI::App& app);
void RegisterBundleCommand(CLI::App& app);

}  // namespace keyassist
