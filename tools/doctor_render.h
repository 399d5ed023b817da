// What keyassist doctor found, and its text and JSON. The doctor's walk over the loader's
// steps gathers the records; these functions only render them, so any file name, system text
// or answer of a token library can be rendered and checked without one. Each step of the walk
// is a member of its own, left empty where the walk stopped before it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/module_probe.h"
#include "platform/module_signer.h"
#include "tools/module_kind.h"

namespace keyassist {

// One folder of the system's search, and the file of the library's name there, if any.
struct SearchFinding {
    pellox::platform::ModuleSearchPlace place = pellox::platform::ModuleSearchPlace::ProgramFolder;
    std::string folder;
    std::string file;  // the full name of the library there, "" when none is there
    FileKind kind;
    bool regular = true;    // false: a FIFO, a folder, a device of that name; never opened
    bool loadable = false;  // the system's format, 64-bit, x86-64, a library
    bool loads = false;     // the copy the system loads
};

struct LoadFinding {
    enum class Outcome { NotTried, Loaded, Failed };
    Outcome outcome = Outcome::NotTried;
    std::string notTried;         // NotTried: why, after "Load: not tried: "
    bool askedHoldsNone = false;  // --dir was given and holds no file of the library's name
    // Loaded:
    std::optional<std::string> path;  // none: the system does not tell
    bool listed = false;              // one of the files found on the search
    bool trace = false;               // the call trace module, forwarding to traceForwardsTo
    std::optional<std::string> traceForwardsTo;
    // The trace's settings, as the trace's own report gives them: its lines (shown as they
    // are, their outside text already escaped) and its JSON object (null when not read).
    std::string traceSettingsLines;
    nlohmann::json traceSettings;
    pellox::platform::ModuleSignature signature;  // of the file loaded (Windows)
    // Failed: the system's code and text (inserts filled).
    std::uint32_t systemCode = 0;
    std::string systemText;
};

// The copy that loads lies where anyone may have put it while the system folders hold no
// copy or a different one.
struct PlantedCopy {
    std::string path;
    std::string place;  // "the current folder", "a folder of PATH", ...
    std::optional<std::string> systemCopy;
    std::string text;  // the warning, in words
};

struct EmptySlot {
    std::uint32_t slot = 0;
    std::string operation;
    std::string neededBy;
};

struct TokenInfoFailure {
    std::uint32_t slot = 0;
    std::uint32_t result = 0;
};

struct DoctorFindings {
    std::string fileName;  // the token library's file name on this system
    std::string dir;       // --dir, "" when not given
    bool searchTold = true;
    std::vector<SearchFinding> search;
    std::optional<LoadFinding> load;         // none: the file name could not be formed
    std::optional<PlantedCopy> plantedCopy;  // only after a load
    std::optional<bool> entryFound;          // "SlotGetFunctionList"
    std::uint32_t entryResult = 0;           // when found
    std::optional<bool> libInitializePresent;
    std::uint32_t libInitializeResult = 0;  // when present
    std::optional<std::vector<EmptySlot>> emptySlots;
    std::optional<std::uint32_t> listingResult;  // SlotEnumerate
    std::uint32_t slotCount = 0;                 // when the listing succeeded
    std::optional<TokenInfoFailure> tokenInfoFailure;
    bool usable = false;
    std::string verdict;  // why usable or not, and what to do
};

// PlaceText: where a folder of the search comes from, in words; asked: --dir was given.
std::string PlaceText(pellox::platform::ModuleSearchPlace place, bool asked);

// CopiesFound: how many files of the library's name the search holds.
std::size_t CopiesFound(const DoctorFindings& findings);

// PrintDoctor: the findings as text, each outside text through ShowOutside.
void PrintDoctor(const DoctorFindings& findings, std::ostream& out);

// DoctorJson: the findings as a JSON object, to be written with JsonText.
nlohmann::json DoctorJson(const DoctorFindings& findings);

}  // namespace keyassist
