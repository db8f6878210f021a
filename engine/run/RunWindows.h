// What a report run asks of the windows above it: the page range of a print and the preview.
// The preview room provides the implementation; a run without one asks nothing (see TReportRun).
#pragma once
#include <cstdint>

#include "engine/run/PageFiles.h"

class TRunWindows {
public:
    virtual ~TRunWindows() = default;
    // Asks the pages From..To (both in and out) and the copies; returns the copies, 0 on cancel.
    virtual int32_t AskPageRange(int32_t& From, int32_t& To) = 0;
    // Shows pages 1..PageCount of Files modally; returns when the window closes.
    virtual void ShowPreview(const TPageFiles& Files, int32_t PageCount, bool Flag) = 0;
    virtual bool PreviewOpen() const = 0;
    virtual void ClosePreview() = 0;
};
