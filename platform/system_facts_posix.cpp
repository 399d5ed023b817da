#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system_facts.h"

namespace pellox::platform {

namespace {

// The locale the C library would take from the environment, in its order of precedence.
std::string Locale() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

}  // namespace

SystemFacts ReadSystemFacts() {
    SystemFacts facts;
    struct utsname name {};
    if (uname(&name) == 0) {
        facts.osName = name.sysname;
        facts.osVersion = name.release;
        facts.osBuild = name.version;
        facts.architecture = name.machine;
    }
    facts.elevated = geteuid() == 0 ? 1 : 0;
    facts.locale = Locale();
    return facts;
}

std::string FileVersionResource(const char*) {
    return {};
}

std::string FileSigner(const char*) {
    return {};
}

}  // namespace pellox::platform
