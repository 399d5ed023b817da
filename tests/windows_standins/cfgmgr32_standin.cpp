// A stand-in for cfgmgr32.dll: the configuration manager calls of the key scan over the
// scripted tree's device nodes. It checks that each node is one the tree has, that the
// flags are 0, that the property asked is CM_DRP_DRIVER and that the length protocol is
// kept; a wrong call is recorded and fails as cfgmgr32 fails it.
#define _CFGMGR32_
#include <windows.h>
// windows.h first: cfgmgr32.h builds on its types.
#include <cfgmgr32.h>

#include "tests/windows_standins/standin.h"

extern "C" {

CONFIGRET WINAPI CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags) {
    standin::Call("CM_Get_Parent %lu", static_cast<unsigned long>(node));
    if (parent == nullptr || flags != 0) {
        standin::Fault("CM_Get_Parent: %s", parent == nullptr ? "no out pointer" : "flags not 0");
        return parent == nullptr ? CR_INVALID_POINTER : CR_INVALID_FLAG;
    }
    const standin::Node* n = standin::FindNode(node);
    if (n == nullptr) {
        standin::Fault("CM_Get_Parent: node %lu is not in the tree",
                       static_cast<unsigned long>(node));
        return CR_INVALID_DEVNODE;
    }
    if (n->parent == 0) {
        return CR_NO_SUCH_DEVNODE;
    }
    *parent = n->parent;
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Get_DevNode_Registry_PropertyA(DEVINST node, ULONG property, PULONG type,
                                                   PVOID buffer, PULONG length, ULONG flags) {
    standin::Call("CM_Get_DevNode_Registry_PropertyA %lu length=%lu",
                  static_cast<unsigned long>(node),
                  length != nullptr ? static_cast<unsigned long>(*length) : 0ul);
    if (property != CM_DRP_DRIVER || flags != 0 || length == nullptr) {
        standin::Fault("CM_Get_DevNode_Registry_PropertyA: property %lu flags %lu%s",
                       static_cast<unsigned long>(property), static_cast<unsigned long>(flags),
                       length == nullptr ? ", no length" : "");
        return length == nullptr ? CR_INVALID_POINTER
                                 : (flags != 0 ? CR_INVALID_FLAG : CR_INVALID_PROPERTY);
    }
    const standin::Node* n = standin::FindNode(node);
    if (n == nullptr) {
        standin::Fault("CM_Get_DevNode_Registry_PropertyA: node %lu is not in the tree",
                       static_cast<unsigned long>(node));
        return CR_INVALID_DEVNODE;
    }
    if (n->driverKey == nullptr) {
        return CR_NO_SUCH_VALUE;
    }
    const ULONG needed = static_cast<ULONG>(std::strlen(n->driverKey) + 1);
    if (buffer == nullptr || *length < needed) {
        *length = needed;
        return CR_BUFFER_SMALL;
    }
    std::memcpy(buffer, n->driverKey, needed);
    *length = needed;
    if (type != nullptr) {
        *type = REG_SZ;
    }
    return CR_SUCCESS;
}

}  // extern "C"
