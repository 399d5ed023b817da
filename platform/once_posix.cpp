#include <pthread.h>

#include <new>

#include "platform/once.h"

namespace pellox::platform {

// The storage holds a pthread_once_t whose initial value is all zero bytes.
static_assert(sizeof(pthread_once_t) <= sizeof(OnceFlag::storage));
static_assert(alignof(pthread_once_t) <= alignof(OnceFlag));
static_assert(PTHREAD_ONCE_INIT == 0);

void RunOnce(OnceFlag* flag, void (*init)()) {
    pthread_once(reinterpret_cast<pthread_once_t*>(flag->storage), init);
}

}  // namespace pellox::platform
