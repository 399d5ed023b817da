// keyassist's subcommands. Each file that adds one defines a Register...Command function,
// called from main.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace keyassist {

// ResultLine: "0xE0600007 ERR_INVALID_ARG (invalid argument ...)" for any result code.
std::string ResultLine(std::uint32_t code);

// ResultJson: {"result": 3764387847, "code": "0xE0600007", "name": "ERR_INVALID_ARG",
// "text": "..."} for any result code ("name" is null for a code without one).
nlohmann::json ResultJson(std::uint32_t code);

// ReadLine reads one line from standard input without its line end; false at end of input.
bool ReadLine(std::string& line);

void RegisterReportCommand(CLI::App& app);
void RegisterInitCommand(CLI::App& app);
void RegisterChangePinCommand(CLI::App& app);
void RegisterDevicesCommand(CLI::App& app);
void RegisterWaitCommand(CLI::App& app);

}  // namespace keyassist
