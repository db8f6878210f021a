/* The outside barcode library "Korvid.dll" as the barcode control calls it (see
   docs/korvid-interface.md). Both entry points are looked up by name. */
#ifndef VELORA_KORVID_H
#define VELORA_KORVID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Configures the library; takes nothing, returns nothing. */
typedef void (*SetBarConfigProc)(void);
/* Prints with ncopy copies; returns the result byte: 0 success, 1 an error without further
   detail, 3 the library failed to load a function it needs; any other value counts as success. */
typedef uint8_t (*PrintBarOutExProc)(int32_t ncopy);

#define KORVID_FILE_NAME "Korvid.dll"
#define KORVID_SET_BAR_CONFIG "SetBarConfig"
#define KORVID_PRINT_BAR_OUT_EX "PrintBarOutEx"

#ifdef __cplusplus
}
#endif

#endif
