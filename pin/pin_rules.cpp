/*
 * Judges whether a proposed PIN is too weak, working in place on zero-terminated text and keeping
 * no state between calls. CheckNewPinPolicy settles length and character set first, then runs the
 * three whole-PIN scans and returns at the first rule broken. The sequential and paired scans
 * slide a pointer along the PIN and hand each position to a six-character window test, while the
 * repeated scan compares characters itself. PinPolicyBreakText turns the outcome into fixed
 * wording.
 */
#include "pin/pin_rules.h"

#include <cstring>

namespace pellox {
namespace {

// The offset tables in IsPairedRun and the message texts spell out six as well, so a change here
// must reach them too.
constexpr int kWindow = 6;

// Characters are compared as signed 8-bit values, whatever the signedness of char.
int CharValue(char c) {
    // A byte of 0x80 or above becomes negative on every platform, for instance 0xE9 gives -23, so
    // it falls outside all the ranges of allowed characters.
    return static_cast<int>(static_cast<signed char>(c));
}

// True when at least six characters start at w; reads no further than its zero byte.
bool HasFullWindow(const char* w) {
    if (w == nullptr) {
        return false;
    }
    // Stopping at the first zero byte lets callers pass a pointer to any position in the PIN, even
    // its last character.
    for (int i = 0; i < kWindow; ++i) {
        if (w[i] == '\0') {
            return false;
        }
    }
    return true;
}

struct Wrap {
    char from;
    char to;
};

// The three rings: counting up from the last member of a class gives its first.
constexpr Wrap kUpWraps[] = {{'9', '0'}, {'z', 'a'}, {'Z', 'A'}};
constexpr Wrap kDownWraps[] = {{'0', '9'}, {'a', 'z'}, {'A', 'Z'}};

template <std::size_t N>
bool IsWrap(const Wrap (&wraps)[N], int from, int to) {
    for (const Wrap& wrap : wraps) {
        if (from == CharValue(wrap.from) && to == CharValue(wrap.to)) {
            return true;
        }
    }
    return false;
}

// Each of the five steps must either be a listed wrap or differ by exactly step. With 890123, 8 to
// 9 passes by +1, 9 to 0 by the wrap, and the rest by +1 again.
template <std::size_t N>
bool IsRun(const char* w, const Wrap (&wraps)[N], int step) {
    if (!HasFullWindow(w)) {
        return false;
    }
    for (int i = 1; i < kWindow; ++i) {
        const int prev = CharValue(w[i - 1]);
        const int cur = CharValue(w[i]);
        if (!IsWrap(wraps, prev, cur) && cur != prev + step) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsAscendingRun(const char* w) {
    return IsRun(w, kUpWraps, +1);
}

bool IsDescendingRun(const char* w) {
    return IsRun(w, kDownWraps, -1);
}

bool IsPairedRun(const char* w, PairDirection direction) {
    if (!HasFullWindow(w)) {
        return false;
    }
    static constexpr int kRising[kWindow] = {0, 0, 1, 1, 2, 2};
    static constexpr int kFalling[kWindow] = {2, 2, 1, 1, 0, 0};
    const int* offsets = direction == PairDirection::Rising ? kRising : kFalling;
    // Taking its offset off each character must leave the same base. For ZZYYXX falling, 90-2,
    // 89-1 and 88-0 all give 88; for 889900 rising, 56-0 and 57-1 give 56 but 48-2 gives 46, so it
    // is no run.
    const int base = CharValue(w[0]) - offsets[0];
    for (int j = 1; j < kWindow; ++j) {
        if (CharValue(w[j]) - offsets[j] != base) {
            return false;
        }
    }
    return true;
}

bool HasSequentialRun(const char* pin) {
    if (pin == nullptr) {
        return false;
    }
    const std::size_t n = std::strlen(pin);
    // The last five starts have no full window, and the window tests answer false there.
    for (std::size_t s = 0; s < n; ++s) {
        if (IsAscendingRun(pin + s) || IsDescendingRun(pin + s)) {
            return true;
        }
    }
    return false;
}

bool HasRepeatedRun(const char* pin) {
    if (pin == nullptr) {
        return false;
    }
    const std::size_t n = std::strlen(pin);
    // The bound is written as a sum because n - kWindow would wrap to a huge unsigned value for a
    // PIN under six characters.
    for (std::size_t s = 0; s + kWindow <= n; ++s) {
        bool equal = true;
        for (int i = 1; i < kWindow && equal; ++i) {
            equal = CharValue(pin[s + i]) == CharValue(pin[s]);
        }
        if (equal) {
            return true;
        }
    }
    return false;
}

bool HasPairedRun(const char* pin) {
    if (pin == nullptr) {
        return false;
    }
    const std::size_t n = std::strlen(pin);
    for (std::size_t s = 0; s < n; ++s) {
        if (IsPairedRun(pin + s, PairDirection::Rising) ||
            IsPairedRun(pin + s, PairDirection::Falling)) {
            return true;
        }
    }
    return false;
}

PinPolicyBreak CheckNewPinPolicy(const char* pin) {
    // A null PIN gets length 0 and leaves as TooShort, so the character loop never indexes it.
    const std::size_t n = pin == nullptr ? 0 : std::strlen(pin);
    if (n < kMinPinLength) {
        return PinPolicyBreak::TooShort;
    }
    if (n > kMaxPinLength) {
        return PinPolicyBreak::TooLong;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int c = CharValue(pin[i]);
        const bool allowed =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!allowed) {
            return PinPolicyBreak::BadCharacter;
        }
    }
    if (HasSequentialRun(pin)) {
        return PinPolicyBreak::SequentialRun;
    }
    if (HasRepeatedRun(pin)) {
        return PinPolicyBreak::RepeatedRun;
    }
    if (HasPairedRun(pin)) {
        return PinPolicyBreak::PairedRun;
    }
    return PinPolicyBreak::None;
}

const char* PinPolicyBreakText(PinPolicyBreak broken) {
    switch (broken) {
        case PinPolicyBreak::None:
            return "meets the PIN policy";
        case PinPolicyBreak::TooShort:
            return "is too short: a PIN has at least 6 characters";
        case PinPolicyBreak::TooLong:
            return "is too long: a PIN has at most 16 characters";
        case PinPolicyBreak::BadCharacter:
            return "holds a character other than 0-9, a-z and A-Z";
        case PinPolicyBreak::SequentialRun:
            return "holds six characters counting up or down (such as 123456 or fedcba)";
        case PinPolicyBreak::RepeatedRun:
            return "holds six equal characters in a row";
        case PinPolicyBreak::PairedRun:
            return "holds three pairs counting up or down (such as 112233)";
    }
    // Reached only by a value that matches no enumerator, so the caller still gets text.
    return "breaks the PIN policy";
}

}  // namespace pellox
