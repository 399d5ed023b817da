// The public header's result codes are the library's own: checked here, once, at build time.
#include "PelloxAssistDll.h"
#include "common/result.h"

namespace pellox {

// Compares the public constants with the internal ones at compile time and produces no code. The
// exports return the internal values directly, so a caller testing the public names relies on each
// pair being equal; renumbering one side alone stops the build.
static_assert(PELLOX_OK == OK);
static_assert(PELLOX_ERR_NO_MEMORY == ERR_NO_MEMORY);
static_assert(PELLOX_ERR_BAD_DATA == ERR_BAD_DATA);
static_assert(PELLOX_ERR_DEST_TOO_SMALL == ERR_DEST_TOO_SMALL);
static_assert(PELLOX_ERR_BUFFER_TOO_SMALL == ERR_BUFFER_TOO_SMALL);
static_assert(PELLOX_ERR_KEY_NOT_FOUND == ERR_KEY_NOT_FOUND);
static_assert(PELLOX_ERR_INVALID_ARG == ERR_INVALID_ARG);
static_assert(PELLOX_RESULT_MINUS_1 == RESULT_MINUS_1);
static_assert(PELLOX_RESULT_NO_KEY_INSERTED == RESULT_NO_KEY_INSERTED);
static_assert(PELLOX_RESULT_TOKEN_INFO_FAILED == RESULT_TOKEN_INFO_FAILED);
// Token library codes pass through some exports unchanged, so callers can also receive values
// outside this list.
static_assert(PELLOX_RESULT_TOKEN_UNAVAILABLE == RESULT_TOKEN_UNAVAILABLE);
static_assert(PELLOX_RESULT_PIN_INCORRECT == RESULT_PIN_INCORRECT);
static_assert(PELLOX_RESULT_PIN_INVALID == RESULT_PIN_INVALID);
static_assert(PELLOX_RESULT_PIN_POLICY == RESULT_PIN_POLICY);
static_assert(PELLOX_RESULT_PIN_LOCKED == RESULT_PIN_LOCKED);

}  // namespace pellox
