// Reading the trace's log in tests: its lines paired into calls by their numbers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace pellox::test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A call's two trace lines: "<time> pid=<n> tid=<n> <operation> call=<n> caller=<module>+0x<offset>
// <inputs>" before it is forwarded, "<time> pid=<n> tid=<n> <operation> call=<n> -> 0x<result>
// <outputs> took=<n>us" after it returned.
inline std::string TraceOperation(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    for (int i = 0; i < 4 && (words >> word); ++i) {
    }
    return word;
}

// The result of a trace line or a simulator call log line: the code after the arrow.
inline std::string ResultOf(const std::string& line) {
    const std::size_t arrow = line.find(" -> ");
    return arrow == std::string::npos ? std::string() : line.substr(arrow + 4, 10);
}

// The text of a line from its operation's name on, with the call's number left out.
inline std::string Fields(const std::string& line) {
    const std::size_t number = line.find(" call=");
    const std::size_t after = line.find(' ', number + 1);
    const std::size_t operation = line.rfind(' ', number - 1);
    if (number == std::string::npos || operation == std::string::npos) {
        return line;
    }
    return line.substr(operation, number - operation) +
           (after == std::string::npos ? "" : line.substr(after));
}

struct TracedCall {
    std::string operation;
    std::string first;   // before the call was forwarded
    std::string second;  // after it returned; empty when it never did
};

// The log's calls in the order they started, each from its two lines, which carry one number:
// the first without a result, the second with one, later in the log and with the same
// operation. Lines of the trace's own (no call number) are left out. A line out of place
// fails the test that reads the log.
inline std::vector<TracedCall> Calls(const std::vector<std::string>& lines) {
    std::vector<TracedCall> calls;
    std::size_t base = 0;  // calls of the trace module's earlier loads, which count from 1 again
    for (const std::string& line : lines) {
        const std::size_t at = line.find(" call=");
        if (at == std::string::npos) {
            continue;
        }
        const unsigned long number = std::stoul(line.substr(at + 6));
        const bool isFirst = line.find(" -> ") == std::string::npos;
        if (isFirst) {
            if (number == 1) {
                base = calls.size();
            }
            EXPECT_EQ(base + number, calls.size() + 1) << "numbered out of order: " << line;
            EXPECT_NE(line.find(" caller="), std::string::npos) << line;
            calls.push_back({TraceOperation(line), line, ""});
            continue;
        }
        if (number == 0 || base + number > calls.size()) {
            ADD_FAILURE() << "a second line before its first: " << line;
            continue;
        }
        TracedCall& call = calls[base + number - 1];
        EXPECT_TRUE(call.second.empty()) << "a call with two results: " << line;
        EXPECT_EQ(TraceOperation(line), call.operation) << line;
        call.second = line;
    }
    return calls;
}

}  // namespace pellox::test
