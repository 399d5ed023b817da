/*
 * A plug-in host's use of the DLL: load it, call it, unload it, many times over. Each time the
 * DLL must really leave the process, and the heaps must not grow. The heaps are walked block
 * by block: the process's private-memory counter does not show growth inside a heap.
 *   unload_cycle CYCLES MAX_BYTES_PER_CYCLE    (PelloxAssistDll.dll beside the program)
 */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "PelloxAssistDll.h"

typedef uint32_t (*GetKeySNFn)(uint32_t*, char*);

/* Bytes in busy blocks over all the process's heaps. */
static SIZE_T HeapInUse(void) {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(256, heaps);
    if (count > 256) {
        count = 256;
    }
    SIZE_T total = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = NULL;
        while (HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
                total += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return total;
}

/* One load, call and unload; 0 on success. */
static int Cycle(void) {
    HMODULE module = LoadLibraryW(L"PelloxAssistDll.dll");
    if (module == NULL) {
        fprintf(stderr, "FAIL: LoadLibraryW: error %lu\n", GetLastError());
        return 1;
    }
    FARPROC entry = GetProcAddress(module, "GetKeySN");
    if (entry == NULL) {
        fprintf(stderr, "FAIL: no GetKeySN\n");
        FreeLibrary(module);
        return 1;
    }
    GetKeySNFn getKeySN = (GetKeySNFn)(void (*)(void))entry;
    uint32_t result = getKeySN(NULL, NULL);
    if (result != PELLOX_ERR_INVALID_ARG) {
        fprintf(stderr, "FAIL: GetKeySN(NULL, NULL) gave 0x%08X\n", (unsigned)result);
        FreeLibrary(module);
        return 1;
    }
    if (!FreeLibrary(module)) {
        fprintf(stderr, "FAIL: FreeLibrary: error %lu\n", GetLastError());
        return 1;
    }
    if (GetModuleHandleW(L"PelloxAssistDll.dll") != NULL) {
        fprintf(stderr, "FAIL: PelloxAssistDll.dll is still loaded after FreeLibrary\n");
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s CYCLES MAX_BYTES_PER_CYCLE\n", argv[0]);
        return 2;
    }
    long cycles = strtol(argv[1], NULL, 10);
    long bound = strtol(argv[2], NULL, 10);
    /* The first cycles fill the loader's and the C runtime's own caches. */
    for (int i = 0; i < 3; ++i) {
        if (Cycle() != 0) {
            return 1;
        }
    }
    SIZE_T before = HeapInUse();
    for (long i = 0; i < cycles; ++i) {
        if (Cycle() != 0) {
            fprintf(stderr, "at cycle %ld\n", i);
            return 1;
        }
    }
    SIZE_T after = HeapInUse();
    long long growth = (long long)after - (long long)before;
    printf("%ld cycles: heap in use %llu -> %llu bytes (%+lld, %+lld per cycle)\n", cycles,
           (unsigned long long)before, (unsigned long long)after, growth, growth / cycles);
    fflush(stdout);
    if (growth > (long long)bound * cycles) {
        fprintf(stderr, "FAIL: the heaps grew by more than %ld bytes per cycle\n", bound);
        return 1;
    }
    return 0;
}
