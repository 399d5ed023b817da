/*
 * A plug-in host's use of the library: load it, call it, unload it, many times over. Each
 * time the library must really leave the process, and the heap must not grow.
 *   unload_cycle LIBRARY CYCLES MAX_BYTES_PER_CYCLE
 */
#include <dlfcn.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PelloxAssistDll.h"

typedef uint32_t (*GetKeySNFn)(uint32_t*, char*);

/* Bytes in use on the heap: the arenas' allocated chunks and the mapped blocks. */
static size_t HeapInUse(void) {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/* One load, call and unload; 0 on success. */
static int Cycle(const char* path) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "FAIL: dlopen %s: %s\n", path, dlerror());
        return 1;
    }
    void* entry = dlsym(module, "GetKeySN");
    GetKeySNFn getKeySN;
    if (entry == NULL) {
        fprintf(stderr, "FAIL: no GetKeySN in %s\n", path);
        dlclose(module);
        return 1;
    }
    memcpy(&getKeySN, &entry, sizeof getKeySN);
    uint32_t result = getKeySN(NULL, NULL);
    if (result != PELLOX_ERR_INVALID_ARG) {
        fprintf(stderr, "FAIL: GetKeySN(NULL, NULL) gave 0x%08X\n", (unsigned)result);
        dlclose(module);
        return 1;
    }
    if (dlclose(module) != 0) {
        fprintf(stderr, "FAIL: dlclose: %s\n", dlerror());
        return 1;
    }
    void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (still != NULL) {
        fprintf(stderr, "FAIL: %s is still loaded after dlclose\n", path);
        dlclose(still);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s LIBRARY CYCLES MAX_BYTES_PER_CYCLE\n", argv[0]);
        return 2;
    }
    const char* path = argv[1];
    long cycles = strtol(argv[2], NULL, 10);
    long bound = strtol(argv[3], NULL, 10);
    /* The first cycles fill the loader's and the C library's own caches. */
    for (int i = 0; i < 3; ++i) {
        if (Cycle(path) != 0) {
            return 1;
        }
    }
    size_t before = HeapInUse();
    for (long i = 0; i < cycles; ++i) {
        if (Cycle(path) != 0) {
            fprintf(stderr, "at cycle %ld\n", i);
            return 1;
        }
    }
    size_t after = HeapInUse();
    long growth = after >= before ? (long)(after - before) : -(long)(before - after);
    printf("%ld cycles: heap in use %zu -> %zu bytes (%+ld, %+ld per cycle)\n", cycles, before,
           after, growth, growth / cycles);
    if (growth > bound * cycles) {
        fprintf(stderr, "FAIL: the heap grew by more than %ld bytes per cycle\n", bound);
        return 1;
    }
    return 0;
}
