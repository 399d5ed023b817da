#include <windows.h>

#include "platform/once.h"

namespace pellox::platform {

// The storage holds an INIT_ONCE, whose static initial value (INIT_ONCE_STATIC_INIT) is a
// null pointer.
static_assert(sizeof(INIT_ONCE) <= sizeof(OnceFlag::storage));
static_assert(alignof(INIT_ONCE) <= alignof(OnceFlag));

namespace {
struct Init {
    void (*run)();
};

BOOL CALLBACK RunInit(PINIT_ONCE, PVOID parameter, PVOID*) {
    static_cast<Init*>(parameter)->run();
    return TRUE;
}
}  // namespace

void RunOnce(OnceFlag* flag, void (*init)()) {
    Init call{init};
    InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(flag->storage), RunInit, &call, nullptr);
}

}  // namespace pellox::platform
