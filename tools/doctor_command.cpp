// keyassist doctor: whether the token library can be used and, when not, why, in terms a
// support engineer can act on. It walks the steps the library's loader takes (token/loader.h)
// with the same platform loader and the same table layout, and says at each step what it
// found: the search and each file of the library's name along it, the module loaded, the
// entry "SlotGetFunctionList", LibInitialize, and the table slots the exports use.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "assist/slot_lookup.h"
#include "common/result.h"
#include "platform/module.h"
#include "platform/module_probe.h"
#include "token/loader.h"
#include "token/records.h"
#include "tools/commands.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

namespace fs = std::filesystem;
using pellox::platform::ModuleSearchPlace;

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What a file on the search is, from its first bytes.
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

std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string Hex4(unsigned value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << value;
    return out.str();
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
            return "machine " + Hex4(machine);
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

// ReadAt reads n bytes at offset; false when the file ends before.
bool ReadAt(std::ifstream& in, std::uint64_t offset, unsigned char* out, std::size_t n) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    return in.gcount() == static_cast<std::streamsize>(n);
}

std::uint64_t Le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// PeBytesNeeded: the end of the furthest section's raw data and of the section table.
std::uint64_t PeBytesNeeded(std::ifstream& in, std::uint32_t peOffset, const unsigned char* pe) {
    const std::uint16_t sections = Le16(&pe[6]);
    const std::uint64_t table = std::uint64_t{peOffset} + 24 + Le16(&pe[20]);
    std::uint64_t needed = table + 40ull * sections;
    for (std::uint16_t i = 0; i < sections; ++i) {
        std::array<unsigned char, 40> section{};
        if (!ReadAt(in, table + 40ull * i, section.data(), section.size())) {
            return needed;
        }
        needed = std::max<std::uint64_t>(
            needed, std::uint64_t{Le32(&section[20])} + Le32(&section[16]));  // raw data end
    }
    return needed;
}

// Elf64BytesNeeded: the end of the furthest segment's file bytes and of the two header tables.
std::uint64_t Elf64BytesNeeded(std::ifstream& in, const unsigned char* head) {
    const std::uint64_t phoff = Le64(&head[32]);
    const std::uint64_t shoff = Le64(&head[40]);
    const std::uint16_t phentsize = Le16(&head[54]);
    const std::uint16_t phnum = Le16(&head[56]);
    const std::uint16_t shentsize = Le16(&head[58]);
    const std::uint16_t shnum = Le16(&head[60]);
    std::uint64_t needed = std::max(phoff + std::uint64_t{phentsize} * phnum,
                                    shoff + std::uint64_t{shentsize} * shnum);
    for (std::uint16_t i = 0; phentsize >= 56 && i < phnum; ++i) {
        std::array<unsigned char, 56> segment{};
        if (!ReadAt(in, phoff + std::uint64_t{phentsize} * i, segment.data(), segment.size())) {
            return needed;
        }
        needed = std::max(needed, Le64(&segment[8]) + Le64(&segment[32]));  // offset + filesz
    }
    return needed;
}

// CheckLength marks a file shorter than its headers say.
void CheckLength(FileKind& kind, std::uint64_t size, std::uint64_t needed) {
    if (needed > size) {
        kind.truncated = true;
        kind.text += ", cut short: " + std::to_string(size) + " bytes of the " +
                     std::to_string(needed) + " its headers describe";
    }
}

// ReadKind reads the PE machine field (and the DLL flag) or the ELF class, machine and type,
// and checks that the file holds what its headers describe.
FileKind ReadKind(const fs::path& path) {
    FileKind kind;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        kind.text = "cannot be read";
        return kind;
    }
    kind.readable = true;
    std::array<unsigned char, 64> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) {
        kind.text = "not a library (an empty file)";
        return kind;
    }
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    if (got >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
        std::array<unsigned char, 26> pe{};
        in.clear();
        in.seekg(Le32(&head[0x3C]));
        in.read(reinterpret_cast<char*>(pe.data()), pe.size());
        if (in.gcount() == static_cast<std::streamsize>(pe.size()) && pe[0] == 'P' &&
            pe[1] == 'E' && pe[2] == 0 && pe[3] == 0) {
            const std::uint16_t machine = Le16(&pe[4]);
            const std::uint16_t characteristics = Le16(&pe[22]);
            const std::uint16_t magic = Le16(&pe[24]);
            kind.pe = true;
            kind.library = (characteristics & 0x2000) != 0;  // IMAGE_FILE_DLL
            kind.bits64 = magic == 0x20B;                    // PE32+
            kind.x86_64 = machine == 0x8664;
            kind.text = std::string(kind.bits64 ? "64-bit " : "32-bit ") +
                        (kind.library ? "library" : "program, not a library") + " (PE, " +
                        PeMachine(machine) + ", machine field " + Hex4(machine) + ")";
            CheckLength(kind, size, PeBytesNeeded(in, Le32(&head[0x3C]), pe.data()));
            return kind;
        }
        kind.text = "not a library (an MZ file without a PE header)";
        return kind;
    }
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
            CheckLength(kind, size, Elf64BytesNeeded(in, head.data()));
        }
        return kind;
    }
    kind.text = "not a library (neither a PE nor an ELF file)";
    return kind;
}

std::string PlaceText(ModuleSearchPlace place, bool asked) {
    switch (place) {
        case ModuleSearchPlace::ProgramFolder:
            return asked ? "the folder asked for (--dir)" : "the program's folder (keyassist's)";
        case ModuleSearchPlace::SystemFolder:
            return "the system folder";
        case ModuleSearchPlace::SystemFolder16:
            return "the 16-bit system folder";
        case ModuleSearchPlace::WindowsFolder:
            return "the Windows folder";
        case ModuleSearchPlace::CurrentFolder:
            return "the current folder";
        case ModuleSearchPlace::PathVariable:
            return "PATH";
        case ModuleSearchPlace::LibraryPath:
            return "LD_LIBRARY_PATH";
        case ModuleSearchPlace::LoaderCache:
            return "the loader's cache (ldconfig)";
        case ModuleSearchPlace::DefaultFolder:
            return "the loader's own folders (RUNPATH, built-in)";
    }
    return "";
}

struct SearchStep {
    ModuleSearchPlace place;
    std::string folder;
    std::string file;  // the full name of the library there, "" when none is there
    FileKind kind;
};

// The table slots the exports use, and who needs each.
struct NeededSlot {
    pellox::TokenSlot slot;
    const char* operation;
    const char* neededBy;
};
constexpr const char* kListing =
    "GetKeySN, InitializeUSBKey, GetKeyCertSN, GetKeyStatusInfo, ChangePIN";
constexpr std::array<NeededSlot, 12> kNeededSlots{{
    {pellox::SLOT_LIB_INITIALIZE, "LibInitialize", "every export that uses the token library"},
    {pellox::SLOT_SLOT_ENUMERATE, "SlotEnumerate", kListing},
    {pellox::SLOT_TOKEN_INITIALIZE, "TokenInitialize", "InitializeUSBKey"},
    {pellox::SLOT_TOKEN_GET_INFO, "TokenGetInfo", kListing},
    {pellox::SLOT_CONTAINER_ENUMERATE, "ContainerEnumerate", "GetKeyCertSN, GetKeyStatusInfo"},
    {pellox::SLOT_CERTIFICATE_READ, "CertificateRead", "GetKeyCertSN, GetKeyStatusInfo"},
    {pellox::SLOT_CONTAINER_GET_INFO, "ContainerGetInfo", "GetKeyStatusInfo"},
    {pellox::SLOT_PIN_CHANGE, "PinChange", "ChangePIN"},
    {pellox::SLOT_PIN_GET_INFO, "PinGetInfo", "GetKeyStatusInfo, ChangePIN"},
    {pellox::SLOT_APPLICATION_OPEN, "ApplicationOpen", "ChangePIN"},
    {pellox::SLOT_APPLICATION_CLOSE, "ApplicationClose", "ChangePIN"},
    {pellox::SLOT_PUBLIC_KEY_EXPORT, "PublicKeyExport", "GetKeyStatusInfo"},
}};

class Doctor {
  public:
    explicit Doctor(std::string dir) : dir_(std::move(dir)) {}

    // Run prints the findings and answers whether the token library can be used.
    bool Run() {
        std::array<char, 512> name{};
        if (!pellox::platform::ModuleFileName(pellox::kTokenLibraryName, name.data(),
                                              static_cast<std::uint32_t>(name.size()))) {
            return Verdict(false, "the token library's file name cannot be formed.");
        }
        fileName_ = name.data();
        Search();
        pellox::platform::ModuleHandle module = Load();
        if (module == nullptr) {
            return false;
        }
        const bool usable = CheckTable(module);
        pellox::platform::ModuleUnload(module);
        return usable;
    }

  private:
    void Search() {
        out_ << "Token library: " << ShowOutside(fileName_) << ", loaded by that bare file name "
             << (dir_.empty() ? "as keyassist itself loads it"
                              : "as a program in " + ShowOutside(dir_) + " would")
             << '\n';
        const char* asked = dir_.empty() ? nullptr : dir_.c_str();
        if (!pellox::platform::ModuleSearchDirectories(
                asked,
                [](void* context, ModuleSearchPlace place, const char* folder) {
                    static_cast<Doctor*>(context)->AddStep(place, folder);
                },
                this)) {
            out_ << "  (the system did not tell its whole search)\n";
        }
        out_ << "Search, in the system's order:\n";
        int number = 0;
        for (const SearchStep& step : steps_) {
            out_ << "  " << ++number << ". " << PlaceText(step.place, !dir_.empty()) << ": "
                 << ShowOutside(step.folder) << '\n';
            if (!step.file.empty()) {
                out_ << "       " << ShowOutside(step.file) << ": " << step.kind.text << '\n';
            }
        }
        out_ << "Files named " << ShowOutside(fileName_) << " on the search: " << FoundCount()
             << '\n';
        nlohmann::json search = nlohmann::json::array();
        for (const SearchStep& step : steps_) {
            nlohmann::json file;  // null: no file of that name there
            if (!step.file.empty()) {
                file = {{"path", step.file},
                        {"kind", step.kind.text},
                        {"loadable", Loadable(step.kind)}};
            }
            search.push_back({{"place", PlaceText(step.place, !dir_.empty())},
                              {"folder", step.folder},
                              {"file", file}});
        }
        json_["fileName"] = fileName_;
        json_["dir"] = dir_.empty() ? nlohmann::json() : nlohmann::json(dir_);
        json_["search"] = search;
    }

    void AddStep(ModuleSearchPlace place, const char* folder) {
        SearchStep step{place, folder, "", {}};
        if (place != ModuleSearchPlace::LoaderCache) {
            std::error_code error;
            const fs::path file = (PathOf(step.folder) / PathOf(fileName_)).make_preferred();
            if (fs::is_regular_file(file, error)) {
                step.file = Utf8Of(file);
                step.kind = ReadKind(file);
            }
        }
        steps_.push_back(std::move(step));
    }

    int FoundCount() const {
        int n = 0;
        for (const SearchStep& step : steps_) {
            n += step.file.empty() ? 0 : 1;
        }
        return n;
    }

    // The system's format for libraries, told by the platform's file name: PE for ".dll".
    bool WantPe() const {
        return fileName_.size() > 4 && fileName_.compare(fileName_.size() - 4, 4, ".dll") == 0;
    }

    // A library this program can load: the system's format, 64-bit, x86-64, a library.
    bool Loadable(const FileKind& kind) const {
        return kind.library && kind.bits64 && kind.x86_64 && (WantPe() ? kind.pe : kind.elf);
    }

    pellox::platform::ModuleHandle Load() {
        pellox::platform::ModuleHandle module = nullptr;
        const bool askedHolds = !dir_.empty() && !steps_.empty() &&
                                steps_.front().place == ModuleSearchPlace::ProgramFolder &&
                                !steps_.front().file.empty();
        const SearchStep* first = FirstFound();
        if (first != nullptr && first->kind.truncated) {
            out_ << "Load: not tried: " << ShowOutside(first->file)
                 << " is cut short, and loading it could bring the program down\n";
            json_["load"] = {{"loaded", false}, {"tried", false}};
            Verdict(false, first->file + " is damaged or incomplete (" + first->kind.text +
                               "). Reinstall the key maker's 64-bit token library.");
            return nullptr;
        }
        if (askedHolds) {
            // The asked folder holds the file: it is what a program there would load.
            module = pellox::platform::ModuleLoadFile(steps_.front().file.c_str());
        } else {
            if (!dir_.empty()) {
                out_ << ShowOutside(dir_) << " holds no " << ShowOutside(fileName_)
                     << "; the rest of the search is made as keyassist makes it\n";
            }
            module = pellox::platform::ModuleLoad(pellox::kTokenLibraryName);
        }
        if (module != nullptr) {
            std::array<char, 4096> path{};
            const bool known = pellox::platform::ModulePath(
                module, path.data(), static_cast<std::uint32_t>(path.size()));
            out_ << "Load: loaded "
                 << (known ? ShowOutside(path.data()) : "(its path is not known)") << '\n';
            const bool listed = known && Listed(path.data());
            if (known && !listed) {
                out_ << "  (not one of the files listed above: the system found it by other "
                        "means, such as the loader's cache or a module already loaded)\n";
            }
            json_["load"] = {{"loaded", true},
                             {"path", known ? nlohmann::json(path.data()) : nlohmann::json()},
                             {"listed", listed}};
            return module;
        }
        std::uint32_t code = 0;
        std::array<char, 1024> text{};
        pellox::platform::ModuleLoadError(&code, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
        out_ << "Load: failed: ";
        if (code != 0) {
            out_ << "system error " << code << ": ";
        }
        out_ << ShowOutside(text.data()) << '\n';
        json_["load"] = {
            {"loaded", false}, {"systemCode", code}, {"systemText", std::string(text.data())}};
        Verdict(false, LoadAdvice(code, text.data()));
        return nullptr;
    }

    // Listed: whether a path names one of the files found on the search.
    bool Listed(const std::string& path) const {
        for (const SearchStep& step : steps_) {
            std::error_code error;
            if (!step.file.empty() && fs::equivalent(PathOf(step.file), PathOf(path), error)) {
                return true;
            }
        }
        return false;
    }

    // FirstFound: the first file of the library's name on the search, the one the system
    // takes; null when there is none.
    const SearchStep* FirstFound() const {
        for (const SearchStep& step : steps_) {
            if (!step.file.empty()) {
                return &step;
            }
        }
        return nullptr;
    }

    std::string LoadAdvice(std::uint32_t code, const std::string& text) const {
        const SearchStep* first = FirstFound();
        if (first == nullptr) {
            std::string advice = "no file named " + fileName_ +
                                 " lies on the search. Install the "
                                 "key maker's 64-bit token library ";
            std::string program, system;
            for (const SearchStep& step : steps_) {
                if (step.place == ModuleSearchPlace::ProgramFolder && program.empty()) {
                    program = step.folder;
                } else if ((step.place == ModuleSearchPlace::SystemFolder ||
                            step.place == ModuleSearchPlace::DefaultFolder) &&
                           system.empty()) {
                    system = step.folder;
                }
            }
            if (!program.empty()) {
                advice += "beside the program that uses PelloxAssistDll (here " + program + ")";
                if (!system.empty()) {
                    advice += " or ";
                }
            }
            if (!system.empty()) {
                advice += "in the system folder (" + system + ")";
            }
            return advice + ".";
        }
        const FileKind& kind = first->kind;
        const std::string replace = " Replace it with the key maker's 64-bit token library.";
        if (!kind.readable) {
            return first->file + " cannot be read: check its permissions.";
        }
        if (!kind.pe && !kind.elf) {
            return first->file + " is " + kind.text + "." + replace;
        }
        if (!kind.library) {
            return first->file + " is a " + kind.text + "." + replace;
        }
        if (kind.pe != WantPe()) {
            return first->file + " is a " + kind.text + ", a library for another system." + replace;
        }
        if (!Loadable(kind)) {
            return first->file + " is a " + kind.text + ", which this x86-64 program cannot load." +
                   replace;
        }
        return first->file + " is a " + kind.text +
               ", yet the system could not load it: " + LoadFailureCause(code, text);
    }

    // Why a 64-bit library of the right kind failed to load, from the system's code or text.
    static std::string LoadFailureCause(std::uint32_t code, const std::string& text) {
        if (code == 126 || text.find("cannot open shared object file") != std::string::npos) {
            return "a library it needs is missing (on Windows error 126 with the file "
                   "present; the system's text above may name it). Install what the token "
                   "library needs beside it or in the system folder.";
        }
        if (code == 1114) {
            return "its start-up routine (DllMain) refused to start (error 1114). The token "
                   "library's own installation may be incomplete: reinstall it.";
        }
        if (code == 193 || code == 11 || text.find("ELF") != std::string::npos) {
            return "the file is damaged or incomplete (its headers are not those of a loadable "
                   "library). Reinstall the key maker's 64-bit token library.";
        }
        if (code == 127 || text.find("undefined symbol") != std::string::npos) {
            return "a function it needs is missing from a library it uses (another version "
                   "of that library is installed). The system's text above names it.";
        }
        return "the system's text above says why.";
    }

    bool CheckTable(pellox::platform::ModuleHandle module) {
        auto entry = reinterpret_cast<pellox::FnSlotGetFunctionList>(
            pellox::platform::ModuleSymbol(module, pellox::kTokenEntryName));
        if (entry == nullptr) {
            out_ << "Entry \"" << pellox::kTokenEntryName << "\": missing\n";
            json_["entry"] = {{"found", false}};
            return Verdict(false, std::string("the module exports no \"") +
                                      pellox::kTokenEntryName +
                                      "\": it is not the key maker's token library, or not a "
                                      "version this library works with.");
        }
        pellox::SlotFunctionList table{};
        table.u4Size = pellox::kSlotFunctionListSize;
        table.u4Reserved = 0;
        const std::uint32_t entryResult = entry(&table);
        out_ << "Entry \"" << pellox::kTokenEntryName
             << "\": found; its result: " << ResultLine(entryResult) << '\n';
        json_["entry"] = {{"found", true}, {"result", ResultJson(entryResult)}};
        if (entryResult != 0) {
            return Verdict(false,
                           "the token library refused to hand over its table of operations "
                           "(its code above).");
        }
        auto libInitialize =
            reinterpret_cast<pellox::FnLibInitialize>(table.pfn[pellox::SLOT_LIB_INITIALIZE]);
        if (libInitialize == nullptr) {
            out_ << "LibInitialize (slot 0): empty\n";
            json_["libInitialize"] = {{"present", false}};
            return Verdict(false, "the token library's table has no LibInitialize.");
        }
        const std::uint32_t initResult = libInitialize();
        out_ << "LibInitialize (slot 0): " << ResultLine(initResult) << '\n';
        json_["libInitialize"] = {{"present", true}, {"result", ResultJson(initResult)}};
        if (initResult != 0) {
            return Verdict(false,
                           "the token library failed to initialise (its code above); the "
                           "library tries again at its next call.");
        }
        nlohmann::json empty = nlohmann::json::array();
        for (const NeededSlot& needed : kNeededSlots) {
            if (table.pfn[needed.slot] == nullptr) {
                out_ << "Table: slot " << needed.slot << " (" << needed.operation
                     << ") is empty; needed by " << needed.neededBy << '\n';
                empty.push_back({{"slot", needed.slot},
                                 {"operation", needed.operation},
                                 {"neededBy", needed.neededBy}});
            }
        }
        json_["emptySlots"] = empty;
        if (!empty.empty()) {
            return Verdict(false,
                           "the token library's table lacks operations the exports need "
                           "(above); they answer -11. Install the key maker's complete token "
                           "library.");
        }
        out_ << "Table: every slot the exports use is filled\n";
        // The listing every key export starts with, as they make it.
        std::array<std::uint32_t, pellox::kMaxListedSlots> slots{};
        std::uint32_t count = pellox::kMaxListedSlots;
        const std::uint32_t listed =
            reinterpret_cast<pellox::FnSlotEnumerate>(table.pfn[pellox::SLOT_SLOT_ENUMERATE])(
                pellox::kSlotEnumerateFlags, slots.data(), &count);
        out_ << "Slot listing (SlotEnumerate): " << ResultLine(listed);
        json_["slotListing"] = {{"result", ResultJson(listed)}};
        if (listed != 0) {
            out_ << '\n';
            return Verdict(false,
                           "the token library fails to list its slots, so the exports answer "
                           "-11; its own code above says why.");
        }
        out_ << "; " << count << (count == 1 ? " slot" : " slots") << " listed\n";
        json_["slotListing"]["slots"] = count;
        return Verdict(true, "the token library can be used.");
    }

    // Verdict ends the findings: "Usable: ..." or "Not usable: ..."; answers usable.
    bool Verdict(bool usable, const std::string& why) {
        out_ << (usable ? "Usable: " : "Not usable: ") << ShowOutside(why) << '\n';
        json_["usable"] = usable;
        json_["verdict"] = why;
        return usable;
    }

  public:
    const std::ostringstream& Text() const { return out_; }
    const nlohmann::json& Json() const { return json_; }

  private:
    std::ostringstream out_;
    nlohmann::json json_ = nlohmann::json::object();
    std::string dir_;
    std::string fileName_;
    std::vector<SearchStep> steps_;
};

}  // namespace

void RegisterDoctorCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "doctor", "explain whether the token library can be used and, if not, why");
    static std::string dir;
    static bool asJson = false;
    command->add_flag("--json", asJson, "print the findings as JSON");
    command
        ->add_option("--dir", dir,
                     "look as a program in DIR would (default: from keyassist's own folder)")
        ->check(CLI::ExistingDirectory);
    command->callback([&app]() {
        std::string folder;
        if (!dir.empty()) {
            std::error_code error;
            const fs::path absolute = fs::absolute(PathOf(dir), error);
            folder = Utf8Of(error ? PathOf(dir) : absolute.lexically_normal());
            while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) {
                folder.pop_back();
            }
        }
        Doctor doctor(folder);
        const bool usable = doctor.Run();
        // --json after the command or before it (the report's flag) gives JSON.
        const CLI::Option* reportJson = app.get_option_no_throw("--json");
        if (asJson || (reportJson != nullptr && reportJson->count() > 0)) {
            std::cout << JsonText(doctor.Json()) << '\n';
        } else {
            std::cout << doctor.Text().str();
        }
        if (!usable) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
