// A stand-in for hid.dll: HidD_GetHidGuid, recorded.
#include <windows.h>

#include "tests/windows_standins/standin.h"

extern "C" void WINAPI HidD_GetHidGuid(LPGUID guid) {
    standin::Call("HidD_GetHidGuid");
    // The call is recorded before this check, so a refused call appears in both the calls and the
    // faults.
    if (guid == nullptr) {
        standin::Fault("HidD_GetHidGuid: no out pointer");
        return;
    }
    *guid = standin::kHidGuid;
}
