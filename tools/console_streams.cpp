#include "tools/console_streams.h"

#include <cstring>
#include <iostream>

namespace keyassist {

std::size_t CompleteUtf8Length(const char* text, std::size_t n) {
    // Look back over at most three continuation bytes for the lead byte of the last character.
    std::size_t back = 0;
    while (back < 3 && back < n &&
           (static_cast<unsigned char>(text[n - 1 - back]) & 0xC0) == 0x80) {
        ++back;
    }
    if (back == n) {
        return n;  // continuation bytes alone: not UTF-8, each counts by itself
    }
    const auto lead = static_cast<unsigned char>(text[n - 1 - back]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 1;
    if (length > 1 && back + 1 < length) {
        return n - 1 - back;  // the last character is not complete yet
    }
    return n;
}

ConsoleBuffer::ConsoleBuffer(pellox::platform::ConsoleStream stream) : stream_(stream) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ConsoleBuffer::~ConsoleBuffer() {
    Finish();
}

void ConsoleBuffer::Finish() {
    Drain(true);
}

bool ConsoleBuffer::Drain(bool all) {
    const auto held = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t n = all ? held : CompleteUtf8Length(pbase(), held);
    const bool ok = n == 0 || pellox::platform::ConsoleWrite(stream_, pbase(), n);
    failed_ = failed_ || !ok;
    // What is left (a cut character) moves to the front.
    std::memmove(buffer_.data(), pbase() + n, held - n);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(held - n));
    return ok;
}

ConsoleBuffer::int_type ConsoleBuffer::overflow(int_type c) {
    if (!Drain(false)) {
        return traits_type::eof();
    }
    if (pptr() == epptr()) {
        // Only cut bytes are held (a buffer of them): they go as they are.
        if (!Drain(true)) {
            return traits_type::eof();
        }
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int ConsoleBuffer::sync() {
    return Drain(false) ? 0 : -1;
}

ConsoleStreams::ConsoleStreams()
    : savedOut_(std::cout.rdbuf(&out_)), savedErr_(std::cerr.rdbuf(&err_)) {}

bool ConsoleStreams::Written() {
    std::cout.flush();
    std::cerr.flush();
    out_.Finish();
    err_.Finish();
    return !out_.Failed() && !err_.Failed();
}

ConsoleStreams::~ConsoleStreams() {
    std::cout.flush();
    std::cerr.flush();
    out_.Finish();
    err_.Finish();
    std::cout.rdbuf(savedOut_);
    std::cerr.rdbuf(savedErr_);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    if (!pellox::platform::ProgramArguments(
            argc, argv,
            [](void* context, const char* argument) {
                static_cast<std::vector<std::string>*>(context)->emplace_back(argument);
            },
            &arguments)) {
        arguments.assign(argv, argv + argc);
    }
    return arguments;
}

}  // namespace keyassist
