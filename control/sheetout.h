/* The outside spreadsheet-export library "Sheetout.dll": loaded from the control's module
 * folder for each export and freed afterwards. See docs/sheetout-interface.md. */
#ifndef VELORA_SHEETOUT_H
#define VELORA_SHEETOUT_H
#include <stddef.h>
#include <stdint.h>

#define SHEETOUT_FILE_NAME "Sheetout.dll"
#define SHEETOUT_EXPORT_NAME "SheetExport"

#ifdef __cplusplus
extern "C" {
#endif

/* One data packet: the bytes of a client-data-set packet (binary form). */
typedef struct SheetoutPacket {
    const uint8_t* data;
    size_t size;
} SheetoutPacket;

/* SheetExport(reserved, master, detail, mode): the control passes reserved 0 and mode 1; the
 * packets are valid for the duration of the call only. The result is not looked at. */
typedef int32_t (*SheetExportProc)(int32_t reserved, const SheetoutPacket* master, const SheetoutPacket* detail,
                                   int32_t mode);

#ifdef __cplusplus
}
#endif
#endif
