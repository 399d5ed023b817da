// An append-only log file for support equipment, and the ids a log line names. Each write
// goes to the system at once (no buffering), with the file opened for appending, so a line
// is whole in the file even when the process ends right after it, and lines of several
// processes do not overwrite one another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellox::platform {

using LogFileHandle = void*;

// LogFileOpen opens the file at path (UTF-8) for appending, creating it when it is missing;
// null when it cannot be opened.
LogFileHandle LogFileOpen(const char* path);
// LogFileStandardError is the process's standard error, or null when it has none.
LogFileHandle LogFileStandardError();
// LogFileWrite writes n bytes at the file's end; false when the system refused.
bool LogFileWrite(LogFileHandle file, const void* bytes, std::size_t n);
// LogFileClose closes a file from LogFileOpen; null and standard error do nothing.
void LogFileClose(LogFileHandle file);

// The calling process's and thread's ids as the system names them.
std::uint32_t CurrentProcessId();
std::uint32_t CurrentThreadId();

}  // namespace pellox::platform
