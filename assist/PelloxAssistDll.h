/*
 * PelloxAssistDll: questions about the bank's USB security keys, and PIN change and key
 * initialisation. Plain C functions returning 32-bit result codes; no call throws, and the
 * host is expected to make one call at a time.
 */
#ifndef PELLOX_ASSIST_DLL_H
#define PELLOX_ASSIST_DLL_H

#include <stdint.h>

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
 * ChangePIN: changes the PIN of the key whose serial number begins with serial, after checking
 * newPin against the policy (6 to 16 characters from 0-9 a-z A-Z; no run of six rising or
 * falling characters, no six equal characters, no three rising or falling pairs). *pRetry
 * receives the tries left after the attempt. Results, decided in this order:
 * PELLOX_ERR_INVALID_ARG; the key lookup's code (-11, -5); PELLOX_ERR_KEY_NOT_FOUND;
 * PELLOX_RESULT_PIN_POLICY (nothing sent, *pRetry untouched); PELLOX_RESULT_PIN_LOCKED when no
 * tries are left; the count itself when 1 to 5 tries are left; then, with more tries left,
 * PELLOX_RESULT_PIN_LOCKED, PELLOX_RESULT_PIN_INVALID or PELLOX_RESULT_PIN_INCORRECT for the
 * token library's lock, invalid-PIN and wrong-PIN codes, or its result unchanged (0: changed).
 */
PELLOX_API uint32_t ChangePIN(const char* serial, const char* oldPin, const char* newPin,
                              uint32_t* pRetry);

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
