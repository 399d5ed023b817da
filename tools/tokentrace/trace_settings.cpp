#include "tools/tokentrace/trace_settings.h"

#include <cstddef>
#include <cstring>

namespace pellox::trace {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameKey(std::string_view a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        char c = a[i];
        char d = b[i];
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        d = (d >= 'A' && d <= 'Z') ? static_cast<char>(d - 'A' + 'a') : d;
        if (c != d) {
            return false;
        }
    }
    return true;
}

void Note(TraceSettings* s, std::uint32_t line, SettingProblem problem, std::string_view text) {
    if (s->noteCount >= s->notes.size()) {
        ++s->notesDropped;
        return;
    }
    SettingNote& note = s->notes[s->noteCount++];
    note.line = line;
    note.problem = problem;
    const std::size_t n = text.size() < note.text.size() - 1 ? text.size() : note.text.size() - 1;
    std::memcpy(note.text.data(), text.data(), n);
    note.text[n] = '\0';
}

bool SetPath(TraceSettings::Path* path, std::string_view value, SettingSource from) {
    path->from = from;
    path->value[0] = '\0';
    path->tooLong = value.size() >= path->value.size();
    if (path->tooLong) {
        return false;
    }
    std::memcpy(path->value.data(), value.data(), value.size());
    path->value[value.size()] = '\0';
    return true;
}

bool ParseNumber(std::string_view text, std::uint32_t low, std::uint32_t high, std::uint32_t* out) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value < low || value > high) {
        return false;
    }
    *out = static_cast<std::uint32_t>(value);
    return true;
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// One key's value, from the file or the environment. False when the value cannot be read.
enum class Key { Module, Log, Bytes, MaxSize, Until, Unknown };

Key KeyOf(std::string_view key) {
    if (SameKey(key, "module")) {
        return Key::Module;
    }
    if (SameKey(key, "log")) {
        return Key::Log;
    }
    if (SameKey(key, "bytes")) {
        return Key::Bytes;
    }
    if (SameKey(key, "maxSizeMB")) {
        return Key::MaxSize;
    }
    if (SameKey(key, "until")) {
        return Key::Until;
    }
    return Key::Unknown;
}

// Apply sets one setting; the file's bytes= takes 0 or 1, a variable's any value (only "1"
// turns it on). Answers the problem, if any.
bool Apply(TraceSettings* s, Key key, std::string_view value, SettingSource from,
           SettingProblem* problem) {
    *problem = SettingProblem::UnreadableValue;
    switch (key) {
        case Key::Module:
            *problem = SettingProblem::TooLong;
            return SetPath(&s->module, value, from);
        case Key::Log:
            *problem = SettingProblem::TooLong;
            return SetPath(&s->log, value, from);
        case Key::Bytes:
            if (from == SettingSource::File && value != "0" && value != "1") {
                return false;
            }
            s->bytes = value == "1";
            s->bytesFrom = from;
            return true;
        case Key::MaxSize: {
            std::uint32_t mb = 0;
            if (!ParseNumber(value, 1, kMaxSizeMBLimit, &mb)) {
                return false;
            }
            s->maxSizeMB = mb;
            s->maxSizeFrom = from;
            return true;
        }
        case Key::Until: {
            std::int64_t days = 0;
            if (!ParseUtcDate(value, &days)) {
                return false;
            }
            s->hasUntil = true;
            s->untilDays = days;
            std::memcpy(s->untilText.data(), value.data(), value.size());
            s->untilText[value.size()] = '\0';
            s->untilFrom = from;
            return true;
        }
        case Key::Unknown:
            break;
    }
    *problem = SettingProblem::UnknownKey;
    return false;
}

}  // namespace

bool ParseUtcDate(std::string_view text, std::int64_t* days) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    if (!ParseNumber(text.substr(0, 4), 1970, 9999, &year) ||
        !ParseNumber(text.substr(5, 2), 1, 12, &month) ||
        !ParseNumber(text.substr(8, 2), 1, 31, &day)) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned inMonth = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > inMonth) {
        return false;
    }
    *days = DaysFromCivil(year, month, day);
    return true;
}

void ApplySettingsFile(std::string_view text, bool truncated, TraceSettings* settings) {
    // A byte order mark, as Notepad writes one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::uint32_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#' ||
            (line.front() == '[' && line.back() == ']')) {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view key =
            equals == std::string_view::npos ? std::string_view() : Trim(line.substr(0, equals));
        if (key.empty()) {
            Note(settings, lineNumber, SettingProblem::MalformedLine, line);
            continue;
        }
        std::string_view value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        SettingProblem problem{};
        if (!Apply(settings, KeyOf(key), value, SettingSource::File, &problem)) {
            Note(settings, lineNumber, problem, line);
        }
    }
    if (truncated) {
        Note(settings, 0, SettingProblem::TooLong, "tokentrace.ini");
    }
}

void ApplyEnvironment(VariableGet get, void* context, TraceSettings* settings) {
    struct Variable {
        const char* name;
        Key key;
    };
    constexpr std::array<Variable, 5> kVariables = {{
        {kVariableModule, Key::Module},
        {kVariableLogFile, Key::Log},
        {kVariableBytes, Key::Bytes},
        {kVariableMaxSize, Key::MaxSize},
        {kVariableUntil, Key::Until},
    }};
    std::array<char, kSettingPathCap> value{};
    for (const Variable& variable : kVariables) {
        value[0] = '\0';
        const int read =
            get(context, variable.name, value.data(), static_cast<std::uint32_t>(value.size()));
        SettingProblem problem{};
        if (read < 0) {
            // Longer than any path the trace takes: refused, never cut to another path.
            if (variable.key == Key::Module || variable.key == Key::Log) {
                TraceSettings::Path* path =
                    variable.key == Key::Module ? &settings->module : &settings->log;
                path->value[0] = '\0';
                path->from = SettingSource::Environment;
                path->tooLong = true;
            }
            Note(settings, 0, SettingProblem::TooLong, variable.name);
        } else if (read > 0 && value[0] != '\0' &&
                   !Apply(settings, variable.key, value.data(), SettingSource::Environment,
                          &problem)) {
            Note(settings, 0, problem, variable.name);
        }
    }
}

const char* SettingSourceName(SettingSource source) {
    switch (source) {
        case SettingSource::Default:
            return "default";
        case SettingSource::File:
            return "tokentrace.ini";
        case SettingSource::Environment:
            return "environment";
    }
    return "default";
}

const char* SettingProblemName(SettingProblem problem) {
    switch (problem) {
        case SettingProblem::MalformedLine:
            return "malformed line";
        case SettingProblem::UnknownKey:
            return "unknown key";
        case SettingProblem::UnreadableValue:
            return "unreadable value";
        case SettingProblem::TooLong:
            return "too long";
    }
    return "malformed line";
}

}  // namespace pellox::trace
