/*
 * PelloxAssistDll: questions about the bank's USB security keys, and PIN change and key
 * initialisation. Plain C functions (extern "C") returning 32-bit result codes; no call
 * throws. The host is expected to make one call at a time: the library keeps process-wide
 * state without locks.
 *
 * The token library. The first export that needs the key maker's token library loads it by
 * its bare file name with the system's ordinary search (VxPelloxEBankCspV2.dll on Windows,
 * libVxPelloxEBankCspV2.so on Linux), and keeps it for the life of the process
 * (docs/integrating.md: where the system looks). GetCSPName and CheckKeyInsert never load it.
 *
 * Keys are named by their serial number or a beginning of it: "K7" selects a key "K70"; the
 * first match in the token library's listing order wins; the comparison is case-sensitive,
 * and a text longer than the key's serial never matches. "The key lookup" below is that
 * search; it fails with -11 (PELLOX_RESULT_TOKEN_UNAVAILABLE: the token library cannot be
 * loaded or initialised, a needed operation is missing from it, or its slot listing failed)
 * or -5 (PELLOX_RESULT_TOKEN_INFO_FAILED: a listed key's information, TokenGetInfo, could
 * not be read).
 */
#ifndef PELLOX_ASSIST_DLL_H
#define PELLOX_ASSIST_DLL_H

#include <stdint.h>

/* The library exists for 64-bit processes only: it is built for x86-64 (the DLL for Windows
 * x64), and a 32-bit process can neither load it nor the 64-bit token library it drives. */
#if !defined(UINTPTR_MAX) || UINTPTR_MAX != 0xFFFFFFFFFFFFFFFFu
#error \
    "PelloxAssistDll is for 64-bit processes only; this build is not 64-bit: build the program for x64."
#endif

/* The library's version number, as in its version resource's numeric fields. */
#define PELLOX_ASSIST_VERSION_MAJOR 1
#define PELLOX_ASSIST_VERSION_MINOR 1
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
 * KeyStatus: the record GetKeyStatusInfo writes; 12 bytes, three uint32_t flags of 0 or 1.
 */
typedef struct KeyStatus {
    uint32_t bPinState;     /* 1 unless the token library's PIN flag for PIN type 1 is 1 */
    uint32_t bPinTriesLeft; /* 1 when the PIN has tries left */
    uint32_t bCertsMatch;   /* 1 when the certificates belong to their key pairs */
} KeyStatus;

/*
 * GetKeySN: the serial numbers of the keys the token library lists, in its order, joined by
 * "|", without a terminating zero byte (an empty serial keeps its place: "A1||B22").
 * pLen: in, the capacity of pOut in bytes; out, the length of the whole text.
 * pOut: the buffer, or null to ask for the length only.
 * Results: 0; PELLOX_ERR_INVALID_ARG (null pLen); -11; -5; PELLOX_ERR_NO_MEMORY;
 * PELLOX_ERR_BUFFER_TOO_SMALL for a text whose length does not fit in 32 bits.
 * When the capacity is below the length, the first *pLen bytes of pOut are set to zero and
 * the result is still 0: the caller notices by *pLen coming back above its capacity.
 * With no key listed, *pLen becomes 0 and pOut is not touched. On -11 and -5 neither *pLen
 * nor pOut is touched.
 * A text longer than 1024 bytes is built without that limit (on the heap past 1 KiB); *pLen is
 * always the true length; if memory runs out, PELLOX_ERR_NO_MEMORY and nothing written.
 */
PELLOX_API uint32_t GetKeySN(uint32_t* pLen, char* pOut);

/*
 * InitializeUSBKey: initialises the first listed key whose serial number begins with serial.
 * Results: the token library's TokenInitialize result, unchanged; PELLOX_ERR_INVALID_ARG
 * (null or empty serial, before the token library is loaded); -11; -5;
 * PELLOX_ERR_KEY_NOT_FOUND (no listed key's serial begins with serial: no token operation
 * after the slot listing is called for any key, and nothing is initialised).
 */
PELLOX_API uint32_t InitializeUSBKey(const char* serial);

/*
 * GetCSPName: whether the bank's cryptographic service provider, "Tarnwivel eBank CSP for
 * Pellox" (30 characters, built in), is registered with the system's provider registry, and
 * its name. It never loads the token library.
 * pLen: the capacity of pOut in bytes. It is written only by the size query.
 * pOut null is a size query: *pLen becomes 31 (the name and its zero byte), result 0, and the
 * registry is not read.
 * Otherwise the providers are read by index from 0 (CryptEnumProvidersW: the size of each
 * name, then the name into a zero-filled buffer of that size; only the bytes allocated are
 * read when a read reports more, and a name ends at its first zero character), up to the end
 * of the list and never beyond index 999. A provider matches when its name has at least 30
 * characters and the first 30 are the bank's name, exactly (case included); further
 * characters do not matter.
 * - Registered, capacity 31 or more: the 30 characters and a zero byte go to pOut[0..30],
 *   nothing beyond, result 0. The name written is the built-in one, even when the registered
 *   name goes on.
 * - Registered, capacity 30 or less: result -1 (0xFFFFFFFF, PELLOX_RESULT_MINUS_1), nothing
 *   written. The
 *   search still runs to the end of the list (or index 999), and a registry failure after the
 *   match replaces the -1 with its code. The caller sees no size from this call: 31 is the
 *   size to give.
 * - Not registered: result 0, and neither pOut nor *pLen is touched. A caller tells "not
 *   registered" from "found" by a buffer it filled beforehand (for instance with zero bytes:
 *   an empty text comes back).
 * Results: 0; PELLOX_ERR_INVALID_ARG (null pLen); -1 (short buffer, a name buffer that could
 * not be allocated, or a registry call that failed without an error code: the last error is
 * cleared before each registry call, so a code left by an earlier, unrelated call is never
 * passed on, and a failure never reads as "not registered"); a Windows error code when
 * reading the registry failed other than at the end of the list (for instance 5,
 * ERROR_ACCESS_DENIED). On any failure pOut is untouched.
 * A 64-bit host reads the 64-bit view of the registry
 * (HKLM\SOFTWARE\Microsoft\Cryptography\Defaults\Provider).
 * On Linux there is no provider registry: the list is empty, so GetCSPName answers 0 with
 * pOut untouched (and 31 to the size query).
 */
PELLOX_API uint32_t GetCSPName(uint32_t* pLen, char* pOut);
/*
 * ChangePIN: changes the user PIN (PIN type 1 of the token library) of the key whose serial
 * number begins with serial. oldPin and newPin are zero-terminated 8-bit text. *pRetry
 * receives the number of tries the key has left after the attempt, as the token library
 * reports it.
 * Results, in the order they are decided:
 * 1. PELLOX_ERR_INVALID_ARG: an argument is null, or serial, oldPin or newPin is empty, or
 *    oldPin is longer than 4 GiB (so its length is never cut short); the token library is
 *    not even loaded. *pRetry untouched.
 * 2. -11, -5: the key lookup failed. This comes before the policy: without a token library a
 *    weak PIN gives -11. *pRetry untouched.
 * 3. PELLOX_ERR_KEY_NOT_FOUND: no key present has a serial beginning with serial. No
 *    operation reaches any key (no PinChange), so no key spends a try on an old PIN meant
 *    for another. *pRetry untouched.
 * 4. PELLOX_RESULT_PIN_POLICY: the new PIN breaks the policy below; neither PIN is sent to
 *    the key. *pRetry untouched.
 * 5. -11: the token library lacks one of the operations for changing the PIN or reading the
 *    tries left (PinChange, ApplicationOpen, PinGetInfo, ApplicationClose); nothing is sent,
 *    as the outcome could not be read back. *pRetry untouched.
 * 6. The PIN change was sent to the key. The library then reads the tries left (t, the value
 *    now in *pRetry; the caller's own value when the count cannot be read back, that is when
 *    the token library's ApplicationOpen or PinGetInfo fails) and decides as below. So start
 *    *pRetry above 5 (0xFFFFFFFF, say): a value left at 0 reads as a locked PIN and 1 to 5 as
 *    a count, even after a change that was made; a value that comes back unchanged means the
 *    tries could not be read, and the result is then the change's own:
 *    a. t = 0: PELLOX_RESULT_PIN_LOCKED.
 *    b. 1 <= t <= 5: t itself, whatever the change gave. The result then does not tell
 *       whether the PIN was changed: a right old PIN on a key whose full count is 5 or less
 *       answers its count.
 *    c. the token library reported its "PIN locked" 0xE0616983: PELLOX_RESULT_PIN_LOCKED.
 *    d. it reported "PIN invalid" 0xE0603008: PELLOX_RESULT_PIN_INVALID.
 *    e. it reported "PIN incorrect" 0xE0603007 (a wrong old PIN): PELLOX_RESULT_PIN_INCORRECT.
 *    f. otherwise the token library's result unchanged: 0 when the PIN was changed.
 * The old PIN is passed to the key as given; the library checks only that it is not empty.
 *
 * The new-PIN policy. A new PIN is accepted only when all of these hold, checked in this
 * order:
 * 1. It has 6 to 16 characters.
 * 2. Every character is a digit 0-9, a lower-case letter a-z or an upper-case letter A-Z (no
 *    space, punctuation or accented or other non-ASCII byte).
 * 3. No six characters in a row count up or down by one, such as 123456, fedcba or QRSTUV.
 *    Digits and each case of letters count round: 890123, xyzabc and CBAZYX are runs too. A
 *    digit never continues a letter run, nor a lower-case letter an upper-case one.
 * 4. No six characters in a row are equal, such as aaaaaa.
 * 5. No six characters in a row are three pairs counting up or down by one, such as 112233 or
 *    ZZYYXX. Pairs do not count round: 889900 is allowed.
 * The checks look at every position, so a weak stretch anywhere in a longer PIN rejects it.
 *
 * PINs are secrets: ChangePIN reads both PINs in place and makes no copy of them; no PIN
 * appears in any diagnostic or error text of the library.
 */
PELLOX_API uint32_t ChangePIN(const char* serial, const char* oldPin, const char* newPin,
                              uint32_t* pRetry);

/*
 * GetKeyCertSN: the serial numbers of the certificates on the key whose serial number begins
 * with serial, as upper-case hexadecimal, joined by "|", without a terminating zero byte. The
 * key's containers are taken in the order the token library lists them (at most 32; a
 * listing that reports more is walked only over the 32 held), and within each the
 * certificate of key type 2 before the one of key type 1; a certificate the key reports as
 * absent (0xE0603106) is left out. A serial number is the INTEGER's content bytes exactly as
 * encoded: 008F12 keeps the zero byte DER puts before a number whose top bit is set, and a
 * negative serial is its two's complement bytes. When no listed key matches, the export goes
 * on with slot identifier 0, so the answer is the token library's for slot 0 (usually its
 * code for an unknown slot).
 * serial: zero-terminated text, not empty. pLen: in, the capacity of pOut. pOut: the buffer,
 * or null to ask for the length.
 * Results, in the order they are decided:
 * 1. PELLOX_ERR_INVALID_ARG: null serial, empty serial or null pLen; nothing is called.
 * 2. -11, -5: the key lookup (as for GetKeySN).
 * 3. the token library's code from ContainerEnumerate, unchanged.
 * 4. certificate by certificate, the first failure: the token library's code from
 *    CertificateRead (other than 0xE0603106), unchanged; PELLOX_ERR_NO_MEMORY when the
 *    certificate's buffer cannot be allocated; the decoder's code for a certificate that
 *    cannot be read (PELLOX_ERR_BAD_DATA, also for an empty serial number;
 *    PELLOX_ERR_NO_MEMORY; PELLOX_ERR_BUFFER_TOO_SMALL, also for a serial number of more than
 *    4096 bytes; PELLOX_ERR_INVALID_ARG for an empty certificate (a read that reports 0
 *    bytes) or an EC or SM2 signature value that holds nothing after its unused-bits byte,
 *    while an RSA one is read as an empty signature); PELLOX_ERR_NO_MEMORY when the text
 *    cannot grow. One such failure ends the whole
 *    listing, whatever was read before it.
 * 5. the output, once every certificate was read (L = the text's length):
 *    no certificate at all: *pLen = 0, pOut untouched, 0;
 *    pOut null: *pLen = L, 0;
 *    *pLen >= L: the L characters at the start of pOut, nothing after them, *pLen kept as
 *    given, 0;
 *    *pLen < L: the first *pLen bytes of pOut set to zero, *pLen kept, -1
 *    (PELLOX_RESULT_MINUS_1).
 * A text whose length does not fit in 32 bits gives PELLOX_ERR_BUFFER_TOO_SMALL.
 * On every result of 1 to 4, and on that one, neither *pLen nor pOut is touched.
 * 0xE0603106 is never returned. So a caller asks for the length with a null pOut, then
 * fetches with that capacity.
 * The text has no length limit of its own: it stays inline up to 1 KiB, then grows on the heap.
 * A certificate read that reports more bytes than the buffer it was given is decoded only
 * over the bytes of the buffer (the size the length query reported); one reporting fewer is
 * decoded at its reported length.
 */
PELLOX_API uint32_t GetKeyCertSN(const char* serial, uint32_t* pLen, char* pOut);

/*
 * GetKeyStatusInfo: the PIN state of the key whose serial number begins with serial (slot 0
 * when none does, as for GetKeyCertSN) and whether its certificates carry the public keys of
 * the key pairs beside them (KeyStatus above).
 * Results, in the order they are decided:
 * 1. PELLOX_ERR_INVALID_ARG: null serial, empty serial or null pStatus; nothing is called.
 * 2. -11, -5: the key lookup. *pStatus untouched.
 * 3. the token library's code from PinGetInfo, unchanged. *pStatus untouched.
 * 4. From here on bPinState and bPinTriesLeft are written and stand whatever follows, and
 *    bCertsMatch is 0 until a container decides it. The token library's code from
 *    ContainerEnumerate, ContainerGetInfo, CertificateRead (0xE0603106 included: a key pair in
 *    state 7 without its certificate is an error here) or PublicKeyExport, unchanged; the
 *    decoder's code for a certificate that cannot be read (as for GetKeyCertSN, with
 *    PELLOX_ERR_INVALID_ARG for an empty certificate or an empty EC or SM2 signature value);
 *    PELLOX_ERR_NO_MEMORY.
 * 5. 0.
 * bCertsMatch: 1 for a key without containers. Otherwise the containers are examined in
 * order by the low three bits of their key states (S1 for key type 1, S2 for key type 2; read
 * again for every container from a cleared record, so a container never inherits the states
 * of the one before): (0, 0) is consistent (1) and the next container follows; a state 1 to 4
 * on either side ends the report with 0; (7, 0) tests key type 1, (0, 7) key type 2, (7, 7)
 * key type 2 then key type 1, both tests run before either outcome counts; every other pair
 * (a 5 or 6) tests nothing, leaves 0 and the next container follows. A container whose tests
 * all match sets 1 and the next follows; one that does not ends the report with 0. So the
 * verdict is that of the last container examined.
 * A test reads the certificate, decodes it and compares its subject public key with the one
 * PublicKeyExport gives for the key pair, by the exported key's algorithm: SM2 on the 32 bytes
 * of X, then of Y; RSA, when the exported modulus is 128, 256 or 512 bytes (1024, 2048, 4096
 * bits), on that many modulus bytes; anything else (RSA of another size, a named curve such
 * as P-256) never matches. Only those bytes count, not the exponent.
 */
PELLOX_API uint32_t GetKeyStatusInfo(const char* serial, KeyStatus* pStatus);

/*
 * CheckKeyInsert: whether a key of the bank's models is plugged in. Decided from the present
 * HID interfaces of the device tree alone: the token library is never loaded, and the export
 * works whether or not it is installed.
 * Results: 0 when at least one matching interface is present; -3 (0xFFFFFFFD,
 * PELLOX_RESULT_NO_KEY_INSERTED as a signed value) otherwise. Nothing else.
 * The built-in list of models is 4C2B7A15: vendor 0x4C2B, product 0x7A15. An interface counts
 * when its device path holds vid_XXXX and, later, pid_XXXX (case does not matter; the first
 * 259 characters are examined; fewer than four characters after vid_ or pid_ count as 0 for
 * the missing ones, and a non-hex character counts as 0) naming a listed model; when its
 * product is in 0xFD00-0xFDFF, only the interface numbered mi_00 of a composite device (or a
 * path without mi_) counts; and when its parent device node has a driver key that fits in 256
 * bytes. A failing device call skips only the interface at hand. Matching paths are collected
 * in a list of 8352 bytes; a path that would not fit is not stored, nor any later one, and
 * the scan goes on.
 * Windows: HidD_GetHidGuid, SetupDiGetClassDevsA (DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
 * SetupDiEnumDeviceInterfaces, SetupDiGetDeviceInterfaceDetailA, SetupDiEnumDeviceInfo,
 * CM_Get_Parent, CM_Get_DevNode_Registry_PropertyA (CM_DRP_DRIVER),
 * SetupDiDestroyDeviceInfoList. The DLL therefore imports SETUPAPI, HID and CFGMGR32.
 * Linux: sysfs. Each /sys/class/hidraw/hidrawN is an interface; its device path is written in
 * the same notation from the HID device's uevent (HID_ID=bus:vendor:product) and, on USB, the
 * USB interface's bInterfaceNumber (mi_NN only when the USB device has more than one
 * interface, as Windows does for composite devices):
 *     hid#vid_4c2b&pid_7a15#/dev/hidraw0          a USB device with one interface
 *     hid#vid_4c2b&pid_7a15&mi_01#/dev/hidraw3    interface 01 of a composite USB device
 *     hid#vid_046d&pid_b01a#/dev/hidraw5          a Bluetooth (or I2C) HID device
 * A node is a sysfs folder: the HID device, its parent (the USB interface; for a HID device
 * not on USB, its own parent folder), and so on up to /sys/devices. A node's driver key is the
 * name of the driver bound to it (its driver link): usbhid for a USB interface, usb for the
 * composite device read for an mi_ path. Only plain POSIX calls are used. Every hidraw entry
 * is read, in the order of its number (hidraw2 before hidraw10); if memory for the list of
 * entries runs out, the entries listed so far are scanned. An entry whose HID device folder,
 * links resolved, is longer than 511 characters is skipped, as is one whose links or
 * attributes cannot be read. Only regular files are read, opened without blocking, so a FIFO
 * or device file in the tree is skipped instead of stopping the scan.
 */
PELLOX_API int32_t CheckKeyInsert(void);

#ifdef __cplusplus
}
#endif

#endif /* PELLOX_ASSIST_DLL_H */
