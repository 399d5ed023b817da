// Export glue of the trace module: its C exports, and only they, leave the module.
#pragma once

#if defined(_WIN32)
#define TOKENTRACE_EXPORT extern "C" __declspec(dllexport)
#else
#define TOKENTRACE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
