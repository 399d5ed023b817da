// keyassist: a command-line tool over PelloxAssistDll for support staff and integrators.
// With no command it prints a report of what the library can say about the keys present.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "PelloxAssistDll.h"
#include "common/result.h"
#include "tools/commands.h"
#include "tools/console_pause.h"
#include "tools/console_streams.h"
#include "tools/outside_text.h"

namespace keyassist {

// The version text (between releases it names the commit) and the commit alone.
std::string ToolVersion() {
    return PELLOX_VERSION_TEXT;
}

const char* ToolCommit() {
    return PELLOX_BUILD_COMMIT;
}

bool ReadLine(std::string& line) {
    if (!std::getline(std::cin, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

}  // namespace keyassist

namespace {

int Run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argvUtf8;
    for (const std::string& argument : arguments) {
        argvUtf8.push_back(argument.c_str());
    }
    argvUtf8.push_back(nullptr);
    CLI::App app{"keyassist: ask the bank's USB security keys what PelloxAssistDll can tell"};
    app.require_subcommand(0, 1);
    // The version text (between releases it names the commit: 1.1.0-dev+0123456789ab), then
    // the copyright and licence, in the form help2man reads for the man page.
    app.set_version_flag("--version", "keyassist " PELLOX_VERSION_TEXT "\n" PELLOX_COPYRIGHT
                                      "\nMIT License: see LICENSE, installed with the documents.");
    keyassist::RegisterReportCommand(app);
    keyassist::RegisterInitCommand(app);
    keyassist::RegisterChangePinCommand(app);
    keyassist::RegisterDevicesCommand(app);
    keyassist::RegisterWaitCommand(app);
    keyassist::RegisterDoctorCommand(app);
    keyassist::RegisterBundleCommand(app);
    app.footer(keyassist::kExitStatusHelp);
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        command->footer(keyassist::kExitStatusHelp);
    }
    try {
        app.parse(static_cast<int>(arguments.size()), argvUtf8.data());
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();  // a command's own status; it has said why
    } catch (const CLI::ParseError& e) {
        // --help and --version answer 0; every other parse failure is a usage error, whose
        // message may quote an argument or a path as given.
        if (e.get_exit_code() == 0) {
            return app.exit(e);
        }
        std::cerr << keyassist::ShowOutside(e.what())
                  << "\nRun with --help for more information.\n";
        return keyassist::kExitUsage;
    }
    return keyassist::kExitOk;
}

// The last word when keyassist itself failed: what is known of the failure, and status 4.
int InternalError(const char* what) {
    std::cout.flush();
    std::cerr << "keyassist: internal error: " << keyassist::ShowOutside(what) << std::endl;
    return keyassist::kExitInternal;
}

// Conclude: the status, unless some output could not be written (a full disk, a closed
// stream): that is keyassist's own failure, said on standard error while it still works.
int Conclude(keyassist::ConsoleStreams& console, int status) {
    if (console.Written()) {
        return status;
    }
    std::cerr << "keyassist: internal error: the output could not be written completely"
              << std::endl;
    return keyassist::kExitInternal;
}

}  // namespace

int main(int argc, char** argv) {
    // Text out in UTF-8 whatever the console's code page; arguments in as typed.
    keyassist::ConsoleStreams console;
    // Started by a double-click: the window stays until Enter is pressed.
    const keyassist::EnterBeforeClosing pause;
    int status = keyassist::kExitInternal;
    try {
        status = Run(keyassist::ProgramArguments(argc, argv));
    } catch (const std::exception& e) {
        status = InternalError(e.what());
    } catch (...) {
        status = InternalError("an exception of unknown type");
    }
    return Conclude(console, status);
}
