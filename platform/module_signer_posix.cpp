#include "platform/module_signer.h"

namespace pellox::platform {

ModuleSignature ReadModuleSignature(const char* /*path*/) {
    return {};
}

}  // namespace pellox::platform
