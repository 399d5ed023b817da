// The trace's log under 8 threads at once (ThreadSanitizer runs these): lines longer than a
// pipe's atomic size (the public-key record in hex, some 5.7 kB) are each written whole, none
// lost, none mixed with another; and a cap reached by several threads at once gives exactly
// one last line, after every line let through.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "platform/module.h"
#include "tests/support/meet_others.h"
#include "tests/support/sim_client.h"
#include "token/records.h"

namespace pellox::test {
namespace {

constexpr char kLogDir[] = PELLOX_TRACE_TEST_LOG_DIR;
constexpr int kThreads = 8;
constexpr int kRounds = 40;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TraceThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        logPath_ = std::string(kLogDir) + "/threads." + info->name() + ".log";
        std::remove(logPath_.c_str());
        SetProcessEnv("PELLOX_TRACE_FILE", logPath_.c_str());
        SetProcessEnv("PELLOX_TRACE_BYTES", "1");
    }

    // The trace's table over the simulator's demo key, and a container whose key pair the
    // simulator exports; the record's hex as a line must show it.
    void Prepare() {
        ASSERT_TRUE(sim_.Loaded());
        sim_.Reset();
        trace_ = platform::ModuleLoad("VxPelloxEBankCspV2");
        ASSERT_NE(trace_, nullptr);
        auto entry = reinterpret_cast<FnSlotGetFunctionList>(
            platform::ModuleSymbol(trace_, "SlotGetFunctionList"));
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry(&table_), 0u);
        ASSERT_EQ(Fn<FnLibInitialize>(SLOT_LIB_INITIALIZE)(), 0u);
        std::array<std::uint32_t, 16> slots{};
        std::uint32_t count = slots.size();
        ASSERT_EQ(Fn<FnSlotEnumerate>(SLOT_SLOT_ENUMERATE)(1, slots.data(), &count), 0u);
        std::array<std::uint32_t, 32> containers{};
        for (std::uint32_t i = 0; i < count && container_ == 0; ++i) {
            std::uint32_t n = containers.size();
            if (Fn<FnContainerEnumerate>(SLOT_CONTAINER_ENUMERATE)(slots[i], containers.data(),
                                                                   &n) == 0 &&
                n > 0) {
                container_ = containers[0];
            }
        }
        ASSERT_NE(container_, 0u);
        for (std::uint32_t type : {1u, 2u}) {
            PublicKeyBlob blob{};
            if (Fn<FnPublicKeyExport>(SLOT_PUBLIC_KEY_EXPORT)(container_, type, &blob) == 0) {
                keyType_ = type;
                std::string hex(2 * sizeof blob + 1, '\0');
                BytesToHex(reinterpret_cast<const std::uint8_t*>(&blob), sizeof blob, hex.data());
                hex.resize(2 * sizeof blob);
                hex_ = hex;
                break;
            }
        }
        ASSERT_NE(keyType_, 0u);
    }

    // Every thread waits for the others, then exports the key kRounds times.
    int ExportFromAllThreads() {
        std::atomic<int> waiting{kThreads};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                test::MeetOthers(waiting);
                for (int r = 0; r < kRounds; ++r) {
                    PublicKeyBlob blob{};
                    if (Fn<FnPublicKeyExport>(SLOT_PUBLIC_KEY_EXPORT)(container_, keyType_,
                                                                      &blob) != 0) {
                        failures.fetch_add(1);
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return failures.load();
    }

    template <typename F>
    F Fn(TokenSlot slot) const {
        return reinterpret_cast<F>(table_.pfn[slot]);
    }

    // A record line is whole: a time at its start, the record's exact hex, its end.
    bool WholeRecordLine(const std::string& line) const {
        const std::size_t at = line.find(" hex=");
        return line.size() > 30 && line.compare(0, 2, "20") == 0 && line[10] == 'T' &&
               at != std::string::npos && line.compare(at + 5, hex_.size(), hex_) == 0 &&
               line.compare(at + 5 + hex_.size(), 6, " took=") == 0 &&
               line.compare(line.size() - 2, 2, "us") == 0;
    }

    void TearDown() override { platform::ModuleUnload(trace_); }

    SimClient sim_;
    platform::ModuleHandle trace_ = nullptr;
    SlotFunctionList table_{kSlotFunctionListSize, 0, {}};
    std::uint32_t container_ = 0;
    std::uint32_t keyType_ = 0;
    std::string hex_;
    std::string logPath_;
};

TEST_F(TraceThreads, LongLinesFromEightThreadsAreEachWrittenWhole) {
    Prepare();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_GT(hex_.size(), 4096u);
    EXPECT_EQ(ExportFromAllThreads(), 0);

    const std::string log = ReadText(logPath_);
    std::size_t records = 0;
    for (const std::string& line : CallLogLines(log)) {
        ASSERT_EQ(line.compare(0, 2, "20"), 0) << line.substr(0, 200);
        if (line.find(" hex=") != std::string::npos) {
            EXPECT_TRUE(WholeRecordLine(line)) << line.substr(0, 200);
            ++records;
        }
    }
    // The one export of Prepare and every thread's.
    EXPECT_EQ(records, 1u + kThreads * kRounds);
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(TraceThreads, ACapReachedByEightThreadsGivesOneLastLine) {
    SetProcessEnv("PELLOX_TRACE_MAX_SIZE_MB", "1");
    Prepare();
    if (HasFatalFailure()) {
        return;
    }
    // 8 x 40 records of some 5.8 kB: about twice the cap.
    EXPECT_EQ(ExportFromAllThreads(), 0);

    const std::string log = ReadText(logPath_);
    const std::vector<std::string> lines = CallLogLines(log);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_NE(lines.back().find(" tokentrace maxSizeMB=1 the log reached its cap: logging stops"),
              std::string::npos)
        << lines.back().substr(0, 200);
    EXPECT_EQ(log.find("reached its cap"), log.rfind("reached its cap"));
    EXPECT_LE(log.size() - lines.back().size() - 1, std::size_t{1} << 20);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].find(" hex=") != std::string::npos) {
            EXPECT_TRUE(WholeRecordLine(lines[i])) << i << ": " << lines[i].substr(0, 200);
        }
    }
}

}  // namespace
}  // namespace pellox::test
