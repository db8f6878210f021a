// Pictures of cells: files in the module folder, named by their bare file name.
#pragma once
#include <string>

#include "platform/base/text.h"

// Takes the chosen picture file (native path) into the module folder and gives its bare name.
// A file already in the module folder is used in place; one of a name that the module folder
// already holds with other contents is refused, never copied over it; a file that is no
// readable picture is refused. The copy is written under a temporary name and renamed. Every
// refusal or failure shows its message and returns false, leaving Name alone.
bool TakePictureIntoModule(const std::string& Chosen, AnsiString& Name);
// True when Name is a bare file name that names a file of the module folder.
bool PictureInModule(const AnsiString& Name);
