/* Control exports of the token library simulator (libVxPelloxEBankCspV2.so /
 * VxPelloxEBankCspV2.dll). Tests, benchmarks and the demo load the same module the library
 * loads, resolve these names with the platform's symbol lookup and drive the model through
 * them. Plain C so that any program can use it; the typedefs name each export's pointer type.
 *
 * Results: 0 for success, non-zero for failure. No export throws, and no PIN value ever
 * appears in anything the simulator writes (call log, error text, stderr). */
#ifndef PELLOX_SIM_CONTROL_H
#define PELLOX_SIM_CONTROL_H

#include <stdint.h>

/* The module's own exports.cpp declares these as exports (sim/export.h, included first, defines
 * VXSIM_CONTROL); for every other includer they are plain declarations. */
#ifndef VXSIM_CONTROL
#define VXSIM_CONTROL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the simulated token library beyond the ones the library recognises
 * (0xE0603007 PIN incorrect, 0xE0603008 PIN invalid, 0xE0603106 no certificate,
 * 0xE0616983 PIN locked). */
#define VXSIM_ERR_NOT_INITIALIZED 0xE0603001u   /* an operation before LibInitialize succeeded */
#define VXSIM_ERR_BAD_ARGUMENT 0xE0603002u      /* null pointer, bad flags, PIN type or key type */
#define VXSIM_ERR_NO_SUCH_SLOT 0xE0603003u      /* no key in that slot */
#define VXSIM_ERR_BUFFER_TOO_SMALL 0xE0603004u  /* count or length set to the size needed */
#define VXSIM_ERR_NO_SUCH_CONTAINER 0xE0603005u /* no container with that identifier */
#define VXSIM_ERR_NO_SUCH_APPLICATION 0xE0603006u /* ApplicationOpen with another name */
#define VXSIM_ERR_BAD_HANDLE 0xE0603009u          /* not an open application handle */
#define VXSIM_ERR_LIB_INIT_FAILED 0xE060300Au     /* LibInitialize told to fail */
#define VXSIM_ERR_NO_PUBLIC_KEY 0xE0603107u       /* no public key of that key type */
#define VXSIM_ERR_INTERNAL 0xE0603FFFu            /* an internal failure (out of memory) */
#define VXSIM_PIN_INCORRECT 0xE0603007u
#define VXSIM_PIN_INVALID 0xE0603008u
#define VXSIM_NO_CERTIFICATE 0xE0603106u
#define VXSIM_PIN_LOCKED 0xE0616983u

/* Handles of ApplicationOpen are VXSIM_HANDLE_BASE + 1, + 2, ... in opening order, counted
 * again from the start whenever the model is replaced (which also closes every handle). */
#define VXSIM_HANDLE_BASE 0x1000u

/* SimReset: the built-in demo key again; faults, empty slots, LibInitialize failures and the
 * call log cleared, application handles closed. Whether LibInitialize has run is kept. */
VXSIM_CONTROL void SimReset(void);

/* SimLoadScenario: replaces the model (keys, and the scenario's own faults, empty slots and
 * LibInitialize failures) by a JSON scenario (schema: sim/README.md). Non-zero on a parse or
 * validation error, the model then unchanged; SimGetLastError tells why. Certificate "file"
 * references are resolved against the current directory. */
VXSIM_CONTROL uint32_t SimLoadScenario(const char* json);
/* SimLoadScenarioFile: the same from a file; "file" references are relative to its folder. */
VXSIM_CONTROL uint32_t SimLoadScenarioFile(const char* path);

/* SimSetFault: the operation named (LibInitialize, SlotEnumerate, TokenInitialize,
 * TokenGetInfo, ContainerEnumerate, CertificateRead, ContainerGetInfo, PinChange, PinGetInfo,
 * ApplicationOpen, ApplicationClose, PublicKeyExport, SlotGetFunctionList) returns code at its
 * nthCall-th call counted from now (1-based); onceOnly non-zero: that call only; zero: that
 * call and every later one. A faulted call does nothing else and writes no output (code 0
 * included: "success" with nothing written). One fault per operation: a new one replaces it.
 * Non-zero for an unknown operation or nthCall 0. */
VXSIM_CONTROL uint32_t SimSetFault(const char* operation, uint32_t code, uint32_t nthCall,
                                   uint32_t onceOnly);
/* SimSetOverstatement: a token library that reports more than it was given room for.
 * SlotEnumerate, ContainerEnumerate or CertificateRead, called with an array or buffer, then
 * writes what fits of the true list or certificate (at most the room given), sets the count or
 * length to the room given plus extra, and returns 0. A size query (null array or buffer) stays
 * honest. extra 0 makes the operation honest again. Until SimClearFaults, SimReset or a
 * scenario load (whose "overstatements" then apply). Non-zero for another operation. */
VXSIM_CONTROL uint32_t SimSetOverstatement(const char* operation, uint32_t extra);
/* SimSetUnderstatement: a token library that reports fewer items or bytes than it wrote. The
 * same operations, called with an array or buffer, write what fits of the true list or
 * certificate (at most the room given), set the count or length to what they wrote less fewer
 * (at least 0), and return 0. A size query stays honest, so a read after the length query
 * reports fewer bytes than the query did. fewer 0 makes the operation honest again. An
 * operation is overstated or understated: setting one clears the other. Until SimClearFaults,
 * SimReset or a scenario load (whose "understatements" then apply). Non-zero for another
 * operation. */
VXSIM_CONTROL uint32_t SimSetUnderstatement(const char* operation, uint32_t fewer);
/* SimClearFaults: no faults, no overstatements or understatements, no empty slots, no pending
 * LibInitialize failures. */
VXSIM_CONTROL void SimClearFaults(void);
/* SimSetLibInitializeFailures: the next n LibInitialize calls fail with
 * VXSIM_ERR_LIB_INIT_FAILED. */
VXSIM_CONTROL void SimSetLibInitializeFailures(uint32_t n);
/* SimSetEmptySlot: slot slotIndex (0 to 144) of the table is left null by every following
 * SlotGetFunctionList until SimClearFaults or SimReset. Non-zero for an index out of range. */
VXSIM_CONTROL uint32_t SimSetEmptySlot(uint32_t slotIndex);

/* SimGetCallLog: the call log, one line per operation call, each ending in '\n', by the
 * length-in/length-out protocol: *len in = capacity of buf; out = the text's length without
 * its zero byte. A null buf asks for the length. Non-zero when buf is too small (nothing
 * written) or len is null. The text is zero-terminated when text and zero byte fit. */
VXSIM_CONTROL uint32_t SimGetCallLog(char* buf, uint32_t* len);
/* SimClearCallLog: empties the log and the call counts. */
VXSIM_CONTROL void SimClearCallLog(void);
/* SimSetCallLogEnabled: 0 stops recording lines (counts go on); non-zero records again. */
VXSIM_CONTROL void SimSetCallLogEnabled(uint32_t enabled);
/* SimCountCalls: the number of calls of one operation since the log was last cleared. */
VXSIM_CONTROL uint32_t SimCountCalls(const char* operation);

/* SimPinEquals: 1 when the first key with that serial has that PIN, else 0. */
VXSIM_CONTROL uint32_t SimPinEquals(const char* serial, const char* pin);
/* SimGetPinTries: the remaining and maximum tries of the first key with that serial (either
 * pointer may be null). Non-zero when no key has that serial. */
VXSIM_CONTROL uint32_t SimGetPinTries(const char* serial, uint32_t* remaining, uint32_t* max);

/* SimGetLastError: the reason of the last failed scenario load or control call, by the same
 * protocol as SimGetCallLog. */
VXSIM_CONTROL uint32_t SimGetLastError(char* buf, uint32_t* len);

/* Environment variables read by the module (on Windows through GetEnvironmentVariableA):
 *   VXSIM_SCENARIO          scenario file loaded at the module's first use
 *   VXSIM_LIBINIT_FAILURES  n > 0: LibInitialize fails and the variable becomes n - 1
 *   VXSIM_EMPTY_SLOT        k: SlotGetFunctionList leaves table slot k null
 *   VXSIM_ENTRY_RESULT      code (decimal or 0x hex): SlotGetFunctionList returns it, table
 *                           untouched
 * and written: VXSIM_LOADS / VXSIM_UNLOADS, incremented at each load and unload. */

typedef void (*PFN_SimReset)(void);
typedef uint32_t (*PFN_SimLoadScenario)(const char* json);
typedef uint32_t (*PFN_SimLoadScenarioFile)(const char* path);
typedef uint32_t (*PFN_SimSetFault)(const char* operation, uint32_t code, uint32_t nthCall,
                                    uint32_t onceOnly);
typedef uint32_t (*PFN_SimSetOverstatement)(const char* operation, uint32_t extra);
typedef uint32_t (*PFN_SimSetUnderstatement)(const char* operation, uint32_t fewer);
typedef void (*PFN_SimClearFaults)(void);
typedef void (*PFN_SimSetLibInitializeFailures)(uint32_t n);
typedef uint32_t (*PFN_SimSetEmptySlot)(uint32_t slotIndex);
typedef uint32_t (*PFN_SimGetCallLog)(char* buf, uint32_t* len);
typedef void (*PFN_SimClearCallLog)(void);
typedef void (*PFN_SimSetCallLogEnabled)(uint32_t enabled);
typedef uint32_t (*PFN_SimCountCalls)(const char* operation);
typedef uint32_t (*PFN_SimPinEquals)(const char* serial, const char* pin);
typedef uint32_t (*PFN_SimGetPinTries)(const char* serial, uint32_t* remaining, uint32_t* max);
typedef uint32_t (*PFN_SimGetLastError)(char* buf, uint32_t* len);

#ifdef __cplusplus
}
#endif

#endif /* PELLOX_SIM_CONTROL_H */
