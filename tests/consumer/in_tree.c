/* A consumer inside the build tree: the library's target gives it the public header and none of
   the internal ones. Compiled with every build; an internal header in reach stops the build. */
#include "PelloxAssistDll.h"

#if !defined(__has_include)
#error "the compiler cannot tell which headers are reachable"
#elif __has_include("slot_lookup.h") || __has_include("key_certs.h")
#error "an internal header is reachable through the PelloxAssistDll target"
#elif __has_include("assist/slot_lookup.h") || __has_include("token/loader.h")
#error "an internal header is reachable through the PelloxAssistDll target"
#elif __has_include("common/result.h")
#error "an internal header is reachable through the PelloxAssistDll target"
#endif

uint32_t ConsumerSizeQuery(void) {
    uint32_t size = 0;
    return GetCSPName(&size, 0) == 0 ? size : 0;
}
