// The container rule of GetKeyStatusInfo: what one container's key states call for, in the
// walk over a key's containers.
#pragma once

#include <cstdint>

#include "assist/key_certs.h"

namespace pellox {

// Each outcome says what the walk does next: go on with the next container, stop (the report
// ends with result 0 and bCertsMatch 0), or test key pairs first. A container's tests all run
// before any outcome counts; when every one matched the walk goes on with bCertsMatch 1,
// otherwise it stops.
enum class ContainerAction {
    GoOnConsistent,    // (0, 0): bCertsMatch 1, go on
    StopInconsistent,  // a state 1 to 4 on either side: stop
    GoOnUnconfirmed,   // any other pair without a 7 to test (a 5 or a 6): bCertsMatch 0, go on
    TestKeyType1,      // (7, 0)
    TestKeyType2,      // (0, 7)
    TestBothKeyTypes,  // (7, 7): key type 2, then key type 1
};

// ActionFor: the outcome for a container's key states (each 0 to 7), the rule's rows taken in
// order: (0, 0); a 1 to 4 on either side; (7, 0); (0, 7); (7, 7); anything else.
ContainerAction ActionFor(const ContainerKeyStates& states);

// ActionTests: whether the action tests the key pair of keyType (kKeyTypeSign or
// kKeyTypeExchange).
bool ActionTests(ContainerAction action, std::uint32_t keyType);

}  // namespace pellox
