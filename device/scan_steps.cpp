// The scan's steps in words, for keyassist devices. A file of its own, so the shipped library,
// which never names a step, does not carry the texts.
#include "device/device_scan.h"

namespace pellox {

const char* ScanStepName(ScanStep step) {
    switch (step) {
        case ScanStep::Passed:
            return "passed";
        case ScanStep::DetailSize:
            return "no interface detail size";
        case ScanStep::Allocation:
            return "out of memory for the interface detail";
        case ScanStep::Detail:
            return "interface detail unreadable";
        case ScanStep::NoMarker:
            return "no vid_ and later pid_ in the device path";
        case ScanStep::InterfaceRule:
            return "interface rule: only mi_00 of a product in FD00-FDFF counts";
        case ScanStep::DeviceNode:
            return "no device node";
        case ScanStep::NoParent:
            return "no parent device node";
        case ScanStep::NoDriverKey:
            return "parent device node has no driver key";
    }
    return "unknown step";
}

}  // namespace pellox
