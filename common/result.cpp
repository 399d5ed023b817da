/*
 * Turns result codes into text through one constant table, which both public lookups search from
 * the top by way of Find. ResultName answers null for a code without a row, while ResultText falls
 * back to a fixed sentence. The strings are literals, so they last as long as the program and
 * callers must not free them.
 */
#include "common/result.h"

namespace pellox {

namespace {

struct ResultEntry {
    Result code;
    const char* name;
    const char* text;
};

// The first matching row wins, so a second row with the same code would never be reached. A code
// added without a row has no name and gets one of ResultText's fallback sentences.
constexpr ResultEntry kResults[] = {
    {OK, "OK", "success"},
    {ERR_NO_MEMORY, "ERR_NO_MEMORY", "out of memory"},
    {ERR_BAD_DATA, "ERR_BAD_DATA",
     "malformed data (for instance a certificate that cannot be decoded)"},
    {ERR_DEST_TOO_SMALL, "ERR_DEST_TOO_SMALL", "destination buffer too small for a copy"},
    {ERR_BUFFER_TOO_SMALL, "ERR_BUFFER_TOO_SMALL", "output buffer too small"},
    {ERR_KEY_NOT_FOUND, "ERR_KEY_NOT_FOUND",
     "no key present has a serial number beginning with the given text"},
    {ERR_INVALID_ARG, "ERR_INVALID_ARG", "invalid argument (null pointer or empty text)"},
    {RESULT_MINUS_1, "RESULT_MINUS_1",
     "-1: the caller's buffer is too small, or the operation failed"},
    {RESULT_NO_KEY_INSERTED, "RESULT_NO_KEY_INSERTED",
     "-3: no key of the bank's models is plugged in"},
    {RESULT_TOKEN_INFO_FAILED, "RESULT_TOKEN_INFO_FAILED",
     "-5: a key's information could not be read from the token library"},
    {RESULT_TOKEN_UNAVAILABLE, "RESULT_TOKEN_UNAVAILABLE",
     "-11: the token library is not available (missing, unusable or its slot listing failed)"},
    {RESULT_PIN_INCORRECT, "RESULT_PIN_INCORRECT", "the old PIN is wrong"},
    {RESULT_PIN_INVALID, "RESULT_PIN_INVALID", "the key refused the PIN"},
    {RESULT_PIN_POLICY, "RESULT_PIN_POLICY", "the new PIN breaks the PIN policy"},
    {RESULT_PIN_LOCKED, "RESULT_PIN_LOCKED", "the PIN is locked"},
    {TOKEN_PIN_INCORRECT, "TOKEN_PIN_INCORRECT", "token library: PIN incorrect"},
    {TOKEN_PIN_INVALID, "TOKEN_PIN_INVALID", "token library: PIN invalid"},
    {TOKEN_NO_CERTIFICATE, "TOKEN_NO_CERTIFICATE",
     "token library: no certificate of that key type"},
    {TOKEN_PIN_LOCKED, "TOKEN_PIN_LOCKED", "token library: PIN locked"},
};

const ResultEntry* Find(Result code) {
    for (const ResultEntry& e : kResults) {
        if (e.code == code) {
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

const char* ResultName(Result code) {
    const ResultEntry* e = Find(code);
    return e != nullptr ? e->name : nullptr;
}

const char* ResultText(Result code) {
    if (const ResultEntry* e = Find(code)) {
        return e->text;
    }
    // These counts have no rows, so ResultName gives null for them. A code of 3 misses the table
    // and lands here, while 0 was already matched as OK.
    if (code >= 1 && code <= 5) {
        return "tries left after a PIN change attempt, whatever its outcome (few tries remain)";
    }
    // A code of 6 ends here, for example.
    return "a code of the token library or of the system, passed on unchanged";
}

}  // namespace pellox
