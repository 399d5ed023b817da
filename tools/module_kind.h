// What a file on the token library's search is, told from its bytes alone: a PE DLL or an
// ELF shared object, its word size and machine, and whether it holds what its headers
// describe. keyassist doctor reads the file; this only parses, so a test can hand it bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace keyassist {

struct FileKind {
    bool readable = false;
    bool library = false;  // a PE DLL or an ELF shared object
    bool pe = false;
    bool elf = false;
    bool bits64 = false;
    bool x86_64 = false;
    bool truncated = false;  // shorter than its headers say: loading it may crash the loader
    std::string text;        // "64-bit library (PE, x86-64 DLL)", "not a library (...)"
};

// ClassifyModule reads the PE machine field (and the DLL flag) or the ELF class, machine and
// type from bytes, the file's beginning (the whole file, or as much of it as was read), and
// checks the file's full size, fileSize, against the end of the furthest section or segment
// and of the header tables. Tables that lie beyond bytes are not looked into. Offsets that
// add up past 64 bits count as describing more than the file holds.
FileKind ClassifyModule(std::span<const std::uint8_t> bytes, std::uint64_t fileSize);

}  // namespace keyassist
