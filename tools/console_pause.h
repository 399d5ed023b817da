// A keyassist started by a double-click in Explorer runs in a console window of its own,
// which closes the moment the program ends: it waits for Enter first, so the person can read
// what it said. Started from a terminal, or with its input or output redirected, it never
// waits.
#pragma once

#include "platform/console.h"

namespace keyassist {

// WaitsForEnter: the program is the only process on its console (a terminal would be a second
// one) and both standard input and output are that console. Wine gives one process for a
// terminal start too: there the handles decide when redirected, and the console Wine makes of
// a Unix terminal is told apart.
bool WaitsForEnter(const pellox::platform::ConsoleAtStart& console);

// EnterBeforeClosing reads the console at construction (the program's start); when
// WaitsForEnter, its destructor asks for Enter and reads a line.
class EnterBeforeClosing {
  public:
    EnterBeforeClosing();
    ~EnterBeforeClosing();
    EnterBeforeClosing(const EnterBeforeClosing&) = delete;
    EnterBeforeClosing& operator=(const EnterBeforeClosing&) = delete;

  private:
    bool wait_ = false;
};

}  // namespace keyassist
