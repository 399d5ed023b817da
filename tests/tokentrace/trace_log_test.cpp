// The trace's log where it cannot or must not go: a path the trace refuses (too long, a FIFO
// with or without a reader, a link, a device, a folder, an unwritable or missing folder)
// leaves the host's answers as they are and the reason in the first line of the per-user log;
// with standard error a pipe nobody reads and no log to be had, the host is not killed by
// SIGPIPE; a full disk stops the logging and not the host; the cap renames an old log and
// ends a growing one with a last line; tokentrace.ini beside the module is read, and the
// environment overrides it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "PelloxAssistDll.h"
#include "platform/module.h"
#include "platform/module_probe.h"
#include "tests/support/case_name.h"
#include "tests/support/sim_client.h"
#include "token/records.h"

namespace pellox::test {
namespace {

namespace fs = std::filesystem;

constexpr char kLogDir[] = PELLOX_TRACE_TEST_LOG_DIR;
constexpr char kTraceModule[] = PELLOX_TRACE_TEST_TRACE;
constexpr char kDemoSerial[] = "PX2026000001";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Lines that end a call: they carry its result.
std::size_t ResultLines(const std::string& log) {
    std::size_t n = 0;
    for (const std::string& line : CallLogLines(log)) {
        n += line.find(" -> 0x") != std::string::npos ? 1 : 0;
    }
    return n;
}

bool Windows() {
#if defined(_WIN32)
    return true;
#else
    return false;
#endif
}

// Each case in a folder of its own, with the per-user place inside it.
class TraceLog : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string name = test::CaseFileName();
        dir_ = std::string(kLogDir) + "/" + name;
        std::error_code ignored;
        fs::remove_all(fs::u8path(dir_), ignored);
        fs::create_directories(fs::u8path(dir_ + "/user"));
        SetProcessEnv(Windows() ? "LOCALAPPDATA" : "XDG_STATE_HOME", (dir_ + "/user").c_str());
        userLog_ = dir_ + "/user/PelloxAssistDll/tokentrace.log";
    }

    // The host's own work: the key's serial, as without the trace.
    static void HostWorksAsWithoutTheTrace() {
        std::uint32_t len = 0;
        ASSERT_EQ(GetKeySN(&len, nullptr), 0u);
        std::string serials(len, '\0');
        ASSERT_EQ(GetKeySN(&len, serials.data()), 0u);
        EXPECT_EQ(serials, kDemoSerial);
    }

    std::string dir_;
    std::string userLog_;
};

// ---- refused places ----

struct Place {
    const char* name;
    std::string (*make)(const std::string& dir);  // the log path, made ready
    const char* reason;
    bool posixOnly;
};

void PrintTo(const Place& c, std::ostream* os) {
    *os << c.name;
}

#if !defined(_WIN32)
int g_reader = -1;  // the FIFO's reader, kept open through the case
#endif

const Place kPlaces[] = {
    {"TooLong", [](const std::string& dir) { return dir + "/" + std::string(4200, 'a') + ".log"; },
     "the path is too long", false},
    {"Folder", [](const std::string& dir) { return dir; }, "a folder, not a regular file", false},
    {"MissingFolder", [](const std::string& dir) { return dir + "/missing/trace.log"; },
     "its folder does not exist", false},
#if defined(_WIN32)
    {"DeviceNul", [](const std::string&) { return std::string("NUL"); },
     "a device, not a regular file", false},
#else
    {"FifoWithoutReader",
     [](const std::string& dir) {
         const std::string path = dir + "/fifo";
         mkfifo(path.c_str(), 0600);
         return path;
     },
     "a FIFO (named pipe), not a regular file", true},
    {"FifoWithReader",
     [](const std::string& dir) {
         const std::string path = dir + "/fifo";
         mkfifo(path.c_str(), 0600);
         g_reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
         return path;
     },
     "a FIFO (named pipe), not a regular file", true},
    {"Symlink",
     [](const std::string& dir) {
         const std::string path = dir + "/link.log";
         symlink((dir + "/target.log").c_str(), path.c_str());
         return path;
     },
     "a symbolic link or reparse point, not followed", true},
    {"DevFull", [](const std::string&) { return std::string("/dev/full"); },
     "a device, not a regular file", true},
    {"DevNull", [](const std::string&) { return std::string("/dev/null"); },
     "a device, not a regular file", true},
    // A folder nobody may write to: root writes anywhere but in sysfs.
    {"UnwritableFolder",
     [](const std::string& dir) {
         if (geteuid() == 0) {
             return std::string("/sys/tokentrace.log");
         }
         const std::string folder = dir + "/readonly";
         mkdir(folder.c_str(), 0500);
         return folder + "/trace.log";
     },
     "access denied", true},
#endif
};

class TraceLogPlace : public TraceLog, public ::testing::WithParamInterface<Place> {};

TEST_P(TraceLogPlace, HostUnchangedAndTheReasonInTheUserLog) {
    const Place& c = GetParam();
    const std::string path = c.make(dir_);
    SetProcessEnv("PELLOX_TRACE_FILE", path.c_str());
    SimClient sim;
    ASSERT_TRUE(sim.Loaded());
    sim.Reset();
    sim.ClearCallLog();
    HostWorksAsWithoutTheTrace();

    const std::string log = ReadText(userLog_);
    const std::string first = FirstLine(log);
    EXPECT_NE(first.find(" tokentrace log=\""), std::string::npos) << log;
    EXPECT_NE(first.find(std::string("reason=\"") + c.reason + "\""), std::string::npos) << first;
    if (path.size() < 1000) {
        EXPECT_NE(first.find("refused=\"" + path + "\""), std::string::npos) << first;
    }
    // Said once; every call in the log after it.
    EXPECT_EQ(log.find("reason=", first.size()), std::string::npos) << log;
    EXPECT_EQ(ResultLines(log), CallLogLines(sim.CallLog()).size()) << log;
    EXPECT_FALSE(fs::exists(fs::u8path(dir_ + "/target.log")));
#if !defined(_WIN32)
    if (g_reader >= 0) {
        char byte = 0;
        EXPECT_LE(read(g_reader, &byte, 1), 0) << "the FIFO's reader got a byte";
        close(g_reader);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceLogPlace, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& param) {
                             return std::string(param.param.name);
                         });

// ---- the cap ----

// A log already over the cap when the process first opens it: renamed to NAME.1, replacing an
// older one, and begun anew with a line that says so.
TEST_F(TraceLog, ALogOverTheCapIsRenamedAndBegunAnew) {
    const std::string path = dir_ + "/trace.log";
    WriteText(path, "OLD LOG\n" + std::string(1 << 20, 'x') + "\n");
    WriteText(path + ".1", "OLDER LOG\n");
    SetProcessEnv("PELLOX_TRACE_FILE", path.c_str());
    SetProcessEnv("PELLOX_TRACE_MAX_SIZE_MB", "1");
    HostWorksAsWithoutTheTrace();

    EXPECT_EQ(ReadText(path + ".1").substr(0, 8), "OLD LOG\n");
    const std::string log = ReadText(path);
    EXPECT_LT(log.size(), 100000u);
    EXPECT_NE(FirstLine(log).find(" tokentrace log=\"" + path + "\" overCapMB=1 olderLinesIn=.1"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" SlotGetFunctionList "), std::string::npos) << log;
}

// A log that reaches its cap while the process runs: one last line, then nothing, and the
// host's answers stay the same.
TEST_F(TraceLog, ALogReachingTheCapEndsWithALastLine) {
    const std::string path = dir_ + "/trace.log";
    const std::size_t cap = 1 << 20;
    const std::string filler = std::string(999, 'x') + "\n";
    std::string text;
    while (text.size() + filler.size() < cap - 600) {
        text += filler;
    }
    WriteText(path, text);
    SetProcessEnv("PELLOX_TRACE_FILE", path.c_str());
    SetProcessEnv("PELLOX_TRACE_MAX_SIZE_MB", "1");
    for (int i = 0; i < 10; ++i) {
        HostWorksAsWithoutTheTrace();
    }
    const std::string log = ReadText(path);
    const std::vector<std::string> lines = CallLogLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" tokentrace maxSizeMB=1 the log reached its cap: logging stops"),
              std::string::npos)
        << lines.back();
    EXPECT_LE(log.size() - lines.back().size() - 1, cap);
    EXPECT_EQ(log.find("reached its cap"), log.rfind("reached its cap"));
    EXPECT_EQ(log.back(), '\n');
    HostWorksAsWithoutTheTrace();
    EXPECT_EQ(ReadText(path).size(), log.size());
}

// ---- the settings file ----

struct IniCase {
    const char* name;
    const char* extra;  // lines added to the file
    bool logInEnvironment;
    const char* logged;  // "ini", "env" or "none"
};

void PrintTo(const IniCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceIni : public TraceLog, public ::testing::WithParamInterface<IniCase> {};

// A copy of the trace module in a folder of its own, with tokentrace.ini beside it, loaded
// and called directly.
TEST_P(TraceIni, ReadBesideTheModuleAndOverriddenByTheEnvironment) {
    const IniCase& c = GetParam();
    const std::string sim = GetProcessEnv("PELLOX_TRACE_MODULE");
    ASSERT_FALSE(sim.empty());
    SetProcessEnv("PELLOX_TRACE_MODULE", nullptr);
    SetProcessEnv("PELLOX_TRACE_FILE", c.logInEnvironment ? (dir_ + "/env.log").c_str() : nullptr);
    const std::string trace(kTraceModule);
    const std::string copy = dir_ + "/module/" + trace.substr(trace.find_last_of("/\\") + 1);
    fs::create_directories(fs::u8path(dir_ + "/module"));
    fs::copy_file(fs::u8path(trace), fs::u8path(copy));
    WriteText(dir_ + "/module/tokentrace.ini", "; the field's settings\r\nmodule=" + sim +
                                                   "\r\nlog=" + dir_ +
                                                   "/ini.log\r\ncolour=blue\r\n" + c.extra);

    platform::ModuleHandle module = platform::ModuleLoadFile(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<FnSlotGetFunctionList>(
        platform::ModuleSymbol(module, "SlotGetFunctionList"));
    ASSERT_NE(entry, nullptr);
    SlotFunctionList table{kSlotFunctionListSize, 0, {}};
    EXPECT_EQ(entry(&table), 0u);
    ASSERT_NE(table.pfn[SLOT_LIB_INITIALIZE], nullptr);
    EXPECT_EQ(reinterpret_cast<FnLibInitialize>(table.pfn[SLOT_LIB_INITIALIZE])(), 0u);
    platform::ModuleUnload(module);

    const bool iniLog = std::string(c.logged) == "ini";
    const bool envLog = std::string(c.logged) == "env";
    EXPECT_EQ(fs::exists(fs::u8path(dir_ + "/ini.log")), iniLog);
    EXPECT_EQ(fs::exists(fs::u8path(dir_ + "/env.log")), envLog);
    if (!iniLog && !envLog) {
        return;
    }
    const std::string log = ReadText(dir_ + (iniLog ? "/ini.log" : "/env.log"));
    const std::string first = FirstLine(log);
    EXPECT_NE(first.find("settings=\""), std::string::npos) << first;
    EXPECT_NE(first.find("tokentrace.ini\""), std::string::npos) << first;
    EXPECT_NE(first.find("ignored=\"line 4: unknown key: colour=blue\""), std::string::npos)
        << first;
    EXPECT_NE(log.find(" SlotGetFunctionList call=1 module=\"" + sim + "\""), std::string::npos)
        << log;
    EXPECT_NE(log.find(" LibInitialize "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceIni,
    ::testing::Values(IniCase{"LogOfTheFile", "", false, "ini"},
                      IniCase{"LogOfTheEnvironment", "", true, "env"},
                      IniCase{"UntilAPastDay", "until=2001-02-03\r\n", false, "none"},
                      IniCase{"UntilAFarDay", "until=9999-12-31\r\n", false, "ini"}),
    [](const ::testing::TestParamInfo<IniCase>& param) { return std::string(param.param.name); });

#if !defined(_WIN32)

// ---- what only a process of its own can show ----

// RunChild runs body in a child process and answers its exit status; a signal that ended it
// is answered as 128 + its number, as a shell shows it.
template <typename Body>
int RunChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A place nobody may write: root writes anywhere but in sysfs.
std::string Unwritable(const std::string& dir) {
    if (geteuid() == 0) {
        return "/sys";
    }
    const std::string folder = dir + "/readonly";
    mkdir(folder.c_str(), 0500);
    return folder;
}

// Standard error a pipe whose reader has gone, the log and the per-user place unwritable:
// the host finishes as it does without the trace (no SIGPIPE, status 141 in a shell).
TEST_F(TraceLog, ClosedStandardErrorPipeAndNoLogKeepTheHostAlive) {
    const std::string nowhere = Unwritable(dir_);
    const int status = RunChild([&] {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            return 2;
        }
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDERR_FILENO);
        signal(SIGPIPE, SIG_DFL);
        SetProcessEnv("PELLOX_TRACE_FILE", (nowhere + "/trace.log").c_str());
        SetProcessEnv("XDG_STATE_HOME", nowhere.c_str());
        SetProcessEnv("HOME", nowhere.c_str());
        std::uint32_t len = 0;
        return GetKeySN(&len, nullptr) == 0 && len == sizeof kDemoSerial - 1 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// A full disk (a small tmpfs in a mount namespace of the child's own, as root): every call
// answers as without the trace; the log stops at the first refused write and does not start
// again when room comes back.
TEST_F(TraceLog, AFullDiskStopsTheLoggingNotTheHost) {
    const std::string mountPoint = dir_ + "/small";
    fs::create_directories(fs::u8path(mountPoint));
    const int status = RunChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 77;
        }
        const std::string filler = mountPoint + "/filler";
        WriteText(filler, std::string(40 * 1024, 'f'));
        const std::string log = mountPoint + "/trace.log";
        SetProcessEnv("PELLOX_TRACE_FILE", log.c_str());
        std::string serials(64, '\0');
        const auto work = [&](int rounds) {
            for (int i = 0; i < rounds; ++i) {
                std::uint32_t len = static_cast<std::uint32_t>(serials.size());
                if (GetKeySN(&len, serials.data()) != 0 || serials.substr(0, len) != kDemoSerial) {
                    return false;
                }
            }
            return true;
        };
        if (!work(400)) {
            return 10;
        }
        struct stat full {};
        if (stat(log.c_str(), &full) != 0 || full.st_size == 0 || full.st_size > 64 * 1024) {
            return 11;
        }
        unlink(filler.c_str());
        if (!work(50)) {
            return 12;
        }
        struct stat after {};
        stat(log.c_str(), &after);
        return after.st_size == full.st_size ? 0 : 13;
    });
    if (status == 77) {
        GTEST_SKIP() << "no mount namespace of its own (needs root)";
    }
    EXPECT_EQ(status, 0) << "10: a call answered otherwise; 11: the log did not fill; 12: a call "
                            "failed after; 13: the log grew again";
}

#endif

}  // namespace
}  // namespace pellox::test
