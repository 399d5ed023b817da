// What keyassist doctor shows of the call trace module's settings: the settings in force
// (tokentrace.ini beside the module, then the environment, read by the trace's own reader),
// where each came from, and where the log goes.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace keyassist {

// ShowTraceSettings writes the settings of the trace module at modulePath to out (indented
// lines of the load step) and into json (an object).
void ShowTraceSettings(const std::string& modulePath, std::ostream& out, nlohmann::json* json);

}  // namespace keyassist
