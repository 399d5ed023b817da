// One-time initialisation: the system's own primitive (pthread_once, InitOnceExecuteOnce), so
// a module that lives under someone else's threads sets itself up exactly once, whichever
// thread comes first, and every other thread waits until it is done.
#pragma once

namespace pellox::platform {

// OnceFlag: zero-initialised storage for the system's once control (a static of namespace
// scope or a member of one: constant-initialised, so no constructor runs first).
struct OnceFlag {
    alignas(void*) unsigned char storage[sizeof(void*)] = {};
};

// RunOnce runs init the first time it is called with flag; later calls, and calls of other
// threads meanwhile, return once init has returned. init must not call RunOnce with the same
// flag.
void RunOnce(OnceFlag* flag, void (*init)());

}  // namespace pellox::platform
