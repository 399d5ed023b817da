// keyassist's way to the console: std::cout and std::cerr write through the platform's
// console writer, so a Windows console shows UTF-8 text as written whatever its code page,
// and the arguments are taken as the user typed them (UTF-8).
#pragma once

#include <array>
#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/console.h"

namespace keyassist {

// CompleteUtf8Length: how many of the n bytes at text end on a character's boundary, leaving
// out a multi-byte character cut at the end (at most three bytes). Bytes that are not UTF-8
// count as whole characters, one each.
std::size_t CompleteUtf8Length(const char* text, std::size_t n);

// ConsoleBuffer buffers a stream's text and hands it to ConsoleWrite in whole characters: a
// character cut at the end of a flush waits for its last bytes, up to the final flush.
class ConsoleBuffer final : public std::streambuf {
  public:
    explicit ConsoleBuffer(pellox::platform::ConsoleStream stream);
    ~ConsoleBuffer() override;
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

    // Finish writes what is left, a cut character included.
    void Finish();

    // Failed: a write to the stream failed (a full disk, a closed stream); it stays failed.
    bool Failed() const { return failed_; }

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    bool Drain(bool all);

    pellox::platform::ConsoleStream stream_;
    bool failed_ = false;
    std::array<char, 4096> buffer_{};
};

// ConsoleStreams puts std::cout and std::cerr on ConsoleBuffers for its lifetime, and puts
// them back, flushed, when it ends.
class ConsoleStreams {
  public:
    ConsoleStreams();
    ~ConsoleStreams();
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

    // Written: flushes both streams and answers whether everything written to them so far
    // reached them. Output that cannot be written is a failure of the program.
    bool Written();

  private:
    ConsoleBuffer out_{pellox::platform::ConsoleStream::Output};
    ConsoleBuffer err_{pellox::platform::ConsoleStream::Error};
    std::streambuf* savedOut_;
    std::streambuf* savedErr_;
};

// ProgramArguments: the program's arguments as UTF-8 (argv itself when the system would not
// tell them otherwise).
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace keyassist
