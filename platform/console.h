// The console of a command-line program (keyassist): its arguments as the user typed them,
// and writing to standard output and error so that a console shows the text as written,
// whatever its code page. Texts are UTF-8. Kept apart from the services the library uses, so
// the shipped library does not carry it.
#pragma once

#include <cstddef>

namespace pellox::platform {

// ProgramArguments hands the program's arguments, its name first, to visit as UTF-8, in
// order. On Windows they are read from the wide command line (GetCommandLineW,
// CommandLineToArgvW), so characters outside the code page arrive as typed; elsewhere they are
// argv as given. Answers false, having visited nothing, when they cannot be read.
using ArgumentVisit = void (*)(void* context, const char* argument);
bool ProgramArguments(int argc, char** argv, ArgumentVisit visit, void* context);

enum class ConsoleStream { Output, Error };

// ConsoleWrite writes n bytes of UTF-8 text to standard output or error. A Windows console is
// handed the text as UTF-16 (WriteConsoleW), so it shows it whatever its code page; a pipe or
// a file gets the bytes as they are, on Windows with each line end as CR LF (as the C
// runtime's text mode writes it); any stream elsewhere, the bytes as they are. Bytes that are not
// UTF-8 reach a console as U+FFFD; a character cut between two calls too, so callers hand whole
// ones. Answers false when the write failed.
bool ConsoleWrite(ConsoleStream stream, const char* text, std::size_t n);

// How the program's console stands at its start: the number of processes attached to it
// (GetConsoleProcessList; 0 without a console), whether it is the console Wine makes of a Unix
// terminal (Wine's ntdll, and a console window that is never shown), and whether standard
// input and output are that console (GetConsoleMode succeeds on them) rather than a pipe, a
// file or nothing. Elsewhere there is no such console: 0 and false.
struct ConsoleAtStart {
    unsigned processes = 0;
    bool wineTerminal = false;
    bool inputIsConsole = false;
    bool outputIsConsole = false;
};
ConsoleAtStart ReadConsoleAtStart();

}  // namespace pellox::platform
