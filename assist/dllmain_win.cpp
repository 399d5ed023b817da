// The DLL's entry routine: loading and unloading the library does nothing beyond the C
// runtime's own start-up; the token library is loaded by the first export that needs it.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
