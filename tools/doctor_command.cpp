// keyassist doctor: whether the token library can be used and, when not, why, in terms a
// support engineer can act on. It walks the steps the library's loader takes (token/loader.h)
// with the same platform loader and the same table layout, and gathers at each step what it
// found: the search and each file of the library's name along it, the module loaded, the
// entry "SlotGetFunctionList", LibInitialize, the table slots the exports use and the slot
// listing they start with. tools/doctor_render.h shows the findings.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
#include "tools/doctor_render.h"
#include "tools/loader_cache.h"
#include "tools/module_kind.h"
#include "tools/outside_text.h"
#include "tools/system_text.h"
#include "tools/trace_settings_report.h"

namespace keyassist {

namespace {

namespace fs = std::filesystem;
using pellox::platform::ModuleSearchPlace;

// Goes through char8_t so the bytes are taken as UTF-8. A path built from a plain char string
// would be read in the system's narrow encoding, which on Windows is a code page.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The way back from PathOf: the path as UTF-8 in a std::string, the form in which steps, messages
// and JSON hold it.
std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The largest part of a file read to classify it: far more than any token library's headers
// need, and a bound on what a huge file of the library's name can cost.
constexpr std::uint64_t kMaxClassifyBytes = 64u << 20;

// ReadKind reads the file (at most kMaxClassifyBytes of it) and tells what it is.
FileKind ReadKind(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened becomes a finding with its own text, not an exception, so the
    // search goes on to its remaining places.
    if (!in.is_open()) {
        FileKind kind;
        kind.text = "cannot be read";
        return kind;
    }
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    // With no size known the buffer takes the full cap. Otherwise a 300 KB file gets 300 KB and a
    // 1 GB file gets 64 MiB.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(error ? kMaxClassifyBytes : std::min(size, kMaxClassifyBytes)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // gcount is what was really read, which is less than the buffer when the size was unknown or
    // the file shrank. Without this cut the unread zero bytes would be classified as file content.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // The size of the whole file goes along with the bytes, so a file larger than the cap is not
    // taken for one that ends there. When the size is unknown, the bytes read stand for the whole.
    return ClassifyModule(bytes, error ? bytes.size() : size);
}

// ReadBytes: the regular file's bytes (at most kMaxClassifyBytes), none for anything else.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::error_code error;
    const std::uint64_t size = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
    if (error || size == 0) {
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size, kMaxClassifyBytes)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// NonRegularText: what a file of the library's name that is not a regular file is.
std::string NonRegularText(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "not a regular file (a FIFO)";
        case fs::file_type::directory:
            return "not a regular file (a folder)";
        case fs::file_type::character:
        case fs::file_type::block:
            return "not a regular file (a device)";
        case fs::file_type::socket:
            return "not a regular file (a socket)";
        default:
            return "not a regular file";
    }
}

// The system folders, where the key maker installs the token library.
bool IsSystemPlace(ModuleSearchPlace place) {
    return place == ModuleSearchPlace::SystemFolder || place == ModuleSearchPlace::LoaderCache ||
           place == ModuleSearchPlace::DefaultFolder;
}

// SameBytes: the two files hold the same bytes.
bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(a, error);
    if (error || size != fs::file_size(b, error) || error) {
        return false;
    }
    std::ifstream inA(a, std::ios::binary);
    std::ifstream inB(b, std::ios::binary);
    std::array<char, 65536> bufA{};
    std::array<char, 65536> bufB{};
    while (inA && inB) {
        inA.read(bufA.data(), bufA.size());
        inB.read(bufB.data(), bufB.size());
        if (inA.gcount() != inB.gcount() ||
            !std::equal(bufA.begin(), bufA.begin() + inA.gcount(), bufB.begin())) {
            return false;
        }
    }
    return inA.eof() && inB.eof();
}

class Doctor {
  public:
    explicit Doctor(std::string dir) { f_.dir = std::move(dir); }

    // Run gathers the findings; they end with the verdict.
    const DoctorFindings& Run() {
        std::array<char, 512> name{};
        if (!pellox::platform::ModuleFileName(pellox::kTokenLibraryName, name.data(),
                                              static_cast<std::uint32_t>(name.size()))) {
            Verdict(false, "the token library's file name cannot be formed.");
            return f_;
        }
        f_.fileName = name.data();
        Search();
        pellox::platform::ModuleHandle module = Load();
        if (module == nullptr) {
            return f_;
        }
        WarnOfPlantedCopy();
        CheckTable(module);
        pellox::platform::ModuleUnload(module);
        return f_;
    }

  private:
    void Search() {
        const char* asked = f_.dir.empty() ? nullptr : f_.dir.c_str();
        f_.searchTold = pellox::platform::ModuleSearchDirectories(
            asked,
            [](void* context, ModuleSearchPlace place, const char* folder) {
                static_cast<Doctor*>(context)->AddStep(place, folder);
            },
            this);
    }

    void AddStep(ModuleSearchPlace place, const char* folder) {
        SearchFinding step;
        step.place = place;
        step.folder = folder;
        fs::path file = (PathOf(step.folder) / PathOf(f_.fileName)).make_preferred();
        if (place == ModuleSearchPlace::LoaderCache) {
            // The cache names files by the library's name; the loader takes the first.
            const std::vector<std::string> cached = CachedPaths(
                ReadLoaderCache(ReadBytes(PathOf(step.folder))), f_.fileName, kCacheX8664Libc6);
            file = cached.empty() ? fs::path() : PathOf(cached.front());
        }
        std::error_code error;
        if (!file.empty() && file.is_relative()) {  // "." and relative folders, by full name
            const fs::path absolute = fs::absolute(file, error);
            file = error ? file : absolute.lexically_normal();
        }
        // A FIFO, a folder or a device of the library's name is never opened: reading a FIFO
        // waits for a writer without end.
        const fs::file_status status = file.empty() ? fs::file_status() : fs::status(file, error);
        if (!error && fs::exists(status)) {
            step.file = Utf8Of(file);
            step.regular = fs::is_regular_file(status);
            if (step.regular) {
                step.kind = ReadKind(file);
                step.loadable = Loadable(step.kind);
            } else {
                step.kind.text = NonRegularText(status.type());
            }
        }
        f_.search.push_back(std::move(step));
    }

    // The system's format for libraries, told by the platform's file name: PE for ".dll".
    bool WantPe() const {
        const std::string& name = f_.fileName;
        return name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0;
    }

    // A library this program can load: the system's format, 64-bit, x86-64, a library.
    bool Loadable(const FileKind& kind) const {
        return kind.library && kind.bits64 && kind.x86_64 && (WantPe() ? kind.pe : kind.elf);
    }

    // NotTried: the load is not tried, for why.
    void NotTried(const std::string& why) {
        LoadFinding& load = f_.load.emplace();
        load.outcome = LoadFinding::Outcome::NotTried;
        load.notTried = why;
    }

    pellox::platform::ModuleHandle Load() {
        const bool askedHolds = !f_.dir.empty() && !f_.search.empty() &&
                                f_.search.front().place == ModuleSearchPlace::ProgramFolder &&
                                !f_.search.front().file.empty();
        const SearchFinding* first = FirstFound();
        if (first != nullptr && !first->regular) {
            NotTried(first->file + " is " + first->kind.text +
                     ", the first of its name on the search");
            Verdict(false, first->file + " is " + first->kind.text +
                               ". The system's loader stops at the first file of the library's "
                               "name: it waits on a FIFO without end and fails on anything else "
                               "that is not a library file, so the exports hang or answer -11. "
                               "Remove it.");
            return nullptr;
        }
        if (first != nullptr && first->kind.truncated) {
            NotTried(first->file + " is cut short, and loading it could bring the program down");
            Verdict(false, first->file + " is damaged or incomplete (" + first->kind.text +
                               "). Reinstall the key maker's 64-bit token library.");
            return nullptr;
        }
        LoadFinding& load = f_.load.emplace();
        // What the load was asked for, named in the system's text of a failure.
        std::string asked = f_.fileName;
        pellox::platform::ModuleHandle module = nullptr;
        if (askedHolds) {
            // The asked folder holds the file: it is what a program there would load.
            asked = f_.search.front().file;
            module = pellox::platform::ModuleLoadFile(asked.c_str());
        } else {
            load.askedHoldsNone = !f_.dir.empty();
            module = pellox::platform::ModuleLoad(pellox::kTokenLibraryName);
        }
        if (module != nullptr) {
            load.outcome = LoadFinding::Outcome::Loaded;
            std::array<char, 4096> path{};
            if (pellox::platform::ModulePath(module, path.data(),
                                             static_cast<std::uint32_t>(path.size()))) {
                load.path = path.data();
                load.listed = MarkLoaded(path.data());
                load.signature = pellox::platform::ReadModuleSignature(path.data());
            }
            NoteTrace(module, load);
            return module;
        }
        load.outcome = LoadFinding::Outcome::Failed;
        std::array<char, 1024> text{};
        pellox::platform::ModuleLoadError(&load.systemCode, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
        // A system's message (a code with it) comes with its inserts unfilled; the loader's
        // own text (code 0) is complete, and may hold a % of a path.
        load.systemText =
            load.systemCode != 0 ? FillSystemInserts(text.data(), asked) : std::string(text.data());
        Verdict(false, LoadAdvice(load.systemCode, load.systemText));
        return nullptr;
    }

    // Why the folder of a step is one where a planted copy can lie, or "" when it is not.
    static std::string OpenPlace(const SearchFinding& step) {
        switch (step.place) {
            case ModuleSearchPlace::CurrentFolder:
                return "the current folder";
            case ModuleSearchPlace::LibraryPathCurrent:
                return "the current folder (an empty element of LD_LIBRARY_PATH)";
            case ModuleSearchPlace::PathVariable:
                return "a folder of PATH";
            default:
                break;
        }
        if (!IsSystemPlace(step.place) && pellox::platform::FolderWritable(step.folder.c_str())) {
            return "a folder you can write to";
        }
        return "";
    }

    // WarnOfPlantedCopy: the copy that loads lies where anyone may have put it (a folder the
    // user can write to, the current folder, PATH) while the system folders, where the key
    // maker installs it, hold no copy or a different one.
    void WarnOfPlantedCopy() {
        const auto loads = std::find_if(f_.search.begin(), f_.search.end(),
                                        [](const SearchFinding& step) { return step.loads; });
        if (loads == f_.search.end()) {
            return;
        }
        const std::string where = OpenPlace(*loads);
        if (where.empty()) {
            return;
        }
        const SearchFinding* system = nullptr;
        for (const SearchFinding& step : f_.search) {
            if (IsSystemPlace(step.place) && !step.file.empty() && step.regular) {
                system = &step;
                break;
            }
        }
        if (system != nullptr && SameBytes(PathOf(system->file), PathOf(loads->file))) {
            return;
        }
        PlantedCopy& planted = f_.plantedCopy.emplace();
        planted.path = loads->file;
        planted.place = where;
        if (system != nullptr) {
            planted.systemCopy = system->file;
        }
        planted.text =
            "the copy that loads, " + loads->file + ", lies in " + where + ", and " +
            (system == nullptr ? std::string("no system folder holds a copy")
                               : "the system folder's copy, " + system->file + ", differs") +
            ". The key maker installs the token library into the system folder; a copy "
            "elsewhere that wins is what a planted library looks like. Check where it came "
            "from before using a key.";
    }

    // NoteTrace: when the module loaded is the call trace module (tools/tokentrace), notes
    // the real token library it forwards to, read from its "TraceForwardsTo".
    static void NoteTrace(pellox::platform::ModuleHandle module, LoadFinding& load) {
        using FnTraceForwardsTo = std::uint32_t (*)(char* path, std::uint32_t* pLen);
        auto forwardsTo = reinterpret_cast<FnTraceForwardsTo>(
            pellox::platform::ModuleSymbol(module, "TraceForwardsTo"));
        if (forwardsTo == nullptr) {
            return;
        }
        load.trace = true;
        std::array<char, 4096> path{};
        auto len = static_cast<std::uint32_t>(path.size());
        if (forwardsTo(path.data(), &len) == 0) {
            load.traceForwardsTo = path.data();
        }
        // The trace's settings in force, as the trace's own reader reads them.
        std::array<char, 4096> trace{};
        if (pellox::platform::ModulePath(module, trace.data(),
                                         static_cast<std::uint32_t>(trace.size()))) {
            std::ostringstream lines;
            nlohmann::json settings;
            ShowTraceSettings(trace.data(), lines, &settings);
            load.traceSettingsLines = lines.str();
            load.traceSettings = settings;
        }
    }

    // MarkLoaded marks the first file found on the search that path names as the one that
    // loads; answers whether there is one.
    bool MarkLoaded(const std::string& path) {
        for (SearchFinding& step : f_.search) {
            std::error_code error;
            if (!step.file.empty() && fs::equivalent(PathOf(step.file), PathOf(path), error)) {
                step.loads = true;
                return true;
            }
        }
        return false;
    }

    // FirstFound: the first file of the library's name on the search, the one the system
    // takes; null when there is none.
    const SearchFinding* FirstFound() const {
        for (const SearchFinding& step : f_.search) {
            if (!step.file.empty()) {
                return &step;
            }
        }
        return nullptr;
    }

    std::string LoadAdvice(std::uint32_t code, const std::string& text) const {
        const SearchFinding* first = FirstFound();
        if (first == nullptr) {
            std::string advice = "no file named " + f_.fileName +
                                 " lies on the search. Install the "
                                 "key maker's 64-bit token library ";
            std::string program, system;
            for (const SearchFinding& step : f_.search) {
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
        // Numbers are matched for Windows; phrases are matched for the ELF loader, whose failures
        // come with code 0. The first match wins, so the wording for a missing library is tried
        // before the broader search for "ELF" further down.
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
        // No known cause matched. Load writes the system's text before it asks for this advice, so
        // "above" holds.
        return "the system's text above says why.";
    }

    // CheckTable: the entry, LibInitialize, the slots the exports use and the listing they
    // start with, as the exports meet them.
    void CheckTable(pellox::platform::ModuleHandle module) {
        auto entry = reinterpret_cast<pellox::FnSlotGetFunctionList>(
            pellox::platform::ModuleSymbol(module, pellox::kTokenEntryName));
        f_.entryFound = entry != nullptr;
        if (entry == nullptr) {
            return Verdict(false, std::string("the module exports no \"") +
                                      pellox::kTokenEntryName +
                                      "\": it is not the key maker's token library, or not a "
                                      "version this library works with.");
        }
        pellox::SlotFunctionList table{};
        table.u4Size = pellox::kSlotFunctionListSize;
        table.u4Reserved = 0;
        f_.entryResult = entry(&table);
        if (f_.entryResult != 0) {
            return Verdict(false,
                           "the token library refused to hand over its table of operations "
                           "(its code above).");
        }
        auto libInitialize =
            reinterpret_cast<pellox::FnLibInitialize>(table.pfn[pellox::SLOT_LIB_INITIALIZE]);
        f_.libInitializePresent = libInitialize != nullptr;
        if (libInitialize == nullptr) {
            return Verdict(false, "the token library's table has no LibInitialize.");
        }
        f_.libInitializeResult = libInitialize();
        if (f_.libInitializeResult != 0) {
            return Verdict(false,
                           "the token library failed to initialise (its code above); the "
                           "library tries again at its next call.");
        }
        std::vector<EmptySlot>& empty = f_.emptySlots.emplace();
        for (const pellox::UsedSlot& needed : pellox::kUsedSlots) {
            if (table.pfn[needed.slot] == nullptr) {
                empty.push_back(
                    {static_cast<std::uint32_t>(needed.slot), needed.operation, needed.usedBy});
            }
        }
        if (!empty.empty()) {
            return Verdict(false,
                           "the token library's table lacks operations the exports need "
                           "(above); they answer -11. Install the key maker's complete token "
                           "library.");
        }
        // The listing every key export starts with, as they make it.
        std::array<std::uint32_t, pellox::kMaxListedSlots> slots{};
        std::uint32_t count = pellox::kMaxListedSlots;
        f_.listingResult =
            reinterpret_cast<pellox::FnSlotEnumerate>(table.pfn[pellox::SLOT_SLOT_ENUMERATE])(
                pellox::kSlotEnumerateFlags, slots.data(), &count);
        if (*f_.listingResult != 0) {
            return Verdict(false,
                           "the token library fails to list its slots, so the exports answer "
                           "-11; its own code above says why.");
        }
        f_.slotCount = count;
        if (count > pellox::kMaxListedSlots) {
            return Verdict(false, "the token library reports " + std::to_string(count) +
                                      " slots, more than the " +
                                      std::to_string(pellox::kMaxListedSlots) +
                                      " identifiers it was given room for: a fault of the token "
                                      "library. Ask the key maker for a corrected version.");
        }
        // Each listed slot's TokenInfo, read as every key export reads it.
        auto tokenGetInfo =
            reinterpret_cast<pellox::FnTokenGetInfo>(table.pfn[pellox::SLOT_TOKEN_GET_INFO]);
        for (std::uint32_t i = 0; i < count; ++i) {
            pellox::TokenInfo info{};
            const std::uint32_t read = tokenGetInfo(slots[i], &info);
            if (read != 0) {
                f_.tokenInfoFailure = TokenInfoFailure{slots[i], read};
                return Verdict(false,
                               "the token library fails to describe a slot it listed, so every "
                               "key export answers -5; its own code above says why.");
            }
        }
        Verdict(true, "the token library can be used.");
    }

    // Verdict ends the findings: usable, and why or what to do.
    void Verdict(bool usable, const std::string& why) {
        f_.usable = usable;
        f_.verdict = why;
    }

    DoctorFindings f_;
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
        ->check(
            [](const std::string& text) {
                // The name is UTF-8 (as typed, on Windows too): looked at as such.
                std::error_code error;
                return fs::is_directory(PathOf(text), error) ? std::string()
                                                             : "Directory does not exist: " + text;
            },
            "DIR");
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
        const DoctorFindings& findings = doctor.Run();
        const bool usable = findings.usable;
        // --json after the command or before it (the report's flag) gives JSON.
        const CLI::Option* reportJson = app.get_option_no_throw("--json");
        if (asJson || (reportJson != nullptr && reportJson->count() > 0)) {
            std::cout << JsonText(DoctorJson(findings)) << '\n';
        } else {
            PrintDoctor(findings, std::cout);
        }
        if (!usable) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
