// The page files of a run: the folder they are written to and the name of each page's file.
// A run owns one TPageFiles; the preview and the printing read the pages through it.
#pragma once
#include <cstdint>

#include "platform/base/files.h"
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

// A page-file folder of one run alone, so that runs from one data folder (two programs printing
// at once) never mix or delete each other's pages: "<data>/temp/run-<process>-<n>", with the lock
// file "run-<process>-<n>.lock" beside it held for as long as the folder is in use. Opening one
// first deletes the folders and lock files whose lock nobody holds (left by a run that ended
// abnormally).
class TRunFolder {
public:
    TRunFolder() = default;
    // Deletes the folder and lets its lock go.
    ~TRunFolder() { Close(); }
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;

    // Takes a fresh, empty folder; 0, or the error number of the folder that could not be made
    // (FailedFolder names it).
    int Open();
    void Close();
    bool IsOpen() const { return lock_.Held(); }
    const AnsiString& Folder() const { return folder_; }
    const AnsiString& FailedFolder() const { return failed_; }
    // Deletes every abandoned run folder and run lock of the data folder.
    static void RemoveAbandoned();

private:
    AnsiString folder_, failed_;
    plat::FileLock lock_;
};
