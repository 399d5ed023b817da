/* An integrator's program: prints the library's version and the serial numbers of the keys. */
#include <PelloxAssistDll.h>
#include <stdio.h>
#include <stdlib.h>

/* Calls GetKeySN twice: with a null buffer to learn the length, then with a buffer to receive the
   text. The exit code is 1 when either call or the allocation fails. */
int main(void) {
    uint32_t length = 0;
    uint32_t result;
    char* text;

    printf("PelloxAssistDll %d.%d.%d\n", PELLOX_ASSIST_VERSION_MAJOR, PELLOX_ASSIST_VERSION_MINOR,
           PELLOX_ASSIST_VERSION_PATCH);
    result = GetKeySN(&length, NULL);
    if (result != PELLOX_OK) {
        printf("GetKeySN: 0x%08X\n", (unsigned)result);
        return 1;
    }
    /* The extra byte leaves room for the zero that ends the text for printf. */
    text = (char*)malloc(length + 1u);
    if (text == NULL) {
        return 1;
    }
    result = GetKeySN(&length, text);
    if (result != PELLOX_OK) {
        printf("GetKeySN: 0x%08X\n", (unsigned)result);
        free(text);
        return 1;
    }
    text[length] = '\0';
    printf("keys: %s\n", text);
    free(text);
    return 0;
}
