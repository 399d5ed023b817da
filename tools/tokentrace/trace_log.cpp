#include "tools/tokentrace/trace_log.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "common/bytes.h"
#include "platform/log_file.h"
#include "platform/module_probe.h"
#include "platform/once.h"
#include "tools/tokentrace/trace_environment.h"
#include "tools/tokentrace/trace_line.h"

namespace pellox::trace {

namespace {

constexpr const char* kDefaultLogName = "tokentrace.log";
constexpr const char* kSettingsFileName = "tokentrace.ini";
constexpr const char* kUserFolder = "PelloxAssistDll";
constexpr std::uint32_t kSettingsFileCap = 16384;

// ---- the settings ----

TraceSettings g_settings;
platform::OnceFlag g_settingsOnce;
// The settings file looked at, and whether it was read.
std::array<char, kSettingPathCap> g_settingsPath{};
bool g_settingsRead = false;
std::array<char, kSettingsFileCap> g_settingsText{};

// BesideModule: name in the trace module's folder.
bool BesideModule(const char* name, char* out, std::uint32_t cap) {
    if (!platform::ModuleOfAddressPath(reinterpret_cast<const void*>(&LogWrite), out, cap)) {
        out[0] = '\0';
        return false;
    }
    std::size_t folder = 0;
    for (std::size_t i = 0; out[i] != '\0'; ++i) {
        if (out[i] == '/' || out[i] == '\\') {
            folder = i + 1;
        }
    }
    if (StrCopyBounded(out + folder, cap - folder, name) != 1 ||
        folder + std::strlen(name) >= cap) {
        out[0] = '\0';
        return false;
    }
    return true;
}

void ReadSettings() {
    const auto cap = static_cast<std::uint32_t>(g_settingsPath.size());
    if (BesideModule(kSettingsFileName, g_settingsPath.data(), cap)) {
        std::uint32_t len = 0;
        bool truncated = false;
        g_settingsRead = platform::SmallFileRead(g_settingsPath.data(), g_settingsText.data(),
                                                 static_cast<std::uint32_t>(g_settingsText.size()),
                                                 &len, &truncated);
        if (g_settingsRead) {
            ApplySettingsFile(std::string_view(g_settingsText.data(), len), truncated, &g_settings);
        }
    }
    ApplyEnvironment(ReadTraceVariable, nullptr, &g_settings);
}

// PastUntil: today (UTC) is after the last day logged.
bool PastUntil(const TraceSettings& settings) {
    if (!settings.hasUntil) {
        return false;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    const std::int64_t today = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    return today > settings.untilDays;
}

// ---- the log ----

struct LogState {
    platform::LogFileHandle file = nullptr;
    std::uint64_t cap = 0;
    // Bytes in the file: its size when opened and every line since.
    std::atomic<std::uint64_t> used{0};
    // Set once the cap is reached or a write was refused.
    std::atomic<bool> stopped{false};
    // Writes under way, so that the last line comes after every line let through.
    std::atomic<std::uint32_t> writing{0};
};
LogState g_log;
platform::OnceFlag g_logOnce;
// Set while this thread writes one of the trace's own lines (the first, the last), which
// go to the file as they are, without the once or the cap.
thread_local bool t_ownLine = false;

const char* ProblemText(platform::LogFileProblem problem) {
    switch (problem) {
        case platform::LogFileProblem::None:
            return "";
        case platform::LogFileProblem::TooLong:
            return "the path is too long";
        case platform::LogFileProblem::Fifo:
            return "a FIFO (named pipe), not a regular file";
        case platform::LogFileProblem::Symlink:
            return "a symbolic link or reparse point, not followed";
        case platform::LogFileProblem::Device:
            return "a device, not a regular file";
        case platform::LogFileProblem::Folder:
            return "a folder, not a regular file";
        case platform::LogFileProblem::NotRegular:
            return "not a regular file";
        case platform::LogFileProblem::Denied:
            return "access denied";
        case platform::LogFileProblem::NoFolder:
            return "its folder does not exist";
        case platform::LogFileProblem::Other:
            break;
    }
    return "it cannot be opened";
}

// A path that could not be used, and why.
struct Refusal {
    std::array<char, kSettingPathCap> path{};
    platform::LogFileProblem problem = platform::LogFileProblem::None;
    std::uint32_t systemCode = 0;
};

struct OpenReport {
    std::array<Refusal, 2> refused{};
    std::uint32_t refusedCount = 0;
    bool rotated = false;
    bool rotateFailed = false;
    std::array<char, kSettingPathCap> path{};
};
OpenReport g_report;

void Refuse(const char* path, platform::LogFileProblem problem, std::uint32_t code) {
    Refusal& r = g_report.refused[g_report.refusedCount++];
    StrCopyBounded(r.path.data(), r.path.size(), path);
    r.problem = problem;
    r.systemCode = code;
}

// TryOpen opens path as the log; a log already over the cap is renamed to path.1 (replacing
// an older one) and begun anew.
bool TryOpen(const char* path) {
    platform::LogFileOpened opened = platform::LogFileOpen(path);
    if (opened.file != nullptr && opened.size > g_log.cap) {
        std::array<char, kSettingPathCap + 2> aside{};
        platform::LogFileClose(opened.file);
        if (FormatText(aside.data(), aside.size(), "%s.1", path) == 1 &&
            platform::LogFileRename(path, aside.data())) {
            g_report.rotated = true;
        } else {
            g_report.rotateFailed = true;
        }
        opened = platform::LogFileOpen(path);
    }
    if (opened.file == nullptr) {
        Refuse(path, opened.problem, opened.systemCode);
        return false;
    }
    g_log.file = opened.file;
    g_log.used.store(opened.size);
    StrCopyBounded(g_report.path.data(), g_report.path.size(), path);
    return true;
}

void WriteOwnLine(TraceLine& line) {
    t_ownLine = true;
    line.Write();
    t_ownLine = false;
}

// The first line: what went wrong on the way to this log, and the settings file read.
void WriteFirstLine(const TraceSettings& settings) {
    if (g_report.refusedCount == 0 && !g_report.rotated && !g_report.rotateFailed &&
        settings.noteCount == 0 && settings.notesDropped == 0 && !g_settingsRead) {
        return;
    }
    TraceLine line("tokentrace");
    line.Quoted("log", g_report.path.data());
    for (std::uint32_t i = 0; i < g_report.refusedCount; ++i) {
        const Refusal& r = g_report.refused[i];
        if (r.path[0] != '\0') {
            line.Quoted("refused", r.path.data());
        }
        line.Quoted("reason", ProblemText(r.problem));
        if (r.systemCode != 0) {
            line.Field("systemCode", r.systemCode);
        }
    }
    if (g_report.rotated || g_report.rotateFailed) {
        line.Field("overCapMB", settings.maxSizeMB);
        line.Text(g_report.rotated ? " olderLinesIn=.1" : " rename=failed");
    }
    if (g_settingsRead) {
        line.Quoted("settings", g_settingsPath.data());
    }
    for (std::uint32_t i = 0; i < settings.noteCount; ++i) {
        const SettingNote& note = settings.notes[i];
        std::array<char, 160> text{};
        if (note.line > 0) {
            FormatText(text.data(), text.size(), "line %u: %s: %s", note.line,
                       SettingProblemName(note.problem), note.text.data());
        } else {
            FormatText(text.data(), text.size(), "%s: %s", note.text.data(),
                       SettingProblemName(note.problem));
        }
        line.Quoted("ignored", text.data());
    }
    if (settings.notesDropped > 0) {
        line.Field("moreIgnored", settings.notesDropped);
    }
    WriteOwnLine(line);
}

void OpenLog() {
    const TraceSettings& settings = Settings();
    if (PastUntil(settings)) {
        return;
    }
    g_log.cap = static_cast<std::uint64_t>(settings.maxSizeMB) << 20;
    std::array<char, kSettingPathCap> path{};
    bool opened = false;
    if (settings.log.tooLong) {
        Refuse("", platform::LogFileProblem::TooLong, 0);
    } else if (settings.log.value[0] != '\0') {
        opened = TryOpen(settings.log.value.data());
    } else if (BesideModule(kDefaultLogName, path.data(),
                            static_cast<std::uint32_t>(path.size()))) {
        opened = TryOpen(path.data());
    } else {
        Refuse("", platform::LogFileProblem::TooLong, 0);
    }
    if (!opened && platform::LogFileUserPath(kUserFolder, kDefaultLogName, true, path.data(),
                                             static_cast<std::uint32_t>(path.size()))) {
        opened = TryOpen(path.data());
    }
    if (opened) {
        WriteFirstLine(settings);
    }
}

// StopAtCap: the first thread past the cap stops the log and, once the writes let through
// before it are done (each a single write to a regular file), writes the last line.
void StopAtCap() {
    if (g_log.stopped.exchange(true)) {
        return;
    }
    while (g_log.writing.load() != 0) {
        std::this_thread::yield();
    }
    TraceLine line("tokentrace");
    line.Field("maxSizeMB", Settings().maxSizeMB);
    line.Text(" the log reached its cap: logging stops");
    WriteOwnLine(line);
}

}  // namespace

const TraceSettings& Settings() {
    platform::RunOnce(&g_settingsOnce, ReadSettings);
    return g_settings;
}

void LogWrite(const char* bytes, std::size_t n) {
    if (t_ownLine) {
        g_log.used.fetch_add(n);
        platform::LogFileWrite(g_log.file, bytes, n);
        return;
    }
    platform::RunOnce(&g_logOnce, OpenLog);
    if (g_log.file == nullptr || PastUntil(Settings())) {
        return;
    }
    // Counted as under way before the stop is looked at: StopAtCap sets the stop, then waits
    // for the count, so it sees every write that did not see the stop.
    g_log.writing.fetch_add(1);
    if (g_log.stopped.load()) {
        g_log.writing.fetch_sub(1);
        return;
    }
    if (g_log.used.fetch_add(n) + n > g_log.cap) {
        g_log.writing.fetch_sub(1);
        StopAtCap();
        return;
    }
    if (!platform::LogFileWrite(g_log.file, bytes, n)) {
        // A full disk: the line may be cut; nothing more is written.
        g_log.stopped.store(true);
    }
    g_log.writing.fetch_sub(1);
}

void LogClose() {
    g_log.stopped.store(true);
    platform::LogFileClose(g_log.file);
    g_log.file = nullptr;
}

}  // namespace pellox::trace
