// The print preview window's entry points, free of Qt for the report run.
#pragma once
#include <cstdint>

#include "engine/run/PageFiles.h"
#include "engine/run/RunWindows.h"

// Shows page files 1..PageCount of Files modally; returns when the window closes.
// Flag as the run's PreviewPages passes it.
void ShowPreview(const TPageFiles& Files, int32_t PageCount, bool Flag);
// True while a preview window is open.
bool PreviewOpen();
// Closes an open preview window (the report run's destructor and the control use it).
void ClosePreview();
// The page-range dialog and this preview, for a report run's Windows.
TRunWindows& PreviewWindows();
