// The trace's settings reader: tokentrace.ini's lines and the environment that overrides
// them, as a table of files, variables and the settings in force with their sources and the
// lines noted as ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/tokentrace/trace_settings.h"

namespace pellox::trace {
namespace {

using Variables = std::map<std::string, std::string>;

int FakeGet(void* context, const char* name, char* out, std::uint32_t cap) {
    const auto* vars = static_cast<const Variables*>(context);
    const auto it = vars->find(name);
    if (it == vars->end()) {
        return 0;
    }
    if (it->second.size() + 1 > cap) {
        return -1;
    }
    std::memcpy(out, it->second.c_str(), it->second.size() + 1);
    return 1;
}

// What a case expects; "" for a path not set. Notes as "LINE:problem:text".
struct Expected {
    std::string module;
    SettingSource moduleFrom;
    std::string log;
    SettingSource logFrom;
    bool bytes;
    std::uint32_t maxSizeMB;
    std::string until;  // "" when none
    std::vector<std::string> notes;
};

struct Case {
    const char* name;
    std::string file;
    Variables variables;
    Expected expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr auto kDefault = SettingSource::Default;
constexpr auto kFile = SettingSource::File;
constexpr auto kEnv = SettingSource::Environment;

std::vector<std::string> NotesOf(const TraceSettings& s) {
    std::vector<std::string> notes;
    for (std::uint32_t i = 0; i < s.noteCount; ++i) {
        notes.push_back(std::to_string(s.notes[i].line) + ":" +
                        SettingProblemName(s.notes[i].problem) + ":" + s.notes[i].text.data());
    }
    return notes;
}

class Settings : public ::testing::TestWithParam<Case> {};

TEST_P(Settings, FileThenEnvironment) {
    const Case& c = GetParam();
    TraceSettings s;
    ApplySettingsFile(c.file, false, &s);
    Variables vars = c.variables;
    ApplyEnvironment(FakeGet, &vars, &s);
    const Expected& e = c.expected;
    EXPECT_STREQ(s.module.value.data(), e.module.c_str());
    EXPECT_EQ(s.module.from, e.moduleFrom);
    EXPECT_STREQ(s.log.value.data(), e.log.c_str());
    EXPECT_EQ(s.log.from, e.logFrom);
    EXPECT_EQ(s.bytes, e.bytes);
    EXPECT_EQ(s.maxSizeMB, e.maxSizeMB);
    EXPECT_EQ(s.hasUntil, !e.until.empty());
    if (!e.until.empty()) {
        EXPECT_STREQ(s.untilText.data(), e.until.c_str());
    }
    EXPECT_EQ(NotesOf(s), e.notes);
}

const std::string kLong(5000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    ::testing::Values(
        Case{"Nothing", "", {}, {"", kDefault, "", kDefault, false, 64, "", {}}},
        Case{"EveryKey",
             "module=/opt/real.so\nlog=/tmp/t.log\nbytes=1\nmaxSizeMB=8\nuntil=2027-02-28\n",
             {},
             {"/opt/real.so", kFile, "/tmp/t.log", kFile, true, 8, "2027-02-28", {}}},
        // Notepad: a byte order mark, CR LF, spaces, quotes, keys in another case, comments
        // and a section line.
        Case{"AsNotepadWritesIt",
             "\xEF\xBB\xBF[tokentrace]\r\n; comment\r\n# another\r\n\r\n  Module =  \"C:\\Program "
             "Files\\x.dll\"  \r\nLOG=C:\\t.log\r\nMaxSizeMb=1\r\n",
             {},
             {"C:\\Program Files\\x.dll", kFile, "C:\\t.log", kFile, false, 1, "", {}}},
        Case{"LaterLineWins",
             "log=/a\nlog=/b\n",
             {},
             {"", kDefault, "/b", kFile, false, 64, "", {}}},
        // What cannot be read is noted with its line and ignored; the rest stands.
        Case{"ProblemsNamedAndIgnored",
             "log=/a\njust words\n=novalue\ncolour=blue\nuntil=2027-02-29\nuntil=27-01-01\n"
             "maxSizeMB=0\n",
             {},
             {"",
              kDefault,
              "/a",
              kFile,
              false,
              64,
              "",
              {"2:malformed line:just words", "3:malformed line:=novalue",
               "4:unknown key:colour=blue", "5:unreadable value:until=2027-02-29",
               "6:unreadable value:until=27-01-01", "7:unreadable value:maxSizeMB=0"}}},
        Case{"MoreProblems",
             "maxSizeMB=65536\nmaxSizeMB=12x\nbytes=yes\nmodule=" + kLong + "\n",
             {},
             {"",
              kFile,
              "",
              kDefault,
              false,
              64,
              "",
              {"1:unreadable value:maxSizeMB=65536", "2:unreadable value:maxSizeMB=12x",
               "3:unreadable value:bytes=yes", "4:too long:module=" + std::string(40, 'a')}}},
        // Leap days and the ends of the range.
        Case{"LeapDayOf2028",
             "until=2028-02-29",
             {},
             {"", kDefault, "", kDefault, false, 64, "2028-02-29", {}}},
        Case{"Year2100IsNoLeapYear",
             "until=2100-02-29",
             {},
             {"", kDefault, "", kDefault, false, 64, "", {"1:unreadable value:until=2100-02-29"}}},
        Case{"MonthThirteen",
             "until=2027-13-01",
             {},
             {"", kDefault, "", kDefault, false, 64, "", {"1:unreadable value:until=2027-13-01"}}},
        Case{"Day31OfApril",
             "until=2027-04-31",
             {},
             {"", kDefault, "", kDefault, false, 64, "", {"1:unreadable value:until=2027-04-31"}}},
        Case{"Largest", "maxSizeMB=65535", {}, {"", kDefault, "", kDefault, false, 65535, "", {}}},
        // The environment overrides the file; an empty variable counts as unset.
        Case{"EnvironmentOverrides",
             "module=/file.so\nlog=/file.log\nbytes=1\nmaxSizeMB=2\nuntil=2027-01-01\n",
             {{"PELLOX_TRACE_MODULE", "/env.so"},
              {"PELLOX_TRACE_FILE", "/env.log"},
              {"PELLOX_TRACE_BYTES", "yes"},
              {"PELLOX_TRACE_MAX_SIZE_MB", "3"},
              {"PELLOX_TRACE_UNTIL", "2027-12-31"}},
             {"/env.so", kEnv, "/env.log", kEnv, false, 3, "2027-12-31", {}}},
        Case{"EmptyVariablesAreUnset",
             "module=/file.so\nlog=/file.log\n",
             {{"PELLOX_TRACE_MODULE", ""}, {"PELLOX_TRACE_FILE", ""}, {"PELLOX_TRACE_BYTES", ""}},
             {"/file.so", kFile, "/file.log", kFile, false, 64, "", {}}},
        Case{"BytesOnlyWithExactlyOne",
             "",
             {{"PELLOX_TRACE_BYTES", "1"}},
             {"", kDefault, "", kDefault, true, 64, "", {}}},
        Case{"UnreadableVariablesNamed",
             "maxSizeMB=5\n",
             {{"PELLOX_TRACE_MAX_SIZE_MB", "lots"}, {"PELLOX_TRACE_UNTIL", "tomorrow"}},
             {"",
              kDefault,
              "",
              kDefault,
              false,
              5,
              "",
              {"0:unreadable value:PELLOX_TRACE_MAX_SIZE_MB",
               "0:unreadable value:PELLOX_TRACE_UNTIL"}}},
        // A path longer than the room is refused, never cut to another path.
        Case{"TooLongVariable",
             "log=/file.log\n",
             {{"PELLOX_TRACE_FILE", kLong}},
             {"", kDefault, "", kEnv, false, 64, "", {"0:too long:PELLOX_TRACE_FILE"}}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Only eight notes are held; the rest are counted.
TEST(SettingsNotes, BeyondTheRoomAreCounted) {
    std::string file;
    for (int i = 0; i < 11; ++i) {
        file += "nokey" + std::to_string(i) + "\n";
    }
    TraceSettings s;
    ApplySettingsFile(file, true, &s);
    EXPECT_EQ(s.noteCount, 8u);
    EXPECT_EQ(s.notesDropped, 4u);  // three lines and the file cut short
}

// The dates as days since 1970-01-01, checked against known days.
TEST(SettingsDates, DaysSince1970) {
    const std::pair<const char*, std::int64_t> days[] = {
        {"1970-01-01", 0}, {"2000-03-01", 11017}, {"2027-01-03", 20821}, {"9999-12-31", 2932896}};
    for (const auto& [text, expected] : days) {
        std::int64_t got = -1;
        EXPECT_TRUE(ParseUtcDate(text, &got)) << text;
        EXPECT_EQ(got, expected) << text;
    }
    std::int64_t got = 0;
    for (const char* bad :
         {"1969-12-31", "2027-1-03", "2027-01-03 ", "20270103", "2027/01/03", ""}) {
        EXPECT_FALSE(ParseUtcDate(bad, &got)) << bad;
    }
}

}  // namespace
}  // namespace pellox::trace
