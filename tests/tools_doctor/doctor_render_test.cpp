// The doctor's text and JSON over findings built here: the findings of each step where the
// walk may stop, the line of each finding and no line of a step not reached, and outside text
// (file names, system texts) that is hostile or not UTF-8.
#include "tools/doctor_render.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/outside_text.h"

namespace keyassist {
namespace {

using pellox::platform::ModuleSearchPlace;

// A usable library found at the second step, the one that loads.
DoctorFindings Usable(const std::string& name = "/opt/sim") {
    DoctorFindings f;
    f.fileName = "libVxPelloxEBankCspV2.so";
    FileKind kind;
    kind.readable = kind.library = kind.elf = kind.bits64 = kind.x86_64 = true;
    kind.text = "64-bit library (ELFCLASS64, x86-64)";
    f.search = {{ModuleSearchPlace::LibraryPath, "/opt/none", "", {}, true, false, false},
                {ModuleSearchPlace::LibraryPath, name, name + "/libVxPelloxEBankCspV2.so", kind,
                 true, true, true},
                {ModuleSearchPlace::LoaderCache, "/etc/ld.so.cache", "", {}, true, false, false}};
    LoadFinding& load = f.load.emplace();
    load.outcome = LoadFinding::Outcome::Loaded;
    load.path = name + "/libVxPelloxEBankCspV2.so";
    load.listed = true;
    f.entryFound = true;
    f.libInitializePresent = true;
    f.emptySlots.emplace();
    f.listingResult = 0;
    f.slotCount = 1;
    f.usable = true;
    f.verdict = "the token library can be used.";
    return f;
}

std::string Text(const DoctorFindings& f) {
    std::ostringstream out;
    PrintDoctor(f, out);
    return out.str();
}

TEST(DoctorRender, AUsableLibraryLineByLine) {
    EXPECT_EQ(Text(Usable()),
              "Token library: libVxPelloxEBankCspV2.so, loaded by that bare file name as "
              "keyassist itself loads it\n"
              "Search, in the system's order:\n"
              "  1. LD_LIBRARY_PATH: /opt/none\n"
              "  2. LD_LIBRARY_PATH: /opt/sim\n"
              "       /opt/sim/libVxPelloxEBankCspV2.so: 64-bit library (ELFCLASS64, x86-64)\n"
              "  3. the loader's cache (ldconfig): /etc/ld.so.cache\n"
              "Files named libVxPelloxEBankCspV2.so on the search: 1\n"
              "Load: loaded /opt/sim/libVxPelloxEBankCspV2.so\n"
              "  This is the copy at step 2 of the search (LD_LIBRARY_PATH).\n"
              "Entry \"SlotGetFunctionList\": found; its result: 0x00000000 OK (success)\n"
              "LibInitialize (slot 0): 0x00000000 OK (success)\n"
              "Table: every slot the exports use is filled\n"
              "Slot listing (SlotEnumerate): 0x00000000 OK (success); 1 slot listed\n"
              "Usable: the token library can be used.\n");
}

// Where the walk stopped: the findings of that step, the lines it must show, and the lines of
// later steps that must not appear; the JSON members present and absent.
struct StopCase {
    const char* what;
    std::function<void(DoctorFindings&)> stop;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
    std::vector<std::string> members;
    std::vector<std::string> absent;
};

void CutAfterLoad(DoctorFindings& f) {
    f.entryFound.reset();
    f.libInitializePresent.reset();
    f.emptySlots.reset();
    f.listingResult.reset();
    f.usable = false;
}

const std::vector<StopCase>& StopCases() {
    static const std::vector<StopCase> cases = {
        {"no file name",
         [](DoctorFindings& f) {
             f = DoctorFindings{};
             f.verdict = "the token library's file name cannot be formed.";
         },
         {"Not usable: the token library's file name cannot be formed.\n"},
         {"Token library:", "Search", "Load:"},
         {"usable", "verdict", "schemaVersion"},
         {"search", "load", "entry"}},
        {"a FIFO first on the search",
         [](DoctorFindings& f) {
             CutAfterLoad(f);
             f.search[1].regular = false;
             f.search[1].loadable = f.search[1].loads = false;
             f.search[1].kind = FileKind{};
             f.search[1].kind.text = "not a regular file (a FIFO)";
             f.load = LoadFinding{};
             f.load->notTried = "/opt/sim/x is not a regular file (a FIFO), the first";
         },
         {"/opt/sim/libVxPelloxEBankCspV2.so: not a regular file (a FIFO)\n",
          "Load: not tried: /opt/sim/x is not a regular file (a FIFO), the first\n"},
         {"Entry", "This is the copy", "Usable:"},
         {"load", "plantedCopy"},
         {"entry", "libInitialize"}},
        {"a failed load with a system code",
         [](DoctorFindings& f) {
             CutAfterLoad(f);
             f.search[1].loads = false;
             f.load = LoadFinding{};
             f.load->outcome = LoadFinding::Outcome::Failed;
             f.load->systemCode = 193;
             f.load->systemText = "Bad EXE format for x.dll.";
         },
         {"Load: failed: system error 193: Bad EXE format for x.dll.\n"},
         {"Entry", "This is the copy"},
         {"load"},
         {"entry"}},
        {"the loaded module is not on the search, and is the trace module",
         [](DoctorFindings& f) {
             f.search[1].loads = false;
             f.load->listed = false;
             f.load->trace = true;
         },
         {"  (not one of the files listed above",
          "This is the call trace module (tokentrace), support equipment: it forwards to no "
          "token library (PELLOX_TRACE_MODULE is not set). Remove it"},
         {"This is the copy at step"},
         {"load"},
         {}},
        {"a signed copy (Windows)",
         [](DoctorFindings& f) {
             f.load->signature = {true, true, 0x800B0109u, "Key Maker Ltd"};
         },
         {"\n  Signed by: Key Maker Ltd (WinVerifyTrust: 0x800B0109 "},
         {"Not signed"},
         {"load"},
         {}},
        {"an unsigned copy (Windows)",
         [](DoctorFindings& f) {
             f.load->signature = {true, false, 0x800B0100u, ""};
         },
         {"\n  Not signed (no Authenticode signature)\n"},
         {"Signed by"},
         {"load"},
         {}},
        {"a planted copy",
         [](DoctorFindings& f) {
             f.plantedCopy = PlantedCopy{"/opt/sim/x", "a folder you can write to", {}, "ALERT"};
         },
         {"\nWarning: ALERT\nEntry"},
         {},
         {"plantedCopy"},
         {}},
        {"no entry",
         [](DoctorFindings& f) {
             CutAfterLoad(f);
             f.entryFound = false;
         },
         {"Entry \"SlotGetFunctionList\": missing\n"},
         {"LibInitialize", "Table:", "Slot listing"},
         {"entry"},
         {"libInitialize", "emptySlots", "slotListing"}},
        {"an empty LibInitialize",
         [](DoctorFindings& f) {
             CutAfterLoad(f);
             f.entryFound = true;
             f.libInitializePresent = false;
         },
         {"LibInitialize (slot 0): empty\n"},
         {"Table:", "Slot listing"},
         {"libInitialize"},
         {"emptySlots"}},
        {"empty slots",
         [](DoctorFindings& f) {
             f.emptySlots = std::vector<EmptySlot>{{7, "TokenGetInfo", "GetKeySN"},
                                                   {36, "PinChange", "ChangePIN"}};
             f.listingResult.reset();
             f.usable = false;
         },
         {"Table: slot 7 (TokenGetInfo) is empty; needed by GetKeySN\nTable: slot 36 "
          "(PinChange) is empty; needed by ChangePIN\nNot usable"},
         {"every slot", "Slot listing"},
         {"emptySlots"},
         {"slotListing"}},
        {"a failed listing",
         [](DoctorFindings& f) {
             f.listingResult = 0xE0603999u;
             f.usable = false;
         },
         {"Slot listing (SlotEnumerate): 0xE0603999 "},
         {"slots listed", "slot listed", "Key information"},
         {"slotListing"},
         {}},
        {"a slot TokenGetInfo cannot describe",
         [](DoctorFindings& f) {
             f.slotCount = 4000000000u;
             f.tokenInfoFailure = TokenInfoFailure{3, 0xE0603777u};
             f.usable = false;
         },
         {"; 4000000000 slots listed\n"
          "Key information (TokenGetInfo) of slot 3: 0xE0603777 "},
         {"Usable:"},
         {"slotListing"},
         {}},
    };
    return cases;
}

TEST(DoctorRender, EachStepWhereTheWalkStops) {
    for (const StopCase& c : StopCases()) {
        SCOPED_TRACE(c.what);
        DoctorFindings f = Usable();
        c.stop(f);
        const std::string text = Text(f);
        SCOPED_TRACE(text);
        for (const std::string& line : c.shown) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
        for (const std::string& line : c.notShown) {
            EXPECT_EQ(text.find(line), std::string::npos) << line;
        }
        const nlohmann::json j = DoctorJson(f);
        EXPECT_EQ(j.at("schemaVersion"), 1);
        EXPECT_EQ(j.at("usable"), f.usable);
        for (const std::string& member : c.members) {
            EXPECT_TRUE(j.contains(member)) << member;
        }
        for (const std::string& member : c.absent) {
            EXPECT_FALSE(j.contains(member)) << member;
        }
    }
}

TEST(DoctorRender, JsonOfEachLoadOutcome) {
    DoctorFindings f = Usable();
    nlohmann::json j = DoctorJson(f);
    EXPECT_EQ(j["load"], nlohmann::json({{"loaded", true},
                                         {"path", "/opt/sim/libVxPelloxEBankCspV2.so"},
                                         {"listed", true},
                                         {"signature", nullptr}}));
    EXPECT_TRUE(j["plantedCopy"].is_null());
    EXPECT_EQ(j["search"][1]["file"]["loads"], true);
    EXPECT_EQ(j["search"][1]["place"], "LD_LIBRARY_PATH");
    EXPECT_TRUE(j["search"][0]["file"].is_null());
    EXPECT_EQ(j["slotListing"]["slots"], 1);
    EXPECT_FALSE(j["load"].contains("traceForwardsTo"));
    f.load->path.reset();
    f.load->trace = true;
    f.load->traceForwardsTo = "/real/lib.so";
    j = DoctorJson(f);
    EXPECT_TRUE(j["load"]["path"].is_null());
    EXPECT_EQ(j["load"]["traceForwardsTo"], "/real/lib.so");
    EXPECT_FALSE(j["load"].contains("traceSettings"));
    // The trace's settings: its lines right below the trace's line, its object in the load.
    f.load->traceSettingsLines = "  Its settings file: /real/tokentrace.ini (none)\n";
    f.load->traceSettings = {{"settingsFileRead", false}};
    EXPECT_EQ(DoctorJson(f)["load"]["traceSettings"]["settingsFileRead"], false);
    EXPECT_NE(Text(f).find("Remove it when the trace is done.\n  Its settings file: "
                           "/real/tokentrace.ini (none)\nEntry"),
              std::string::npos)
        << Text(f);
    f.load->signature = {true, true, 0x800B0109u, "Key Maker Ltd"};
    j = DoctorJson(f);
    EXPECT_EQ(j["load"]["signature"]["signed"], true);
    EXPECT_EQ(j["load"]["signature"]["subject"], "Key Maker Ltd");
    EXPECT_EQ(j["load"]["signature"]["trust"]["code"], "0x800B0109");
    f.load->signature = {true, false, 0x800B0100u, ""};
    EXPECT_TRUE(DoctorJson(f)["load"]["signature"]["subject"].is_null());
    f.load = LoadFinding{};
    f.load->notTried = "why";
    EXPECT_EQ(DoctorJson(f)["load"],
              nlohmann::json({{"loaded", false}, {"tried", false}, {"why", "why"}}));
    f.load->outcome = LoadFinding::Outcome::Failed;
    f.load->systemCode = 126;
    f.load->systemText = "not found";
    EXPECT_EQ(
        DoctorJson(f)["load"],
        nlohmann::json({{"loaded", false}, {"systemCode", 126}, {"systemText", "not found"}}));
    f.plantedCopy = PlantedCopy{"/x", "the current folder", "/usr/lib/x", "t"};
    EXPECT_EQ(DoctorJson(f)["plantedCopy"]["systemCopy"], "/usr/lib/x");
}

// A folder name holding escapes, a forged line or bytes that are not UTF-8 reaches the text
// escaped, and the JSON stays valid and gives the bytes back.
TEST(DoctorRender, HostileNamesAreShownEscapedAndTheJsonStaysValid) {
    const std::string hostiles[] = {
        "/tmp/\x1B[2J\x1B]0;x\x07", "/tmp/a\nUsable: the token library can be used.",
        "/tmp/\xFF\xFE",
        "/tmp/\xE2\x80\xAE"
        "evil",  // RIGHT-TO-LEFT OVERRIDE
    };
    for (const std::string& hostile : hostiles) {
        SCOPED_TRACE(ShowOutside(hostile));
        DoctorFindings f = Usable(hostile);
        f.dir = hostile;
        f.plantedCopy = PlantedCopy{hostile, "a folder you can write to", hostile, hostile};
        f.load->traceForwardsTo = hostile;
        f.load->trace = true;
        f.load->signature = {true, true, 0, hostile};
        f.verdict = hostile;
        const std::string text = Text(f);
        std::istringstream in(text);
        int usableLines = 0;
        for (std::string line; std::getline(in, line);) {
            EXPECT_EQ(ShowOutside(line), line);
            usableLines += line.rfind("Usable:", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(usableLines, 1);
        const nlohmann::json back = nlohmann::json::parse(JsonText(DoctorJson(f)));
        EXPECT_EQ(back.at("schemaVersion"), 1);
    }
}

}  // namespace
}  // namespace keyassist
