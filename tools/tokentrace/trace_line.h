// TraceLine: one line of the call trace, built while a call runs (in a buffer of the line's
// own, on the heap once it outgrows 1 KiB) and handed whole, with its end of line, to the log
// (trace_log.h), which writes it in one write. Every text from outside the trace (a serial, an
// application name, a path, the system's text) goes through Quoted, which writes the quote and
// the backslash as \" and \\ and any other byte outside printable ASCII as \xNN, so no value
// can end a line, leave its quotes or forge a line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_builder.h"

namespace pellox::trace {

class TraceLine {
  public:
    // Starts the line: the moment (UTC, microseconds), the process and thread ids and the
    // operation's name; the call's duration is counted from here.
    explicit TraceLine(const char* operation);
    TraceLine(const TraceLine&) = delete;
    TraceLine& operator=(const TraceLine&) = delete;

    // Text appends text of the trace's own; Field a decimal number, HexField 0x%X.
    void Text(const char* text);
    void Field(const char* name, std::uint32_t value);
    void HexField(const char* name, std::uint32_t value);
    // Count: the value behind a length or count pointer, or "null".
    void Count(const char* name, const std::uint32_t* value);
    // Pointer: "set" or "null", for buffers whose contents are not logged.
    void Pointer(const char* name, const void* pointer);
    void Quoted(const char* name, std::string_view outside);
    // Bytes: their number and a short hash (FNV-1a, 64 bits), and their hex text too when
    // withBytes.
    void Bytes(const char* name, const std::uint8_t* bytes, std::size_t n, bool withBytes);

    // Returned ends the call: " -> 0xXXXXXXXX" and the code's name where the library knows
    // it; outputs follow it.
    void Returned(std::uint32_t result);
    // Write appends the duration and the end of line and hands the line to the log.
    void Write();

  private:
    TextBuilder text_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::duration took_{};
    bool returned_ = false;
};

}  // namespace pellox::trace
