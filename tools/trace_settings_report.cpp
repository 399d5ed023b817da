#include "tools/trace_settings_report.h"

#include <array>
#include <cstdint>
#include <vector>

#include "platform/log_file.h"
#include "tools/outside_text.h"
#include "tools/tokentrace/trace_environment.h"
#include "tools/tokentrace/trace_settings.h"

namespace keyassist {

namespace {

using pellox::trace::SettingSource;
using pellox::trace::SettingSourceName;
using pellox::trace::TraceSettings;

// The folder part of a path, with its separator.
std::string FolderOf(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string PathText(const TraceSettings::Path& path, const char* unset) {
    if (path.tooLong) {
        return "(too long: refused)";
    }
    return path.value[0] != '\0' ? ShowOutside(path.value.data()) : std::string(unset);
}

}  // namespace

void ShowTraceSettings(const std::string& modulePath, std::ostream& out, nlohmann::json* json) {
    TraceSettings settings;
    const std::string iniPath = FolderOf(modulePath) + "tokentrace.ini";
    std::vector<char> text(16384);
    std::uint32_t len = 0;
    bool truncated = false;
    const bool read = pellox::platform::SmallFileRead(
        iniPath.c_str(), text.data(), static_cast<std::uint32_t>(text.size()), &len, &truncated);
    if (read) {
        pellox::trace::ApplySettingsFile(std::string_view(text.data(), len), truncated, &settings);
    }
    pellox::trace::ApplyEnvironment(pellox::trace::ReadTraceVariable, nullptr, &settings);

    // Where the log goes: the one named, else beside the module; the per-user place when
    // that cannot be opened.
    const std::string named = settings.log.value.data();
    const std::string log = !named.empty() ? named : FolderOf(modulePath) + "tokentrace.log";
    std::array<char, 4096> user{};
    const bool hasUser =
        pellox::platform::LogFileUserPath("PelloxAssistDll", "tokentrace.log", false, user.data(),
                                          static_cast<std::uint32_t>(user.size()));

    out << "  Its settings file: " << ShowOutside(iniPath) << (read ? "" : " (none)") << '\n';
    out << "  Its settings: module=" << PathText(settings.module, "(not set)") << " ("
        << SettingSourceName(settings.module.from)
        << "), log=" << PathText(settings.log, "(not set)") << " ("
        << SettingSourceName(settings.log.from) << "), bytes=" << (settings.bytes ? 1 : 0) << " ("
        << SettingSourceName(settings.bytesFrom) << "), maxSizeMB=" << settings.maxSizeMB << " ("
        << SettingSourceName(settings.maxSizeFrom)
        << "), until=" << (settings.hasUntil ? settings.untilText.data() : "(none)") << " ("
        << SettingSourceName(settings.untilFrom) << ")\n";
    nlohmann::json ignored = nlohmann::json::array();
    for (std::uint32_t i = 0; i < settings.noteCount; ++i) {
        const pellox::trace::SettingNote& note = settings.notes[i];
        const std::string where =
            note.line > 0 ? "line " + std::to_string(note.line) : std::string("environment");
        out << "  Ignored: " << where << ": " << pellox::trace::SettingProblemName(note.problem)
            << ": " << ShowOutside(note.text.data()) << '\n';
        ignored.push_back({{"line", note.line},
                           {"problem", pellox::trace::SettingProblemName(note.problem)},
                           {"text", note.text.data()}});
    }
    out << "  Its log: "
        << (settings.log.tooLong ? std::string("(refused: too long)") : ShowOutside(log));
    if (hasUser) {
        out << "; where that cannot be written: " << ShowOutside(user.data());
    }
    out << '\n';

    const auto source = [](SettingSource from) { return std::string(SettingSourceName(from)); };
    const auto pathJson = [&](const TraceSettings::Path& path) {
        return nlohmann::json{
            {"value", path.value[0] != '\0' ? nlohmann::json(path.value.data()) : nlohmann::json()},
            {"from", source(path.from)},
            {"tooLong", path.tooLong}};
    };
    *json = {
        {"settingsFile", iniPath},
        {"settingsFileRead", read},
        {"module", pathJson(settings.module)},
        {"log", pathJson(settings.log)},
        {"bytes", {{"value", settings.bytes}, {"from", source(settings.bytesFrom)}}},
        {"maxSizeMB", {{"value", settings.maxSizeMB}, {"from", source(settings.maxSizeFrom)}}},
        {"until",
         {{"value",
           settings.hasUntil ? nlohmann::json(settings.untilText.data()) : nlohmann::json()},
          {"from", source(settings.untilFrom)}}},
        {"ignored", ignored},
        {"logPath", settings.log.tooLong ? nlohmann::json() : nlohmann::json(log)},
        {"fallbackLogPath", hasUser ? nlohmann::json(user.data()) : nlohmann::json()},
    };
}

}  // namespace keyassist
