// The public header's version macros are the CMake project's version: checked here, once, at
// build time, so the header cannot drift from the version resources and the package.
#include "PelloxAssistDll.h"

static_assert(PELLOX_ASSIST_VERSION_MAJOR == PELLOX_PROJECT_VERSION_MAJOR,
              "PELLOX_ASSIST_VERSION_MAJOR in PelloxAssistDll.h differs from project(VERSION)");
static_assert(PELLOX_ASSIST_VERSION_MINOR == PELLOX_PROJECT_VERSION_MINOR,
              "PELLOX_ASSIST_VERSION_MINOR in PelloxAssistDll.h differs from project(VERSION)");
static_assert(PELLOX_ASSIST_VERSION_PATCH == PELLOX_PROJECT_VERSION_PATCH,
              "PELLOX_ASSIST_VERSION_PATCH in PelloxAssistDll.h differs from project(VERSION)");
