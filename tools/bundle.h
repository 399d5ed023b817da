// keyassist bundle: one JSON document for a support ticket (bundle_command.cpp), with the
// machine's environment (bundle_environment.cpp) and serials redacted on request
// (bundle_redact.h).
#pragma once

#include <nlohmann/json.hpp>

namespace keyassist {

// EnvironmentJson: the bundle's "environment" member. Called after the report, so the token
// library that loads has loaded.
nlohmann::json EnvironmentJson();

}  // namespace keyassist
