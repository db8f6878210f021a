// The page-file folder of a run.
#include "engine/run/PageFiles.h"

#include <string>

#include "engine/support/Utils.h"
#include "platform/base/files.h"

AnsiString TPageFiles::Folder() const { return folder_.empty() ? GetDataPath() + "/temp" : folder_; }

AnsiString TPageFiles::FileName(int32_t PageNo) const { return Folder() + "/" + std::to_string(PageNo) + ".tmp"; }

bool TPageFiles::Exists(int32_t PageNo) const { return plat::FileExists(plat::NativeName(FileName(PageNo))); }

int TPageFiles::CreateFolder() const {
    const std::string native = plat::NativeName(Folder());
    return plat::DirectoryExists(native) ? 0 : plat::CreateDir(native);
}

void TPageFiles::Clear() const { ClearFolderFiles(Folder()); }
