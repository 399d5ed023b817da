// An append-only log file for support equipment, and the ids a log line names. The log is a
// regular file and nothing else: a FIFO, a device, a symbolic link (or reparse point) or a
// folder at its path is refused with its reason, so that no write can block, raise a signal
// or go somewhere the path did not say. Each line goes to the system in one write (no
// buffering) at the file's end, so a line is whole in the file even when the process ends
// right after it, and lines of several threads and processes never mix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox::platform {

using LogFileHandle = void*;

// Why a log path was refused.
enum class LogFileProblem : std::uint8_t {
    None,
    TooLong,     // the path is longer than the system takes
    Fifo,        // a FIFO (named pipe), with or without a reader
    Symlink,     // a symbolic link (Linux) or a reparse point (Windows)
    Device,      // a device (/dev/full, /dev/null, NUL, CON)
    Folder,      // a folder
    NotRegular,  // some other kind of file (a socket)
    Denied,      // the system refused access (an unwritable folder or file)
    NoFolder,    // its folder does not exist
    Other,       // another failure: see the system's code
};

struct LogFileOpened {
    LogFileHandle file = nullptr;  // null when refused
    LogFileProblem problem = LogFileProblem::None;
    std::uint32_t systemCode = 0;  // errno or GetLastError of a failure, else 0
    std::uint64_t size = 0;        // the file's size when opened
};

// LogFileOpen opens the regular file at path (UTF-8) for appending, creating it for the user
// alone when it is missing (0600; the folder's inherited rights on Windows). Never blocks:
// O_NONBLOCK | O_NOFOLLOW then fstat; FILE_FLAG_OPEN_REPARSE_POINT then GetFileType and the
// file's attributes, shared for reading, writing and deletion (so another process may rename
// it while this one holds it).
LogFileOpened LogFileOpen(const char* path);
// LogFileWrite writes the n bytes at the file's end in one write; false when the system took
// fewer or none (a full disk).
bool LogFileWrite(LogFileHandle file, const void* bytes, std::size_t n);
// LogFileClose closes a file from LogFileOpen; null does nothing.
void LogFileClose(LogFileHandle file);
// LogFileRename renames the file at from to the name to, replacing a file of that name.
bool LogFileRename(const char* from, const char* to);

// LogFileUserPath writes the per-user place of a log into out (capacity cap):
// %LOCALAPPDATA%\<folder>\<file> on Windows; $XDG_STATE_HOME/<folder>/<file> when that
// variable is an absolute path, else $HOME/.local/state/<folder>/<file> on Linux. With create,
// the missing folders on the way are made for the user alone (0700). False when the system
// names no such place, the path does not fit or a folder cannot be made.
bool LogFileUserPath(const char* folder, const char* file, bool create, char* out,
                     std::uint32_t cap);

// SmallFileRead reads up to cap bytes of the regular file at path (UTF-8) into out and sets
// *pLen to their number; false when it cannot be read or is not a regular file. *pTruncated
// tells whether the file holds more than cap bytes.
bool SmallFileRead(const char* path, char* out, std::uint32_t cap, std::uint32_t* pLen,
                   bool* pTruncated);

// The calling process's and thread's ids as the system names them.
std::uint32_t CurrentProcessId();
std::uint32_t CurrentThreadId();

}  // namespace pellox::platform
