// GetKeyStatusInfo: the PIN state of one key and whether its certificates belong to the key
// pairs beside them.
#include "assist/key_status.h"

#include <cstddef>

#include "PelloxAssistDll.h"
#include "assist/key_certs.h"
#include "assist/slot_lookup.h"
#include "common/bytes.h"

// Fills the caller's three flags for one key: it finds the slot by serial, turns the user PIN's
// figures into two flags, then walks the slot's containers to settle the third. For each
// container, ActionFor turns the key states into a decision to go on, stop or compare key pairs,
// and ActionTests picks which pairs go to KeyPairMatchesCert. The slot lookup comes first because
// the later token calls need the library's table ready.
static_assert(sizeof(KeyStatus) == 12, "KeyStatus is three 32-bit flags");
static_assert(offsetof(KeyStatus, bPinState) == 0);
static_assert(offsetof(KeyStatus, bPinTriesLeft) == 4);
static_assert(offsetof(KeyStatus, bCertsMatch) == 8);

using namespace pellox;

namespace pellox {

ContainerAction ActionFor(const ContainerKeyStates& s) {
    const auto inconsistent = [](std::uint32_t state) { return state >= 1 && state <= 4; };
    if (s.u4State1 == 0 && s.u4State2 == 0) {
        return ContainerAction::GoOnConsistent;
    }
    // Checked before the rows with a 7, so (7, 3) stops the walk without any key pair being
    // tested.
    if (inconsistent(s.u4State1) || inconsistent(s.u4State2)) {
        return ContainerAction::StopInconsistent;
    }
    if (s.u4State1 == 7 && s.u4State2 == 0) {
        return ContainerAction::TestKeyType1;
    }
    if (s.u4State1 == 0 && s.u4State2 == 7) {
        return ContainerAction::TestKeyType2;
    }
    if (s.u4State1 == 7 && s.u4State2 == 7) {
        return ContainerAction::TestBothKeyTypes;
    }
    // (7, 5) lands here too: a 7 is tested only when the other side is 0 or 7.
    return ContainerAction::GoOnUnconfirmed;  // a 5 or a 6 on either side
}

bool ActionTests(ContainerAction action, std::uint32_t keyType) {
    switch (action) {
        case ContainerAction::TestKeyType1:
            return keyType == kKeyTypeExchange;
        case ContainerAction::TestKeyType2:
            return keyType == kKeyTypeSign;
        case ContainerAction::TestBothKeyTypes:
            return keyType == kKeyTypeExchange || keyType == kKeyTypeSign;
        case ContainerAction::GoOnConsistent:
        case ContainerAction::StopInconsistent:
        case ContainerAction::GoOnUnconfirmed:
            break;
    }
    return false;
}

}  // namespace pellox

extern "C" PELLOX_API uint32_t GetKeyStatusInfo(const char* serial, KeyStatus* pStatus) {
    if (serial == nullptr || pStatus == nullptr || serial[0] == '\0') {
        return ERR_INVALID_ARG;
    }
    std::uint32_t slot = 0;
    // A serial that matches no key still gives result 0 with slot 0, so the report then describes
    // slot 0.
    Result result = FindSlotBySerial(serial, &slot);
    if (result != OK) {
        return result;
    }
    auto pinGetInfo = TokenOp<FnPinGetInfo>(SLOT_PIN_GET_INFO);
    if (pinGetInfo == nullptr) {
        return RESULT_TOKEN_UNAVAILABLE;
    }
    std::uint32_t maximum = 0;
    std::uint32_t remaining = 0;
    std::uint32_t flag = 0;
    result = pinGetInfo(slot, kPinTypeUser, &maximum, &remaining, &flag);
    if (result != OK) {
        return result;
    }
    // *pStatus is untouched up to here; a failure further down leaves the two PIN flags filled in
    // and bCertsMatch 0.
    pStatus->bCertsMatch = 0;
    pStatus->bPinTriesLeft = remaining != 0 ? 1u : 0u;
    pStatus->bPinState = flag != 1 ? 1u : 0u;

    ContainerList containers;
    result = ListContainers(slot, &containers);
    if (result != OK) {
        return result;
    }
    if (containers.count == 0) {
        pStatus->bCertsMatch = 1;
        return OK;
    }
    for (std::uint32_t i = 0; i < containers.count; ++i) {
        const std::uint32_t container = containers.ids[i];
        // Cleared for each container, so every early return below reports 0 and the last container
        // walked decides: (0, 5) then (0, 0) ends at 1, the reverse order at 0.
        pStatus->bCertsMatch = 0;
        ContainerKeyStates states;
        result = ReadContainerKeyStates(container, &states);
        if (result != OK) {
            return result;
        }
        const ContainerAction action = ActionFor(states);
        if (action == ContainerAction::GoOnConsistent) {
            pStatus->bCertsMatch = 1;
            continue;
        }
        if (action == ContainerAction::StopInconsistent) {
            return OK;
        }
        if (action == ContainerAction::GoOnUnconfirmed) {
            continue;
        }
        // Both tests of a container run before either outcome counts.
        std::uint32_t match2 = 1;
        // Both start at 1 so that an untested key type cannot count as a mismatch: for (7, 0)
        // match2 stays 1 and match1 alone decides.
        std::uint32_t match1 = 1;
        if (ActionTests(action, kKeyTypeSign)) {
            result = KeyPairMatchesCert(container, kKeyTypeSign, &match2);
            if (result != OK) {
                return result;
            }
        }
        if (ActionTests(action, kKeyTypeExchange)) {
            result = KeyPairMatchesCert(container, kKeyTypeExchange, &match1);
            if (result != OK) {
                return result;
            }
        }
        // A mismatch is a finding, not an error: the result is 0 and the remaining containers are
        // not read.
        if (match2 == 0 || match1 == 0) {
            return OK;
        }
        pStatus->bCertsMatch = 1;
    }
    return OK;
}
