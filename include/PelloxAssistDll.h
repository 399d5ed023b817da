/*
 * PelloxAssistDll: questions about the bank's USB security keys, and PIN change and key
 * initialisation. Plain C functions returning 32-bit result codes; no call throws, and the
 * host is expected to make one call at a time.
 */
#ifndef PELLOX_ASSIST_DLL_H
#define PELLOX_ASSIST_DLL_H

#include <stdint.h>

/* The library's version, as in its version resource and keyassist --version. */
#define PELLOX_ASSIST_VERSION_MAJOR 1
#define PELLOX_ASSIST_VERSION_MINOR 0
#define PELLOX_ASSIST_VERSION_PATCH 0

#if defined(PELLOX_BUILDING_LIBRARY) && !defined(_WIN32)
#define PELLOX_API __attribute__((visibility("default")))
#else
#define PELLOX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Success is 0. */
#define PELLOX_OK 0x00000000u
#define PELLOX_ERR_NO_MEMORY 0xE0600002u
#define PELLOX_ERR_BAD_DATA 0xE0600003u
#define PELLOX_ERR_DEST_TOO_SMALL 0xE0600004u
#define PELLOX_ERR_BUFFER_TOO_SMALL 0xE0600005u
#define PELLOX_ERR_KEY_NOT_FOUND 0xE0600006u
#define PELLOX_ERR_INVALID_ARG 0xE0600007u
#define PELLOX_RESULT_MINUS_1 0xFFFFFFFFu           /* -1 */
#define PELLOX_RESULT_NO_KEY_INSERTED 0xFFFFFFFDu   /* -3 */
#define PELLOX_RESULT_TOKEN_INFO_FAILED 0xFFFFFFFBu /* -5 */
#define PELLOX_RESULT_TOKEN_UNAVAILABLE 0xFFFFFFF5u /* -11 */
#define PELLOX_RESULT_PIN_INCORRECT 0x8009FF06u     /* ChangePIN: the old PIN is wrong */
#define PELLOX_RESULT_PIN_INVALID 0x8009FF07u       /* ChangePIN: the key refused the PIN */
#define PELLOX_RESULT_PIN_POLICY 0x8009FF08u        /* ChangePIN: the new PIN is too weak */
#define PELLOX_RESULT_PIN_LOCKED 0x0A000025u        /* ChangePIN: the PIN is locked */

/*
 * KeyStatus: the record GetKeyStatusInfo writes; 12 bytes, three flags of 0 or 1.
 */
typedef struct KeyStatus {
    uint32_t bPinState;     /* 1 unless the key reports its PIN flag as 1 */
    uint32_t bPinTriesLeft; /* 1 when the PIN has tries left */
    uint32_t bCertsMatch;   /* 1 when the certificates belong to their key pairs */
} KeyStatus;

/*
 * GetKeySN: the serial numbers of the keys present, joined by "|", without a terminating
 * zero byte. *pLen: in, the capacity of pOut; out, the length of the whole text. pOut may be
 * null to ask for the length. A capacity below the length leaves the first *pLen bytes of
 * pOut zero; the caller notices by *pLen coming back above its capacity.
 */
PELLOX_API uint32_t GetKeySN(uint32_t* pLen, char* pOut);

/*
 * InitializeUSBKey: initialises the key whose serial number begins with serial. Returns the
 * token library's result, or PELLOX_ERR_KEY_NOT_FOUND when no key present matches.
 */
PELLOX_API uint32_t InitializeUSBKey(const char* serial);

/*
 * GetCSPName: whether the bank's cryptographic service provider, "Tarnwivel eBank CSP for
 * Pellox", is registered, and its name. pOut null asks for the size: *pLen becomes 31 (the
 * name and its zero byte), result 0, the registry is not read. Otherwise *pLen is the
 * capacity of pOut and is never written. Registered, with a capacity of 31 or more: the 30
 * characters and a zero byte go to pOut[0..30], result 0. Registered, with a capacity of 30
 * or less: result PELLOX_RESULT_MINUS_1 and nothing written. Not registered: result 0 and
 * pOut untouched, so a caller tells the two apart by a buffer it filled beforehand. A failed
 * look at the registry gives the system's error code, or PELLOX_RESULT_MINUS_1 when memory
 * ran out or the system gave no code; pOut is then untouched. A provider matches when its
 * name begins with the 30 characters. Where no provider registry exists (Linux) the provider
 * is never registered. PELLOX_ERR_INVALID_ARG for a null pLen.
 */
PELLOX_API uint32_t GetCSPName(uint32_t* pLen, char* pOut);
/*
 * ChangePIN: changes the PIN of the key whose serial number begins with serial, after checking
 * newPin against the policy (6 to 16 characters from 0-9 a-z A-Z; no run of six rising or
 * falling characters, no six equal characters, no three rising or falling pairs). *pRetry
 * receives the tries left after the attempt; when they cannot be read back (the token
 * library's PinGetInfo or ApplicationOpen fails), *pRetry keeps the caller's value and the
 * result below is decided from that value, so start it above 5 (0xFFFFFFFF, say): a value
 * left at 0 reads as a locked PIN and 1 to 5 as a count, even after a change that was made.
 * Results, decided in this order:
 * PELLOX_ERR_INVALID_ARG; the key lookup's code (-11, -5); PELLOX_ERR_KEY_NOT_FOUND;
 * PELLOX_RESULT_PIN_POLICY (nothing sent, *pRetry untouched); PELLOX_RESULT_PIN_LOCKED when no
 * tries are left; the count itself when 1 to 5 tries are left; then, with more tries left,
 * PELLOX_RESULT_PIN_LOCKED, PELLOX_RESULT_PIN_INVALID or PELLOX_RESULT_PIN_INCORRECT for the
 * token library's lock, invalid-PIN and wrong-PIN codes, or its result unchanged (0: changed).
 */
PELLOX_API uint32_t ChangePIN(const char* serial, const char* oldPin, const char* newPin,
                              uint32_t* pRetry);

/*
 * GetKeyCertSN: the serial numbers of the certificates on the key whose serial number begins
 * with serial (slot 0 of the token library when none does), as upper-case hex joined by "|",
 * without a terminating zero byte: each container in the order the key lists them, its key type 2
 * certificate before its key type 1 certificate; a certificate the key does not hold is left
 * out. *pLen: in, the capacity of pOut; pOut may be null to ask for the length. Results,
 * decided in this order: PELLOX_ERR_INVALID_ARG; the key lookup's code (-11, -5); the token
 * library's code for the container listing; then, certificate by certificate, the token
 * library's code for a read, PELLOX_ERR_NO_MEMORY, or the decoder's code for a certificate
 * that cannot be read (PELLOX_ERR_BAD_DATA, PELLOX_ERR_BUFFER_TOO_SMALL for a serial number
 * over 4096 bytes, PELLOX_ERR_NO_MEMORY); then the output:
 * no certificate at all: *pLen = 0, pOut untouched, 0; pOut null: *pLen = the text's length, 0;
 * a capacity of at least the length: the text copied, *pLen kept, 0; a smaller capacity: those
 * *pLen bytes of pOut zeroed, *pLen kept, PELLOX_RESULT_MINUS_1. On every earlier result
 * neither *pLen nor pOut is written.
 */
PELLOX_API uint32_t GetKeyCertSN(const char* serial, uint32_t* pLen, char* pOut);

/*
 * GetKeyStatusInfo: the PIN state of the key whose serial number begins with serial (slot 0
 * of the token library when none does) and whether its certificates carry the public keys of the
 * key pairs beside them. Results, decided in this order: PELLOX_ERR_INVALID_ARG; the key
 * lookup's code (-11, -5); the token library's code for the PIN information (*pStatus
 * untouched); from here on the PIN flags are written and bCertsMatch is 0 until decided: the
 * token library's code for the container listing, a container's information, a certificate
 * read (0xE0603106 included) or a public key export; the decoder's code for a certificate that
 * cannot be read; 0. Without containers bCertsMatch is 1; otherwise it tells whether the last
 * container examined was consistent (a key pair in state 1 to 4 ends the report at 0).
 */
PELLOX_API uint32_t GetKeyStatusInfo(const char* serial, KeyStatus* pStatus);

/*
 * CheckKeyInsert: whether a key of the bank's models is plugged in, from the present HID
 * interfaces of the device tree (the token library is not used). Returns 0 when one is,
 * -3 (PELLOX_RESULT_NO_KEY_INSERTED as a signed value) otherwise; nothing else.
 */
PELLOX_API int32_t CheckKeyInsert(void);

#ifdef __cplusplus
}
#endif

#endif /* PELLOX_ASSIST_DLL_H */
