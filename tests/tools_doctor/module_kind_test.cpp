// ClassifyModule over headers built here: 64- and 32-bit PE and ELF files, programs, other
// machines, files cut short, headers whose offsets run past the bytes or past 64 bits, and
// files too short to hold a header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/module_kind.h"

namespace keyassist {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low width bytes of value at offset at, lowest byte first, whatever the byte order of
// the machine running the test. A buffer that is too short grows with zero bytes, so a field left
// unwritten reads as 0. Put(b, 0x3C, 0x80, 4) stores 80 00 00 00.
void Put(Bytes& b, std::size_t at, std::uint64_t value, int width) {
    if (b.size() < at + width) {
        b.resize(at + width);
    }
    for (int i = 0; i < width; ++i) {
        b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The size comes before the pointer, in the order of the section table entry: {0x200, 0x400} is
// 0x200 bytes at offset 0x400, ending at 0x600.
struct Section {
    std::uint32_t rawSize;
    std::uint32_t rawPointer;
};

// A PE file: the MZ header with e_lfanew, the file header, an optional header of optSize
// bytes starting with magic, and the section table; as long as its furthest part (MZ alone
// when peOffset lies far out).
Bytes Pe(std::uint16_t machine, std::uint16_t magic, std::uint16_t characteristics,
         std::vector<Section> sections, std::uint32_t peOffset = 0x80) {
    // This size is also stored at peOffset + 20, from which a reader finds the section table, so
    // the field and the table's place must change together. PE32 and PE32+ cases share it.
    constexpr std::uint16_t kOptSize = 0xF0;
    Bytes b(0x40);
    b[0] = 'M';
    b[1] = 'Z';
    Put(b, 0x3C, peOffset, 4);
    // Returning early keeps the file small and the sums below, partly done in 32 bits, from
    // wrapping: 0xFFFFFFF0 + 24 would come out as 8.
    if (peOffset > 0x1000) {
        b.resize(0x200);  // the PE header lies far past the file's end
        return b;
    }
    b.resize(std::size_t{peOffset} + 24 + kOptSize);
    // Only two signature bytes are set; the two zeros that complete "PE\0\0" come from the resize.
    b[peOffset] = 'P';
    b[peOffset + 1] = 'E';
    Put(b, peOffset + 4, machine, 2);
    Put(b, peOffset + 6, sections.size(), 2);
    Put(b, peOffset + 20, kOptSize, 2);
    Put(b, peOffset + 22, characteristics, 2);
    Put(b, peOffset + 24, magic, 2);
    std::size_t table = peOffset + 24 + kOptSize;
    std::uint64_t end = table + 40 * sections.size();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // Each entry is 40 bytes, with the raw size at 16 and the raw pointer at 20.
        Put(b, table + 40 * i + 16, sections[i].rawSize, 4);
        Put(b, table + 40 * i + 20, sections[i].rawPointer, 4);
        // Widening the pointer to 64 bits before adding keeps the sum whole when both values are
        // near 4 GiB.
        end = std::max<std::uint64_t>(end,
                                      std::uint64_t{sections[i].rawPointer} + sections[i].rawSize);
    }
    // The 0x10000 cap lets a header describe gigabytes without allocating them. Sections ending at
    // 8589934575 give a file of 65536 bytes, which must then be reported as cut short.
    b.resize(std::max<std::uint64_t>(b.size(), std::min<std::uint64_t>(end, 0x10000)));
    return b;
}

constexpr std::uint16_t kAmd64 = 0x8664, kI386 = 0x014C, kArm64 = 0xAA64;
constexpr std::uint16_t kPe32Plus = 0x20B, kPe32 = 0x10B;
// The two values differ only in bit 0x2000, the PE flag that marks a DLL.
constexpr std::uint16_t kDll = 0x2022, kExe = 0x0022;

struct Segment {
    std::uint64_t offset;
    std::uint64_t fileSize;
};

// An ELF file: the identification, type and machine, and for ELFCLASS64 the program header
// table at phoff (56-byte entries) and a section header table of shnum 64-byte entries at
// shoff; as long as its furthest part when that is small.
Bytes Elf(std::uint8_t elfClass, std::uint16_t type, std::uint16_t machine,
          std::vector<Segment> segments = {}, std::uint64_t phoff = 64, std::uint64_t shoff = 0,
          std::uint16_t shnum = 0) {
    // A 64-bit ELF header takes 64 bytes and a 32-bit one 52. Any other class also gets 52 and
    // returns after the machine field, so segments, phoff, shoff and shnum have no effect there.
    Bytes b(elfClass == 2 ? 64 : 52);
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = elfClass;
    b[5] = 1;  // little-endian
    b[6] = 1;
    Put(b, 16, type, 2);
    Put(b, 18, machine, 2);
    if (elfClass != 2) {
        return b;
    }
    Put(b, 32, segments.empty() ? 0 : phoff, 8);
    Put(b, 40, shoff, 8);
    Put(b, 54, 56, 2);
    Put(b, 56, segments.size(), 2);
    Put(b, 58, 64, 2);
    Put(b, 60, shnum, 2);
    std::uint64_t end = 64;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // The bound is subtracted from 0x10000 instead of added to phoff, because the sum could
        // wrap: kTop + 56 is 48, which would pass as a small offset. A table out of range is not
        // written, though the header still points to it.
        if (phoff <= 0x10000 - 56 * (i + 1)) {
            Put(b, phoff + 56 * i + 8, segments[i].offset, 8);
            Put(b, phoff + 56 * i + 32, segments[i].fileSize, 8);
            end = std::max<std::uint64_t>(end, phoff + 56 * (i + 1));
        }
        // Both values are bounded before they are added, so their sum cannot wrap. A segment that
        // fails the test keeps its header entry but adds nothing to the file's length.
        if (segments[i].offset <= 0x10000 && segments[i].fileSize <= 0x10000) {
            end = std::max(end, segments[i].offset + segments[i].fileSize);
        }
    }
    // Follows the same subtraction rule as the program headers. The section table only lengthens
    // the file; its entries stay zero.
    if (shoff <= 0x10000 - 64ull * shnum) {
        end = std::max<std::uint64_t>(end, shoff + 64ull * shnum);
    }
    b.resize(end);
    return b;
}

// Works on a copy, so the shared kPe64 and kElf64 stay whole for later rows. An n above the size
// would pad with zeros instead of cutting.
Bytes Cut(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

constexpr std::uint16_t kDyn = 3, kExec = 2;
// Eight bytes below 2^64, so adding even one table entry wraps: kTop + 0x100 is 248.
constexpr std::uint64_t kTop = 0xFFFFFFFFFFFFFFF8ull;

// The flags are positional in the table below, so a new one must go in the same place in every
// row. A nonzero fileSize stands for a larger file of which bytes is only the beginning.
struct KindCase {
    const char* what;
    Bytes bytes;
    std::uint64_t fileSize;  // 0: the bytes' own size
    const char* text;
    bool pe, elf, library, bits64, x86_64, truncated;
};

// GoogleTest finds this by argument-dependent lookup and names the case with it; otherwise it
// would dump the struct's raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.what;
}

// The section table starts at 0x80 + 24 + 0xF0 = 392 and ends at 472. The second section, 0x600
// bytes at 0x200, reaches furthest and makes the file 2048 bytes long.
const Bytes kPe64 = Pe(kAmd64, kPe32Plus, kDll, {{0x200, 0x400}, {0x600, 0x200}});
// The section headers end the file: 0x400 + 2 * 64 = 1152 bytes, beyond the last segment's end at
// 0x400.
const Bytes kElf64 = Elf(2, kDyn, 62, {{0, 0x300}, {0x300, 0x100}}, 64, 0x400, 2);

// The described length counts only table entries that are wholly present. The PE cut at 442 bytes
// keeps the first entry (392 to 432) but just 10 bytes of the second, so 0x400 + 0x200 = 1536 is
// expected, not 2048. The ELF cut at 124 bytes still expects 1152, because its header alone gives
// the end of the section headers.
const KindCase kKindCases[] = {
    {"64-bit PE DLL", kPe64, 0, "64-bit library (PE, x86-64, machine field 0x8664)", true, false,
     true, true, true, false},
    {"32-bit PE DLL", Pe(kI386, kPe32, kDll, {{0x200, 0x400}}), 0,
     "32-bit library (PE, i386, 32-bit, machine field 0x014C)", true, false, true, false, false,
     false},
    {"64-bit PE program", Pe(kAmd64, kPe32Plus, kExe, {{0x200, 0x400}}), 0,
     "64-bit program, not a library (PE, x86-64, machine field 0x8664)", true, false, false, true,
     true, false},
    {"PE DLL of another machine", Pe(kArm64, kPe32Plus, kDll, {{0x200, 0x400}}), 0,
     "64-bit library (PE, ARM64, machine field 0xAA64)", true, false, true, true, false, false},
    {"PE DLL of an unknown machine", Pe(0x1234, kPe32Plus, kDll, {}), 0,
     "64-bit library (PE, machine 0x1234, machine field 0x1234)", true, false, true, true, false,
     false},
    {"PE DLL cut within its last section", Cut(kPe64, 0x700), 0,
     "64-bit library (PE, x86-64, machine field 0x8664), cut short: 1792 bytes of the 2048 its "
     "headers describe",
     true, false, true, true, true, true},
    {"PE DLL cut within its section table", Cut(kPe64, 0x80 + 24 + 0xF0 + 50), 0,
     "64-bit library (PE, x86-64, machine field 0x8664), cut short: 442 bytes of the 1536 its "
     "headers describe",
     true, false, true, true, true, true},
    {"PE DLL whose beginning alone was read", Cut(kPe64, 0x100), 0x800,
     "64-bit library (PE, x86-64, machine field 0x8664)", true, false, true, true, true, false},
    {"PE section whose 32-bit offset and size add past 4 GiB",
     Pe(kAmd64, kPe32Plus, kDll, {{0xFFFFFFFFu, 0xFFFFFFF0u}}), 0,
     "64-bit library (PE, x86-64, machine field 0x8664), cut short: 65536 bytes of the 8589934575 "
     "its headers describe",
     true, false, true, true, true, true},
    {"MZ whose PE offset lies past the end", Pe(kAmd64, kPe32Plus, kDll, {}, 0xFFFFFFF0u), 0,
     "not a library (an MZ file without a PE header)", false, false, false, false, false, false},
    {"MZ cut within the PE header", Cut(kPe64, 0x80 + 20), 0,
     "not a library (an MZ file without a PE header)", false, false, false, false, false, false},
    {"MZ shorter than its own header", Cut(kPe64, 0x3F), 0,
     "not a library (neither a PE nor an ELF file)", false, false, false, false, false, false},
    {"64-bit ELF shared object", kElf64, 0, "64-bit library (ELFCLASS64, x86-64)", false, true,
     true, true, true, false},
    {"64-bit ELF program", Elf(2, kExec, 62, {{0, 0x100}}), 0,
     "64-bit ELF file, not a shared library (ELFCLASS64, x86-64)", false, true, false, true, true,
     false},
    {"32-bit ELF shared object", Elf(1, kDyn, 3), 0, "32-bit library (ELFCLASS32, i386)", false,
     true, true, false, false, false},
    {"ELF of another machine", Elf(2, kDyn, 183, {{0, 0x100}}), 0,
     "64-bit library (ELFCLASS64, AArch64)", false, true, true, true, false, false},
    {"ELF of an unknown class", Elf(9, kDyn, 62), 0, "library (ELF, unknown class, x86-64)", false,
     true, true, false, true, false},
    {"ELF cut within a segment", Cut(kElf64, 0x380), 0,
     "64-bit library (ELFCLASS64, x86-64), cut short: 896 bytes of the 1152 its headers describe",
     false, true, true, true, true, true},
    {"ELF cut within its program headers", Cut(kElf64, 64 + 60), 0,
     "64-bit library (ELFCLASS64, x86-64), cut short: 124 bytes of the 1152 its headers describe",
     false, true, true, true, true, true},
    {"ELF program headers at an offset that wraps past 64 bits",
     Elf(2, kDyn, 62, {{0, 0x100}}, kTop), 0,
     "64-bit library (ELFCLASS64, x86-64), damaged: its headers place data beyond any possible "
     "file end (256 bytes here)",
     false, true, true, true, true, true},
    {"ELF section headers whose count wraps past 64 bits",
     Elf(2, kDyn, 62, {{0, 0x100}}, 64, kTop, 2), 0,
     "64-bit library (ELFCLASS64, x86-64), damaged: its headers place data beyond any possible "
     "file end (256 bytes here)",
     false, true, true, true, true, true},
    {"ELF segment whose offset and size wrap past 64 bits", Elf(2, kDyn, 62, {{kTop, 0x100}}), 0,
     "64-bit library (ELFCLASS64, x86-64), damaged: its headers place data beyond any possible "
     "file end (120 bytes here)",
     false, true, true, true, true, true},
    {"ELF shorter than its identification", Cut(kElf64, 19), 0,
     "not a library (neither a PE nor an ELF file)", false, false, false, false, false, false},
    {"64-bit ELF shorter than its header: no length check", Cut(kElf64, 40), 0,
     "64-bit library (ELFCLASS64, x86-64)", false, true, true, true, true, false},
    {"neither PE nor ELF", Bytes{'#', '!', '/', 'b', 'i', 'n'}, 0,
     "not a library (neither a PE nor an ELF file)", false, false, false, false, false, false},
    {"empty", Bytes{}, 0, "not a library (an empty file)", false, false, false, false, false,
     false},
};

class KindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindTable, TellsWhatTheFileIs) {
    const KindCase& c = GetParam();
    // A fileSize of 0 falls back to the bytes' own size, which is also right for the empty file.
    // Truncation is judged against this argument: 0x100 bytes of a 0x800-byte file are not cut
    // short.
    const FileKind kind = ClassifyModule(c.bytes, c.fileSize != 0 ? c.fileSize : c.bytes.size());
    // Holds for every row, the empty file included: readable is separate from whether the bytes
    // are a module.
    EXPECT_TRUE(kind.readable);
    EXPECT_EQ(kind.text, c.text);
    EXPECT_EQ(kind.pe, c.pe);
    EXPECT_EQ(kind.elf, c.elf);
    EXPECT_EQ(kind.library, c.library);
    EXPECT_EQ(kind.bits64, c.bits64);
    EXPECT_EQ(kind.x86_64, c.x86_64);
    EXPECT_EQ(kind.truncated, c.truncated);
}

// The generated test names end in the row's index, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Headers, KindTable, ::testing::ValuesIn(kKindCases));

}  // namespace
}  // namespace keyassist
