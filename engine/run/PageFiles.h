// The page files of a run: the folder they are written to and the name of each page's file.
// A run owns one TPageFiles; the preview and the printing read the pages through it.
#pragma once
#include <cstdint>

#include "platform/base/text.h"

class TPageFiles {
public:
    // The data folder's "temp", looked up on every use.
    TPageFiles() = default;
    // A folder of its own.
    explicit TPageFiles(AnsiString Folder) : folder_(std::move(Folder)) {}

    AnsiString Folder() const;
    // "<folder>/<PageNo>.tmp".
    AnsiString FileName(int32_t PageNo) const;
    bool Exists(int32_t PageNo) const;
    // Creates the folder when it is missing; 0, or the error number of the failed creation.
    int CreateFolder() const;
    // Deletes every file in the folder.
    void Clear() const;

private:
    AnsiString folder_;
};
