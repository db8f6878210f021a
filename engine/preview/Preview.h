// The print preview window's entry points, free of Qt for the report run.
#pragma once
#include <cstdint>

// Shows page files 1..PageCount of the temp folder modally; returns when the window closes.
// Flag as the run's PreviewPages passes it.
void ShowPreview(int32_t PageCount, bool Flag);
// True while a preview window is open.
bool PreviewOpen();
// Closes an open preview window (the report run's destructor and the control use it).
void ClosePreview();
