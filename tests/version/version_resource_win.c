/*
 * Reads the version resource back from a built file beside this program, as Explorer's
 * properties page and a crash report do, and checks it against the project's version: the
 * numeric fields are the project version with a fourth field 0, the text fields the version
 * text, and a build between releases carries the pre-release flag.
 *   version_resource FILE_NAME FILE_DESCRIPTION
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

/* Two steps are needed because ## does not expand its operand: WIDEN2(PELLOX_VERSION) alone would
   form the name LPELLOX_VERSION instead of a wide string. */
#define WIDEN2(text) L##text
#define WIDEN(text) WIDEN2(text)

/* Mismatches are counted rather than ending the run, so one run reports them all; the exit code
   comes from this count. */
static int failures = 0;

static void Expect(const void* info, const wchar_t* name, const wchar_t* want) {
    wchar_t path[128];
    /* The table name is language 0409 (US English) and code page 04B0 (1200, Unicode) in hex;
       strings stored under another pair are not found. */
    swprintf(path, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
    wchar_t* value = NULL;
    UINT length = 0;
    /* On success value points into the info block, so it must not be freed here and info must
       still be allocated. */
    if (!VerQueryValueW(info, path, (void**)&value, &length) || length == 0) {
        wprintf(L"FAIL: no %ls\n", name);
        ++failures;
    } else if (wcscmp(value, want) != 0) {
        wprintf(L"FAIL: %ls is \"%ls\", not \"%ls\"\n", name, value, want);
        ++failures;
    } else {
        wprintf(L"ok: %ls \"%ls\"\n", name, value);
    }
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FILE_NAME FILE_DESCRIPTION\n", argv[0]);
        return 2;
    }
    wchar_t file[MAX_PATH];
    wchar_t description[256];
    MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, file, MAX_PATH);
    MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, description, 256);

    /* The file beside this program. */
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') {
        --n;
    }
    path[n] = L'\0';
    wcsncat(path, file, MAX_PATH - n - 1);

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) {
        wprintf(L"FAIL: %ls has no version resource (error %lu)\n", path, GetLastError());
        return 1;
    }
    void* info = malloc(size);
    if (info == NULL || !GetFileVersionInfoW(path, 0, size, info)) {
        wprintf(L"FAIL: cannot read the version resource of %ls\n", path);
        free(info);
        return 1;
    }

    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    DWORD wantMs = MAKELONG(PELLOX_VERSION_MINOR, PELLOX_VERSION_MAJOR);
    DWORD wantLs = MAKELONG(0, PELLOX_VERSION_PATCH);
    if (!VerQueryValueW(info, L"\\", (void**)&fixed, &length) || length < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BDu) {
        wprintf(L"FAIL: no fixed version information\n");
        ++failures;
    } else if (fixed->dwFileVersionMS != wantMs || fixed->dwFileVersionLS != wantLs ||
               fixed->dwProductVersionMS != wantMs || fixed->dwProductVersionLS != wantLs) {
        wprintf(L"FAIL: binary version %lu.%lu.%lu.%lu\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
        ++failures;
    } else {
        wprintf(L"ok: binary version %d.%d.%d.0\n", PELLOX_VERSION_MAJOR, PELLOX_VERSION_MINOR,
                PELLOX_VERSION_PATCH);
    }
    if (fixed != NULL && length >= sizeof *fixed) {
        int prerelease = (fixed->dwFileFlags & fixed->dwFileFlagsMask & VS_FF_PRERELEASE) != 0;
        if (prerelease != PELLOX_PRERELEASE) {
            wprintf(L"FAIL: the pre-release flag is %d, not %d\n", prerelease, PELLOX_PRERELEASE);
            ++failures;
        } else {
            wprintf(L"ok: the pre-release flag is %d\n", prerelease);
        }
    }

    Expect(info, L"CompanyName", WIDEN(PELLOX_AUTHORS));
    Expect(info, L"FileDescription", description);
    Expect(info, L"FileVersion", WIDEN(PELLOX_VERSION_TEXT));
    Expect(info, L"LegalCopyright", WIDEN(PELLOX_COPYRIGHT));
    Expect(info, L"OriginalFilename", file);
    Expect(info, L"ProductName", L"PelloxAssistDll");
    Expect(info, L"ProductVersion", WIDEN(PELLOX_VERSION_TEXT));
    free(info);
    return failures == 0 ? 0 : 1;
}
