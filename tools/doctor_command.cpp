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
#include "tools/module_kind.h"
#include "tools/outside_text.h"
#include "tools/system_text.h"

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

// The largest part of a file read to classify it: far more than any token library's headers
// need, and a bound on what a huge file of the library's name can cost.
constexpr std::uint64_t kMaxClassifyBytes = 64u << 20;

// ReadKind reads the file (at most kMaxClassifyBytes of it) and tells what it is.
FileKind ReadKind(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        FileKind kind;
        kind.text = "cannot be read";
        return kind;
    }
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(error ? kMaxClassifyBytes : std::min(size, kMaxClassifyBytes)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return ClassifyModule(bytes, error ? bytes.size() : size);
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
        // What the load was asked for, named in the system's text of a failure.
        std::string asked = fileName_;
        if (askedHolds) {
            // The asked folder holds the file: it is what a program there would load.
            asked = steps_.front().file;
            module = pellox::platform::ModuleLoadFile(asked.c_str());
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
            NoteTrace(module);
            return module;
        }
        std::uint32_t code = 0;
        std::array<char, 1024> text{};
        pellox::platform::ModuleLoadError(&code, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
        // A system's message (a code with it) comes with its inserts unfilled; the loader's
        // own text (code 0) is complete, and may hold a % of a path.
        const std::string systemText =
            code != 0 ? FillSystemInserts(text.data(), asked) : std::string(text.data());
        out_ << "Load: failed: ";
        if (code != 0) {
            out_ << "system error " << code << ": ";
        }
        out_ << ShowOutside(systemText) << '\n';
        json_["load"] = {{"loaded", false}, {"systemCode", code}, {"systemText", systemText}};
        Verdict(false, LoadAdvice(code, systemText));
        return nullptr;
    }

    // NoteTrace: when the module loaded is the call trace module (tools/tokentrace), says so
    // and names the real token library it forwards to, read from its "TraceForwardsTo".
    void NoteTrace(pellox::platform::ModuleHandle module) {
        using FnTraceForwardsTo = std::uint32_t (*)(char* path, std::uint32_t* pLen);
        auto forwardsTo = reinterpret_cast<FnTraceForwardsTo>(
            pellox::platform::ModuleSymbol(module, "TraceForwardsTo"));
        if (forwardsTo == nullptr) {
            return;
        }
        std::array<char, 4096> path{};
        auto len = static_cast<std::uint32_t>(path.size());
        const bool named = forwardsTo(path.data(), &len) == 0;
        out_ << "  This is the call trace module (tokentrace), support equipment: it forwards to "
             << (named ? ShowOutside(path.data())
                       : std::string("no token library (PELLOX_TRACE_MODULE is not set)"))
             << ". Remove it when the trace is done.\n";
        json_["load"]["traceForwardsTo"] = named ? nlohmann::json(path.data()) : nlohmann::json();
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
        for (const pellox::UsedSlot& needed : pellox::kUsedSlots) {
            if (table.pfn[needed.slot] == nullptr) {
                out_ << "Table: slot " << needed.slot << " (" << needed.operation
                     << ") is empty; needed by " << needed.usedBy << '\n';
                empty.push_back({{"slot", needed.slot},
                                 {"operation", needed.operation},
                                 {"neededBy", needed.usedBy}});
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
        const bool usable = doctor.Run();
        // --json after the command or before it (the report's flag) gives JSON.
        const CLI::Option* reportJson = app.get_option_no_throw("--json");
        if (asJson || (reportJson != nullptr && reportJson->count() > 0)) {
            std::cout << JsonText(Versioned(doctor.Json())) << '\n';
        } else {
            std::cout << doctor.Text().str();
        }
        if (!usable) {
            throw CLI::RuntimeError(kExitResult);
        }
    });
}

}  // namespace keyassist
