// keyassist init SERIAL: initialises one key after the person confirms.
#include <iostream>
#include <string>

#include "PelloxAssistDll.h"
#include "tools/commands.h"

namespace keyassist {

void RegisterInitCommand(CLI::App& app) {
    CLI::App* init =
        app.add_subcommand("init", "initialise the key whose serial begins with SERIAL");
    static std::string serial;
    static bool assumeYes = false;
    init->add_option("SERIAL", serial, "the key's serial number (or its beginning)")->required();
    init->add_flag("--yes", assumeYes, "do not ask for confirmation");
    init->callback([]() {
        if (!assumeYes) {
            std::cout << "Initialising key " << serial
                      << " erases what it holds. Type yes to go on: " << std::flush;
            std::string answer;
            if (!ReadLine(answer) || answer != "yes") {
                std::cout << "\nNot initialised.\n";
                throw CLI::RuntimeError(2);
            }
        }
        const uint32_t result = InitializeUSBKey(serial.c_str());
        std::cout << "InitializeUSBKey: " << ResultLine(result) << '\n';
        if (result != 0) {
            throw CLI::RuntimeError(1);
        }
    });
}

}  // namespace keyassist
