// Export glue of the simulator's modules: the C exports, and only they, leave the module.
#pragma once

#if defined(_WIN32)
#define VXSIM_EXPORT extern "C" __declspec(dllexport)
#define VXSIM_CONTROL __declspec(dllexport)
#else
#define VXSIM_EXPORT extern "C" __attribute__((visibility("default")))
#define VXSIM_CONTROL __attribute__((visibility("default")))
#endif
