/* A test double of the outside barcode library "Korvid.dll".
   KORVID_TEST_LOG: file to which each load, unload and call is appended, one line each.
   KORVID_TEST_RESULT: the result byte of PrintBarOutEx (decimal; 0 when unset).
   Built three ways: complete, without SetBarConfig, without PrintBarOutEx. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

static void Log(const char* line) {
    const char* path = getenv("KORVID_TEST_LOG");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fputs(line, f);
    fputc('\n', f);
    fclose(f);
}

__attribute__((constructor)) static void OnLoad(void) { Log("load"); }
__attribute__((destructor)) static void OnUnload(void) { Log("unload"); }

#ifndef KORVID_WITHOUT_SET_BAR_CONFIG
EXPORT void SetBarConfig(void) { Log("SetBarConfig"); }
#endif

#ifndef KORVID_WITHOUT_PRINT_BAR_OUT_EX
EXPORT uint8_t PrintBarOutEx(int32_t ncopy) {
    char line[64];
    snprintf(line, sizeof line, "PrintBarOutEx %d", (int)ncopy);
    Log(line);
    const char* result = getenv("KORVID_TEST_RESULT");
    return (uint8_t)(result ? atoi(result) : 0);
}
#endif
