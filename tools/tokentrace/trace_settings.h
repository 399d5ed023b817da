// The trace's settings: tokentrace.ini beside the trace module, then the environment, which
// overrides it. Pure: the file's text and a way to read a variable come in, the settings in
// force and where each came from go out, so the trace module and keyassist doctor read them
// the same way.
//
// The file: one key=value a line; blank lines and lines starting with ';' or '#' are skipped,
// so is a [section] line; spaces around the key and the value are dropped, and one pair of
// double quotes around the value; keys in any case; a later line wins. A line without '=', an
// unknown key or a value that cannot be read is noted and ignored.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pellox::trace {

constexpr std::size_t kSettingPathCap = 4096;
constexpr std::uint32_t kDefaultMaxSizeMB = 64;
constexpr std::uint32_t kMaxSizeMBLimit = 65535;

enum class SettingSource : std::uint8_t { Default, File, Environment };

// What was wrong with a line of the file or a variable (line 0).
enum class SettingProblem : std::uint8_t {
    MalformedLine,  // no '=' or no key
    UnknownKey,
    UnreadableValue,  // a date, number or flag that cannot be read
    TooLong,          // a path longer than kSettingPathCap - 1 bytes, or a file cut short
};

struct SettingNote {
    std::uint32_t line = 0;  // 1-based line of the file; 0: the environment or the whole file
    SettingProblem problem = SettingProblem::MalformedLine;
    std::array<char, 48> text{};  // the start of the line, or the variable's name; raw bytes
};

struct TraceSettings {
    // A path: empty when not set.
    struct Path {
        std::array<char, kSettingPathCap> value{};
        SettingSource from = SettingSource::Default;
        bool tooLong = false;  // set, but longer than the room: value is empty
    };
    Path module;         // module=, PELLOX_TRACE_MODULE: the real token library
    Path log;            // log=, PELLOX_TRACE_FILE: the log file
    bool bytes = false;  // bytes=, PELLOX_TRACE_BYTES: certificate bytes in hex
    SettingSource bytesFrom = SettingSource::Default;
    std::uint32_t maxSizeMB = kDefaultMaxSizeMB;  // maxSizeMB=, PELLOX_TRACE_MAX_SIZE_MB
    SettingSource maxSizeFrom = SettingSource::Default;
    // until=, PELLOX_TRACE_UNTIL: the last UTC day logged, in days since 1970-01-01.
    bool hasUntil = false;
    std::int64_t untilDays = 0;
    std::array<char, 11> untilText{};  // as written, YYYY-MM-DD
    SettingSource untilFrom = SettingSource::Default;

    std::array<SettingNote, 8> notes{};
    std::uint32_t noteCount = 0;     // notes held
    std::uint32_t notesDropped = 0;  // notes beyond the room
};

// The environment variables, in the order ApplyEnvironment reads them.
inline constexpr const char* kVariableModule = "PELLOX_TRACE_MODULE";
inline constexpr const char* kVariableLogFile = "PELLOX_TRACE_FILE";
inline constexpr const char* kVariableBytes = "PELLOX_TRACE_BYTES";
inline constexpr const char* kVariableMaxSize = "PELLOX_TRACE_MAX_SIZE_MB";
inline constexpr const char* kVariableUntil = "PELLOX_TRACE_UNTIL";

// ApplySettingsFile takes the file's lines into *settings; truncated: the file held more than
// text (noted).
void ApplySettingsFile(std::string_view text, bool truncated, TraceSettings* settings);

// How a variable reads: VariableGet writes its value into out (capacity cap, zero-terminated)
// and answers 1; 0 when it is not set; -1 when it does not fit.
using VariableGet = int (*)(void* context, const char* name, char* out, std::uint32_t cap);

// ApplyEnvironment lets each set, non-empty variable override the file. PELLOX_TRACE_BYTES
// turns the bytes on only when it is exactly "1" (any other value turns them off).
void ApplyEnvironment(VariableGet get, void* context, TraceSettings* settings);

// ParseUtcDate reads YYYY-MM-DD (a real day of the Gregorian calendar, years 1970 to 9999)
// into days since 1970-01-01; false for anything else.
bool ParseUtcDate(std::string_view text, std::int64_t* days);

// Names for the log and for doctor.
const char* SettingSourceName(SettingSource source);  // "default", "tokentrace.ini", "environment"
const char* SettingProblemName(SettingProblem problem);

}  // namespace pellox::trace
