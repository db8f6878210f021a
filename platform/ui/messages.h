// The system's message boxes (titled "Velora系统提示！") and the folder dialog, on GBK text.
// They go through the current presenter (ui.h), so tests answer them.
#pragma once
#include "platform/base/text.h"

void ShowInfo(const AnsiString& Text);                 // OK, information icon (64)
void ShowMsg(const AnsiString& Text, unsigned Style);  // the caller's style
bool AskConfirm(const AnsiString& Text);               // OK/Cancel, question (33); true on OK

// The folder dialog; Folder is the initial folder in and the chosen one out (a folder that
// does not exist starts the dialog without one).
bool SelectFolder(const AnsiString& Caption, const AnsiString& Root, AnsiString& Folder);
