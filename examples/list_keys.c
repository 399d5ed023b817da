/*
 * list_keys: the keys present and the serial numbers of each key's certificates, as a host
 * program asks PelloxAssistDll for them; every result is printed with its name and meaning.
 * `list_keys --codes` prints the text of every result code the header names.
 *
 * Both texts come by the library's length-in/length-out protocol: ask for the length with a
 * null buffer, then fetch with that capacity; a key plugged in between the two calls makes the
 * text longer, which the second call reports, so the fetch is tried again.
 * Serials come from the keys: bytes outside printable ASCII are shown as \xNN.
 * Exit status: 0 when every call succeeded, 1 otherwise.
 */
#include <PelloxAssistDll.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The name and meaning of a result code. */
static const char* ResultText(uint32_t result) {
    switch (result) {
        case PELLOX_OK:
            return "OK: success";
        case PELLOX_ERR_NO_MEMORY:
            return "ERR_NO_MEMORY: out of memory";
        case PELLOX_ERR_BAD_DATA:
            return "ERR_BAD_DATA: malformed data, such as a certificate that cannot be decoded";
        case PELLOX_ERR_DEST_TOO_SMALL:
            return "ERR_DEST_TOO_SMALL: a copy's destination is too small (internal)";
        case PELLOX_ERR_BUFFER_TOO_SMALL:
            return "ERR_BUFFER_TOO_SMALL: an output buffer is too small";
        case PELLOX_ERR_KEY_NOT_FOUND:
            return "ERR_KEY_NOT_FOUND: no key present has a serial beginning with the text";
        case PELLOX_ERR_INVALID_ARG:
            return "ERR_INVALID_ARG: a null pointer or an empty text";
        case PELLOX_RESULT_MINUS_1:
            return "RESULT_MINUS_1 (-1): the buffer is shorter than the text, or the call failed";
        case PELLOX_RESULT_NO_KEY_INSERTED:
            return "RESULT_NO_KEY_INSERTED (-3): no key of the bank's models is plugged in";
        case PELLOX_RESULT_TOKEN_INFO_FAILED:
            return "RESULT_TOKEN_INFO_FAILED (-5): a key's information could not be read";
        case PELLOX_RESULT_TOKEN_UNAVAILABLE:
            return "RESULT_TOKEN_UNAVAILABLE (-11): the token library is not available "
                   "(keyassist doctor tells why)";
        case PELLOX_RESULT_PIN_INCORRECT:
            return "RESULT_PIN_INCORRECT: the old PIN is wrong";
        case PELLOX_RESULT_PIN_INVALID:
            return "RESULT_PIN_INVALID: the key refused the PIN";
        case PELLOX_RESULT_PIN_POLICY:
            return "RESULT_PIN_POLICY: the new PIN breaks the policy; nothing was sent";
        case PELLOX_RESULT_PIN_LOCKED:
            return "RESULT_PIN_LOCKED: the PIN is locked";
        default:
            if (result >= 1 && result <= 5) {
                return "ChangePIN: the tries left, when few remain, whatever the change gave";
            }
            return "a code of the token library or of the system, passed on unchanged";
    }
}

/* The codes --codes lists: every result macro of the header, then 1 to 5 and one other. */
static const uint32_t kCodes[] = {
    PELLOX_OK,
    PELLOX_ERR_NO_MEMORY,
    PELLOX_ERR_BAD_DATA,
    PELLOX_ERR_DEST_TOO_SMALL,
    PELLOX_ERR_BUFFER_TOO_SMALL,
    PELLOX_ERR_KEY_NOT_FOUND,
    PELLOX_ERR_INVALID_ARG,
    PELLOX_RESULT_MINUS_1,
    PELLOX_RESULT_NO_KEY_INSERTED,
    PELLOX_RESULT_TOKEN_INFO_FAILED,
    PELLOX_RESULT_TOKEN_UNAVAILABLE,
    PELLOX_RESULT_PIN_INCORRECT,
    PELLOX_RESULT_PIN_INVALID,
    PELLOX_RESULT_PIN_POLICY,
    PELLOX_RESULT_PIN_LOCKED,
    1,
    2,
    3,
    4,
    5,
    0xE0603106u,
};

static void PrintResult(const char* call, uint32_t result) {
    printf("%s: 0x%08X %s\n", call, (unsigned)result, ResultText(result));
}

/* Text from a key, with every byte outside printable ASCII as \xNN. */
static void PrintOutside(const char* text, size_t length) {
    size_t i;
    for (i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            putchar(c);
        } else {
            printf("\\x%02X", c);
        }
    }
}

/* A length-in/length-out text: KEYS (serial NULL) or the certificates of serial. Answers the
 * export's result; on success *text is the text, zero-terminated, for free(), or NULL when it
 * is empty. */
static uint32_t FetchText(const char* serial, char** text, uint32_t* length) {
    int attempt;
    *text = NULL;
    *length = 0;
    for (attempt = 0; attempt < 5; ++attempt) {
        uint32_t needed = 0;
        uint32_t result =
            serial == NULL ? GetKeySN(&needed, NULL) : GetKeyCertSN(serial, &needed, NULL);
        uint32_t capacity = needed;
        char* buffer;
        if (result != PELLOX_OK || needed == 0) {
            return result;
        }
        /* Zeroed: GetKeyCertSN keeps *pLen as given, so a text that became shorter ends at
         * its first zero byte (the serials' hex text holds none). */
        buffer = (char*)calloc((size_t)needed + 1u, 1u);
        if (buffer == NULL) {
            return PELLOX_ERR_NO_MEMORY;
        }
        result =
            serial == NULL ? GetKeySN(&capacity, buffer) : GetKeyCertSN(serial, &capacity, buffer);
        /* GetKeySN reports a longer text by *pLen above the capacity; GetKeyCertSN by -1. */
        if ((result == PELLOX_OK && capacity <= needed) ||
            (result != PELLOX_OK && result != PELLOX_RESULT_MINUS_1)) {
            if (result != PELLOX_OK) {
                free(buffer);
                return result;
            }
            buffer[capacity] = '\0';
            *text = buffer;
            *length = serial == NULL ? capacity : (uint32_t)strlen(buffer);
            if (*length == 0) { /* the keys went between the two calls */
                free(buffer);
                *text = NULL;
            }
            return PELLOX_OK;
        }
        free(buffer); /* the text grew between the two calls: ask again */
    }
    return PELLOX_RESULT_MINUS_1;
}

int main(int argc, char** argv) {
    char* keys;
    uint32_t keysLength;
    uint32_t result;
    int status = 0;
    const char* serial;
    const char* end;

    printf("PelloxAssistDll %d.%d.%d\n", PELLOX_ASSIST_VERSION_MAJOR, PELLOX_ASSIST_VERSION_MINOR,
           PELLOX_ASSIST_VERSION_PATCH);
    if (argc == 2 && strcmp(argv[1], "--codes") == 0) {
        size_t i;
        for (i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i) {
            printf("0x%08X %s\n", (unsigned)kCodes[i], ResultText(kCodes[i]));
        }
        return 0;
    }
    if (argc != 1) {
        fprintf(stderr, "usage: %s [--codes]\n", argv[0]);
        return 2;
    }

    result = FetchText(NULL, &keys, &keysLength);
    PrintResult("GetKeySN", result);
    if (result != PELLOX_OK) {
        return 1;
    }
    if (keys == NULL) {
        printf("no key listed\n");
        return 0;
    }
    /* Serials are joined by "|"; each is the key's name for the other exports. */
    for (serial = keys; serial <= keys + keysLength; serial = end + 1) {
        char* certs;
        uint32_t certsLength;
        end = memchr(serial, '|', (size_t)(keys + keysLength - serial));
        if (end == NULL) {
            end = keys + keysLength;
        }
        keys[end - keys] = '\0';
        printf("key ");
        PrintOutside(serial, (size_t)(end - serial));
        printf("\n");
        if (end == serial) {
            printf("  an empty serial: no export can name this key\n");
            continue;
        }
        result = FetchText(serial, &certs, &certsLength);
        printf("  ");
        PrintResult("GetKeyCertSN", result);
        if (result != PELLOX_OK) {
            status = 1;
        } else if (certs == NULL) {
            printf("  no certificate\n");
        } else {
            printf("  certificate serials: ");
            PrintOutside(certs, certsLength);
            printf("\n");
            free(certs);
        }
    }
    free(keys);
    return status;
}
