// The module's configuration file (CONFIG.CFG): KEY=VALUE lines closed by "END".
#pragma once
#include "platform/base/text.h"

// Reads KEY=VALUE from the configuration file (empty FileName: the module folder's
// CONFIG.CFG). A missing key is added as "KEY=" before the closing "END" line; a file that
// cannot be opened is reported in a message box and gives an empty value.
void GetConfig(const AnsiString& Key, const AnsiString& FileName, AnsiString& Value);
