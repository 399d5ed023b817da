#include "tools/tokentrace/trace_log.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "common/bytes.h"
#include "platform/environment.h"
#include "platform/log_file.h"
#include "platform/module_probe.h"
#include "tools/tokentrace/trace_line.h"

namespace pellox::trace {

namespace {

constexpr const char* kLogFileVariable = "PELLOX_TRACE_FILE";
constexpr const char* kDefaultLogName = "tokentrace.log";

struct LogSink {
    platform::LogFileHandle file = nullptr;
    bool opened = false;
};
LogSink g_sink;

// The log's path: PELLOX_TRACE_FILE, else tokentrace.log in the trace module's folder.
bool LogPath(char* out, std::uint32_t cap) {
    std::uint32_t len = 0;
    if (platform::EnvironmentGet(kLogFileVariable, out, cap, &len) ==
            platform::EnvironmentRead::Ok &&
        len > 0) {
        return true;
    }
    if (!platform::ModuleOfAddressPath(reinterpret_cast<const void*>(&LogWrite), out, cap)) {
        return false;
    }
    std::size_t folder = 0;
    for (std::size_t i = 0; out[i] != '\0'; ++i) {
        if (out[i] == '/' || out[i] == '\\') {
            folder = i + 1;
        }
    }
    return StrCopyBounded(out + folder, cap - folder, kDefaultLogName) == 1 &&
           folder + std::strlen(kDefaultLogName) < cap;
}

void OpenSink() {
    g_sink.opened = true;
    std::array<char, 4096> path{};
    if (LogPath(path.data(), static_cast<std::uint32_t>(path.size()))) {
        g_sink.file = platform::LogFileOpen(path.data());
    }
    if (g_sink.file != nullptr) {
        return;
    }
    g_sink.file = platform::LogFileStandardError();
    TraceLine note("tokentrace");
    note.Quoted("cannotOpen", path.data());
    note.Text(": logging to standard error");
    note.Write();
}

}  // namespace

void LogWrite(const char* bytes, std::size_t n) {
    if (!g_sink.opened) {
        OpenSink();
    }
    platform::LogFileWrite(g_sink.file, bytes, n);
}

void LogClose() {
    platform::LogFileClose(g_sink.file);
    g_sink = LogSink{};
}

}  // namespace pellox::trace
