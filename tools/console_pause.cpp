/*
 * Checks the console once, at construction, and when the window is this process's own, the
 * destructor holds it open until a line or end of input arrives.
 */
#include "tools/console_pause.h"

#include <iostream>
#include <string>

namespace keyassist {

bool WaitsForEnter(const pellox::platform::ConsoleAtStart& console) {
    return console.processes == 1 && !console.wineTerminal && console.inputIsConsole &&
           console.outputIsConsole;
}

EnterBeforeClosing::EnterBeforeClosing()
    : wait_(WaitsForEnter(pellox::platform::ReadConsoleAtStart())) {}

EnterBeforeClosing::~EnterBeforeClosing() {
    if (!wait_) {
        return;
    }
    // An exception leaving a destructor would end the program through std::terminate.
    try {
        std::cout << "\nPress Enter to close this window." << std::flush;
        std::string line;
        std::getline(std::cin, line);
    } catch (...) {
        // The window closes as it would have without the wait.
    }
}

}  // namespace keyassist
