// New-PIN rules: the weakness tests and the policy that a new PIN must meet before it is sent
// to a key. Pure functions over zero-terminated 8-bit text; no platform code, no allocation.
#pragma once

namespace pellox {

// Window tests: each looks at the first six characters of w (a pointer into a PIN) and
// answers false when fewer than six characters remain. Characters are compared as signed
// 8-bit values widened to int.

// IsAscendingRun: every step of the window counts up by one, or wraps 9->0, z->a, Z->A.
bool IsAscendingRun(const char* w);
// IsDescendingRun: every step counts down by one, or wraps 0->9, a->z, A->Z.
bool IsDescendingRun(const char* w);

enum class PairDirection { Rising, Falling };
// IsPairedRun: the window is x x x+1 x+1 x+2 x+2 (rising) or x+2 x+2 x+1 x+1 x x (falling).
// Pairs never wrap.
bool IsPairedRun(const char* w, PairDirection direction);

// Whole-PIN tests: true (weak) when some window of six, at any position, is weak.
bool HasSequentialRun(const char* pin);  // ascending, then descending, at each position
bool HasRepeatedRun(const char* pin);    // six equal characters
bool HasPairedRun(const char* pin);      // rising, then falling pairs, at each position

// The policy for a new PIN, in the order it is checked. The first rule broken is reported.
enum class PinPolicyBreak {
    None,           // the PIN meets the policy
    TooShort,       // fewer than kMinPinLength characters (a null PIN counts as empty)
    TooLong,        // more than kMaxPinLength characters
    BadCharacter,   // a character outside 0-9, a-z, A-Z
    SequentialRun,  // six characters counting up or down
    RepeatedRun,    // six equal characters
    PairedRun,      // three pairs stepping up or down by one
};

inline constexpr unsigned kMinPinLength = 6;
inline constexpr unsigned kMaxPinLength = 16;

// CheckNewPinPolicy: the length (strlen) from 6 to 16, every character a digit or an ASCII
// letter, then HasSequentialRun, HasRepeatedRun and HasPairedRun in that order.
PinPolicyBreak CheckNewPinPolicy(const char* pin);

// PinPolicyBreakText: a short sentence for people ("holds six equal characters in a row").
// Never null; never contains any part of the PIN.
const char* PinPolicyBreakText(PinPolicyBreak broken);

}  // namespace pellox
