/*
 * Tells from a file's leading bytes whether it is a PE or ELF library, for which machine, and
 * whether the file is shorter than its headers claim. ClassifyModule picks the format by its magic
 * bytes, fills a FileKind and hands the header to PeBytesNeeded or Elf64BytesNeeded; CheckLength
 * then compares that end with the file size and extends the text. Offsets taken from the headers
 * are untested input, so At bounds the reads made through them, and the 64-bit ELF sums saturate.
 */
#include "tools/module_kind.h"

#include <algorithm>
#include <limits>

#include "tools/hex_text.h"

namespace keyassist {

namespace {

// Doubles as the saturated result and as the mark CheckLength looks for, so a sum that reaches it
// exactly also counts as beyond.
constexpr std::uint64_t kBeyond = std::numeric_limits<std::uint64_t>::max();

// Built byte by byte, so neither alignment nor the host's byte order matters: 64 86 gives 0x8664.
// The caller must have checked the length.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// Sum and Product stop at kBeyond instead of wrapping.
std::uint64_t Sum(std::uint64_t a, std::uint64_t b) {
    // The test subtracts because a + b could already have wrapped before being compared.
    return a > kBeyond - b ? kBeyond : a + b;
}

std::uint64_t Product(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b > kBeyond / a ? kBeyond : a * b;
}

// At: the n bytes at offset, or null when bytes end before.
const std::uint8_t* At(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::size_t n) {
    // The order matters: once offset is known to fit, size - offset cannot wrap. With 100 bytes,
    // offset 90 and n 26, 26 > 10 gives null.
    if (offset > bytes.size() || n > bytes.size() - offset) {
        return nullptr;
    }
    return bytes.data() + offset;
}

std::string PeMachine(std::uint16_t machine) {
    switch (machine) {
        case 0x8664:
            return "x86-64";
        case 0x014C:
            return "i386, 32-bit";
        case 0xAA64:
            return "ARM64";
        case 0x01C4:
            return "ARM, 32-bit";
        default:
            return "machine 0x" + Hex4(machine);
    }
}

std::string ElfMachine(std::uint16_t machine) {
    switch (machine) {
        case 62:
            return "x86-64";
        case 3:
            return "i386";
        case 183:
            return "AArch64";
        case 40:
            return "ARM";
        default:
            return "machine " + std::to_string(machine);
    }
}

// PeBytesNeeded: the end of the furthest section's raw data and of the section table.
std::uint64_t PeBytesNeeded(std::span<const std::uint8_t> bytes, std::uint32_t peOffset,
                            const std::uint8_t* pe) {
    const std::uint16_t sections = Le16(&pe[6]);
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header, whose size is at 20. With peOffset 128 and size 240 it starts at 392. Plain 64-bit
    // sums suffice here, as the fields have at most 32 bits.
    const std::uint64_t table = std::uint64_t{peOffset} + 24 + Le16(&pe[20]);
    std::uint64_t needed = table + 40ull * sections;
    for (std::uint16_t i = 0; i < sections; ++i) {
        const std::uint8_t* section = At(bytes, table + 40ull * i, 40);
        // The bytes may end before the table does; the end found so far still covers the whole
        // table, so a file cut inside it is noticed.
        if (section == nullptr) {
            return needed;
        }
        needed = std::max<std::uint64_t>(
            needed, std::uint64_t{Le32(&section[20])} + Le32(&section[16]));  // raw data end
    }
    return needed;
}

// Elf64BytesNeeded: the end of the furthest segment's file bytes and of the two header tables.
std::uint64_t Elf64BytesNeeded(std::span<const std::uint8_t> bytes) {
    // The caller must supply at least 64 bytes, since the fields below are read without At.
    const std::uint8_t* head = bytes.data();
    const std::uint64_t phoff = Le64(&head[32]);
    const std::uint64_t shoff = Le64(&head[40]);
    const std::uint16_t phentsize = Le16(&head[54]);
    const std::uint16_t phnum = Le16(&head[56]);
    const std::uint16_t shentsize = Le16(&head[58]);
    const std::uint16_t shnum = Le16(&head[60]);
    std::uint64_t needed =
        std::max(Sum(phoff, Product(phentsize, phnum)), Sum(shoff, Product(shentsize, shnum)));
    // Entries under 56 bytes cannot hold a 64-bit program header, so their segments are skipped
    // and only the tables count.
    for (std::uint16_t i = 0; phentsize >= 56 && i < phnum; ++i) {
        const std::uint8_t* segment = At(bytes, Sum(phoff, Product(phentsize, i)), 56);
        if (segment == nullptr) {
            return needed;
        }
        needed = std::max(needed, Sum(Le64(&segment[8]), Le64(&segment[32])));  // offset + filesz
    }
    return needed;
}

// CheckLength marks a file shorter than its headers say.
void CheckLength(FileKind& kind, std::uint64_t size, std::uint64_t needed) {
    // Tested first, because kBeyond would otherwise pass as an ordinary length and be printed as
    // one. A file longer than needed is left unmarked.
    if (needed == kBeyond) {
        kind.truncated = true;
        kind.text += ", damaged: its headers place data beyond any possible file end (" +
                     std::to_string(size) + " bytes here)";
    } else if (needed > size) {
        kind.truncated = true;
        kind.text += ", cut short: " + std::to_string(size) + " bytes of the " +
                     std::to_string(needed) + " its headers describe";
    }
}

}  // namespace

// bytes may be just the start of the file; fileSize is the length that truncation is judged by.
FileKind ClassifyModule(std::span<const std::uint8_t> bytes, std::uint64_t fileSize) {
    FileKind kind;
    kind.readable = true;
    const std::size_t got = std::min<std::size_t>(bytes.size(), 64);
    const std::uint8_t* head = bytes.data();
    // Must come before head is read, as an empty span may have a null pointer.
    if (got == 0) {
        kind.text = "not a library (an empty file)";
        return kind;
    }
    if (got >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
        const std::uint32_t peOffset = Le32(&head[0x3C]);
        // 26 bytes reach from the signature through the optional header's magic, the last field
        // read here.
        const std::uint8_t* pe = At(bytes, peOffset, 26);
        if (pe != nullptr && pe[0] == 'P' && pe[1] == 'E' && pe[2] == 0 && pe[3] == 0) {
            const std::uint16_t machine = Le16(&pe[4]);
            const std::uint16_t characteristics = Le16(&pe[22]);
            const std::uint16_t magic = Le16(&pe[24]);
            kind.pe = true;
            kind.library = (characteristics & 0x2000) != 0;  // IMAGE_FILE_DLL
            kind.bits64 = magic == 0x20B;                    // PE32+
            kind.x86_64 = machine == 0x8664;
            kind.text = std::string(kind.bits64 ? "64-bit " : "32-bit ") +
                        (kind.library ? "library" : "program, not a library") + " (PE, " +
                        PeMachine(machine) + ", machine field 0x" + Hex4(machine) + ")";
            CheckLength(kind, fileSize, PeBytesNeeded(bytes, peOffset, pe));
            return kind;
        }
        kind.text = "not a library (an MZ file without a PE header)";
        return kind;
    }
    // 20 bytes suffice for type and machine; the length check below needs the full 64-byte header
    // and runs for 64-bit files only.
    if (got >= 20 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
        kind.elf = true;
        kind.bits64 = head[4] == 2;  // ELFCLASS64
        const std::uint16_t type = Le16(&head[16]);
        const std::uint16_t machine = Le16(&head[18]);
        kind.library = type == 3;  // ET_DYN
        kind.x86_64 = machine == 62;
        kind.text = std::string(head[4] == 2   ? "64-bit "
                                : head[4] == 1 ? "32-bit "
                                               : "") +
                    (kind.library ? "library" : "ELF file, not a shared library") + " (ELF" +
                    (head[4] == 2   ? "CLASS64"
                     : head[4] == 1 ? "CLASS32"
                                    : ", unknown class") +
                    ", " + ElfMachine(machine) + ")";
        if (kind.bits64 && got >= 64) {
            CheckLength(kind, fileSize, Elf64BytesNeeded(bytes));
        }
        return kind;
    }
    kind.text = "not a library (neither a PE nor an ELF file)";
    return kind;
}

}  // namespace keyassist
