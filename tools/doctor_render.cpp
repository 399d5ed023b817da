#include "tools/doctor_render.h"

#include "tools/commands.h"
#include "tools/outside_text.h"

namespace keyassist {

namespace {

using pellox::platform::ModuleSearchPlace;

nlohmann::json TextOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
}

void PrintSearch(const DoctorFindings& f, std::ostream& out) {
    out << "Token library: " << ShowOutside(f.fileName) << ", loaded by that bare file name "
        << (f.dir.empty() ? "as keyassist itself loads it"
                          : "as a program in " + ShowOutside(f.dir) + " would")
        << '\n';
    if (!f.searchTold) {
        out << "  (the system did not tell its whole search)\n";
    }
    out << "Search, in the system's order:\n";
    int number = 0;
    for (const SearchFinding& step : f.search) {
        out << "  " << ++number << ". " << PlaceText(step.place, !f.dir.empty()) << ": "
            << ShowOutside(step.folder) << '\n';
        if (!step.file.empty()) {
            out << "       " << ShowOutside(step.file) << ": " << ShowOutside(step.kind.text)
                << '\n';
        }
    }
    out << "Files named " << ShowOutside(f.fileName) << " on the search: " << CopiesFound(f)
        << '\n';
}

void PrintLoad(const DoctorFindings& f, const LoadFinding& load, std::ostream& out) {
    if (load.askedHoldsNone) {
        out << ShowOutside(f.dir) << " holds no " << ShowOutside(f.fileName)
            << "; the rest of the search is made as keyassist makes it\n";
    }
    switch (load.outcome) {
        case LoadFinding::Outcome::NotTried:
            out << "Load: not tried: " << ShowOutside(load.notTried) << '\n';
            return;
        case LoadFinding::Outcome::Failed:
            out << "Load: failed: ";
            if (load.systemCode != 0) {
                out << "system error " << load.systemCode << ": ";
            }
            out << ShowOutside(load.systemText) << '\n';
            return;
        case LoadFinding::Outcome::Loaded:
            break;
    }
    out << "Load: loaded " << (load.path ? ShowOutside(*load.path) : "(its path is not known)")
        << '\n';
    for (std::size_t i = 0; i < f.search.size(); ++i) {
        if (f.search[i].loads) {
            out << "  This is the copy at step " << i + 1 << " of the search ("
                << PlaceText(f.search[i].place, !f.dir.empty()) << ").\n";
        }
    }
    if (load.signature.checked && load.signature.isSigned) {
        out << "  Signed by: "
            << (load.signature.subject.empty() ? std::string("(the signer's name cannot be read)")
                                               : ShowOutside(load.signature.subject))
            << " (WinVerifyTrust: " << ResultLine(load.signature.trust) << ")\n";
    } else if (load.signature.checked) {
        out << "  Not signed (no Authenticode signature)\n";
    }
    if (load.path && !load.listed) {
        out << "  (not one of the files listed above: the system found it by other "
               "means, such as the loader's cache or a module already loaded)\n";
    }
    if (load.trace) {
        out << "  This is the call trace module (tokentrace), support equipment: it forwards to "
            << (load.traceForwardsTo
                    ? ShowOutside(*load.traceForwardsTo)
                    : std::string("no token library (PELLOX_TRACE_MODULE is not set)"))
            << ". Remove it when the trace is done.\n";
        out << load.traceSettingsLines;
    }
}

void PrintTable(const DoctorFindings& f, std::ostream& out) {
    if (f.entryFound) {
        if (*f.entryFound) {
            out << "Entry \"SlotGetFunctionList\": found; its result: " << ResultLine(f.entryResult)
                << '\n';
        } else {
            out << "Entry \"SlotGetFunctionList\": missing\n";
        }
    }
    if (f.libInitializePresent) {
        out << "LibInitialize (slot 0): "
            << (*f.libInitializePresent ? ResultLine(f.libInitializeResult) : "empty") << '\n';
    }
    if (f.emptySlots) {
        for (const EmptySlot& empty : *f.emptySlots) {
            out << "Table: slot " << empty.slot << " (" << empty.operation
                << ") is empty; needed by " << empty.neededBy << '\n';
        }
        if (f.emptySlots->empty()) {
            out << "Table: every slot the exports use is filled\n";
        }
    }
    if (f.listingResult) {
        out << "Slot listing (SlotEnumerate): " << ResultLine(*f.listingResult);
        if (*f.listingResult == 0) {
            out << "; " << f.slotCount << (f.slotCount == 1 ? " slot" : " slots") << " listed";
        }
        out << '\n';
    }
    if (f.tokenInfoFailure) {
        out << "Key information (TokenGetInfo) of slot " << f.tokenInfoFailure->slot << ": "
            << ResultLine(f.tokenInfoFailure->result) << '\n';
    }
}

nlohmann::json SearchJson(const DoctorFindings& f) {
    nlohmann::json search = nlohmann::json::array();
    for (const SearchFinding& step : f.search) {
        nlohmann::json file;  // null: no file of that name there
        if (!step.file.empty()) {
            file = {{"path", step.file},
                    {"kind", step.kind.text},
                    {"loadable", step.loadable},
                    {"regular", step.regular},
                    {"loads", step.loads}};
        }
        search.push_back({{"place", PlaceText(step.place, !f.dir.empty())},
                          {"folder", step.folder},
                          {"file", file}});
    }
    return search;
}

nlohmann::json LoadJson(const LoadFinding& load) {
    switch (load.outcome) {
        case LoadFinding::Outcome::NotTried:
            return {{"loaded", false}, {"tried", false}, {"why", load.notTried}};
        case LoadFinding::Outcome::Failed:
            return {{"loaded", false},
                    {"systemCode", load.systemCode},
                    {"systemText", load.systemText}};
        case LoadFinding::Outcome::Loaded:
            break;
    }
    nlohmann::json j = {{"loaded", true}, {"path", TextOrNull(load.path)}, {"listed", load.listed}};
    if (load.trace) {
        j["traceForwardsTo"] = TextOrNull(load.traceForwardsTo);
        if (!load.traceSettings.is_null()) {
            j["traceSettings"] = load.traceSettings;
        }
    }
    j["signature"] = nullptr;  // no Authenticode signatures on this system
    if (load.signature.checked) {
        const pellox::platform::ModuleSignature& signature = load.signature;
        j["signature"] = {
            {"signed", signature.isSigned},
            {"subject",
             signature.subject.empty() ? nlohmann::json() : nlohmann::json(signature.subject)},
            {"trust", ResultJson(signature.trust)}};
    }
    return j;
}

}  // namespace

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
        case ModuleSearchPlace::LibraryPathCurrent:
            return "LD_LIBRARY_PATH, an empty element: the current folder";
        case ModuleSearchPlace::LoaderCache:
            return "the loader's cache (ldconfig)";
        case ModuleSearchPlace::DefaultFolder:
            return "the loader's own folders (RUNPATH, built-in)";
    }
    return "";
}

std::size_t CopiesFound(const DoctorFindings& findings) {
    std::size_t n = 0;
    for (const SearchFinding& step : findings.search) {
        n += step.file.empty() ? 0 : 1;
    }
    return n;
}

void PrintDoctor(const DoctorFindings& f, std::ostream& out) {
    if (!f.fileName.empty()) {
        PrintSearch(f, out);
    }
    if (f.load) {
        PrintLoad(f, *f.load, out);
    }
    if (f.plantedCopy) {
        out << "Warning: " << ShowOutside(f.plantedCopy->text) << '\n';
    }
    PrintTable(f, out);
    out << (f.usable ? "Usable: " : "Not usable: ") << ShowOutside(f.verdict) << '\n';
}

nlohmann::json DoctorJson(const DoctorFindings& f) {
    nlohmann::json j = nlohmann::json::object();
    j["schemaVersion"] = 1;
    if (!f.fileName.empty()) {
        j["fileName"] = f.fileName;
        j["dir"] = f.dir.empty() ? nlohmann::json() : nlohmann::json(f.dir);
        j["searchTold"] = f.searchTold;
        j["search"] = SearchJson(f);
    }
    if (f.load) {
        j["load"] = LoadJson(*f.load);
        j["plantedCopy"] = nullptr;
        if (f.plantedCopy) {
            j["plantedCopy"] = {{"path", f.plantedCopy->path},
                                {"place", f.plantedCopy->place},
                                {"systemCopy", TextOrNull(f.plantedCopy->systemCopy)},
                                {"text", f.plantedCopy->text}};
        }
    }
    if (f.entryFound) {
        j["entry"] = {{"found", *f.entryFound}};
        if (*f.entryFound) {
            j["entry"]["result"] = ResultJson(f.entryResult);
        }
    }
    if (f.libInitializePresent) {
        j["libInitialize"] = {{"present", *f.libInitializePresent}};
        if (*f.libInitializePresent) {
            j["libInitialize"]["result"] = ResultJson(f.libInitializeResult);
        }
    }
    if (f.emptySlots) {
        nlohmann::json empty = nlohmann::json::array();
        for (const EmptySlot& slot : *f.emptySlots) {
            empty.push_back(
                {{"slot", slot.slot}, {"operation", slot.operation}, {"neededBy", slot.neededBy}});
        }
        j["emptySlots"] = empty;
    }
    if (f.listingResult) {
        j["slotListing"] = {{"result", ResultJson(*f.listingResult)}};
        if (*f.listingResult == 0) {
            j["slotListing"]["slots"] = f.slotCount;
        }
        if (f.tokenInfoFailure) {
            j["slotListing"]["tokenInfoFailure"] = {
                {"slot", f.tokenInfoFailure->slot},
                {"result", ResultJson(f.tokenInfoFailure->result)}};
        }
    }
    j["usable"] = f.usable;
    j["verdict"] = f.verdict;
    return j;
}

}  // namespace keyassist
