// The page files of a run: the folder they are written to, the name of each page's file and
// which pages were written. A run owns one TPageFiles; the preview and the printing read the
// pages through it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/text.h"

class TPageFiles {
public:
    // No folder: no page files (a run that could not take a folder of its own).
    TPageFiles() = default;
    explicit TPageFiles(AnsiString Folder) : folder_(std::move(Folder)) {}

    // Empty without a folder.
    const AnsiString& Folder() const { return folder_; }
    // "<folder>/<PageNo>.tmp"; empty without a folder.
    AnsiString FileName(int32_t PageNo) const;
    bool Exists(int32_t PageNo) const;
    // Creates the folder when it is missing; 0, or the error number of the failed creation
    // (ENOENT without a folder).
    int CreateFolder() const;
    // Records that page file PageNo was written.
    void MarkWritten(int32_t PageNo);
    // True when page file PageNo was written since the folder was last emptied: such a page
    // must be there to be printed. A page that a plan counts but never fills was not written.
    bool Written(int32_t PageNo) const;
    // True when page PageNo is one to read: it was written, or its file is there.
    bool HasPage(int32_t PageNo) const { return Written(PageNo) || Exists(PageNo); }
    // True when a page from..to is one to read.
    bool AnyPage(int32_t From, int32_t To) const;
    // Deletes every file in the folder (nothing without one) and forgets the pages written.
    void Clear();

private:
    AnsiString folder_;
    std::vector<bool> written_;  // index: page number
};

// The message for a page range from..to that holds no page to print.
AnsiString NoPageInRangeText(int32_t From, int32_t To);

// A page-file folder of one run alone, so that runs from one data folder (two programs printing
// at once, also from two machines sharing the folder) never mix or delete each other's pages:
// "<data>/temp/run-<machine>-<process>-<n>", with the lock file "run-<machine>-<process>-<n>.lock"
// beside it, created exclusively and held for as long as the folder is in use. Opening one first
// deletes the folders whose run is gone (RemoveAbandoned).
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
    // Deletes the run folders of the data folder whose run is gone, each with its lock file
    // (the folder first, the lock file last, under its lock). A run of this machine is gone when
    // nobody holds its lock; one of another machine (or of an unknown one), whose lock may hold
    // only there, when also nothing of it changed for kOtherMachineRunSeconds.
    static void RemoveAbandoned();
    // A new run's lock file is never probed: it counts as gone no sooner than this.
    static constexpr int kOwnMachineRunSeconds = 60;
    static constexpr int kOtherMachineRunSeconds = 24 * 60 * 60;

private:
    AnsiString folder_, failed_;
    plat::FileLock lock_;
};
