// The exports that use the token library, against a token library whose every answer comes
// from the input (fuzz/token_script/): the driver checks each call against the header. The
// library's static target is linked in; its loader loads the scripted module by its name.
#include <cstddef>
#include <cstdint>

#include "PelloxAssistDll.h"
#include "common/alloc.h"
#include "fuzz/token_script/driver.h"
#include "token/loader.h"

namespace {

// The library starts over: its next export loads the token library again.
void Restart(vxfuzz::Exports*) {
    pellox::bTokenLibraryReady = 0;
}

}  // namespace

// The loader's pause after a start is for a real key; the scripted library needs none, and
// half the inputs start it again.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pellox::SetTokenSettleMillisecondsForFuzzing(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vxfuzz::Exports exports{&GetKeySN, &InitializeUSBKey, &GetKeyCertSN, &GetKeyStatusInfo,
                                   &ChangePIN};
    vxfuzz::RunInput(&exports, &Restart, &pellox::AllocFailAfter, data, size);
    return 0;
}
