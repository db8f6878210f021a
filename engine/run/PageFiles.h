// The page files of a run: the folder they are written to, the name of each page's file and
// which pages were written. A run owns one TPageFiles; the preview and the printing read the
// pages through it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/files.h"
#include "platform/base/text.h"

class TRunFolder;
class TMemoryStream;

class TPageFiles {
public:
    // No folder: no page files (a run that could not take a folder of its own).
    TPageFiles() = default;
    // The pages of the run that owns Folder: nothing of the folder is removed once owner says it
    // is no longer the run's own.
    TPageFiles(AnsiString Folder, const TRunFolder* Owner) : folder_(std::move(Folder)), owner_(Owner) {}

    // Empty without a folder.
    const AnsiString& Folder() const { return folder_; }
    // "<folder>/<PageNo>.tmp"; empty without a folder.
    AnsiString FileName(int32_t PageNo) const;
    bool Exists(int32_t PageNo) const;
    // Records that page file PageNo was written with these bytes.
    void MarkWritten(int32_t PageNo, const TMemoryStream& Bytes);
    // True when page file PageNo was written since the folder was last emptied: such a page
    // must be there to be printed. A page that a plan counts but never fills was not written.
    bool Written(int32_t PageNo) const;
    // True when page PageNo is one to read: it was written, or its file is there.
    bool HasPage(int32_t PageNo) const { return Written(PageNo) || Exists(PageNo); }
    // True when a page from..to is one to read.
    bool AnyPage(int32_t From, int32_t To) const;
    // Reads page file PageNo: the very bytes the run wrote, or an error that names the file
    // (EFOpenError when it is gone, EReadError when the file there is not the one the run wrote).
    void Read(int32_t PageNo, TMemoryStream& Into) const;
    // True when page file PageNo is there and holds the very bytes the run wrote (Read would
    // succeed); it reads the file.
    bool Holds(int32_t PageNo) const;
    // Deletes every file in the folder (nothing without one, or once the folder is no longer the
    // run's own) and forgets the pages written.
    void Clear();

private:
    struct Written_ {
        bool written = false;
        uint64_t size = 0;
        uint64_t hash = 0;
    };
    AnsiString folder_;
    const TRunFolder* owner_ = nullptr;
    std::vector<Written_> written_;  // index: page number
};

// The message for a page range from..to that holds no page to print.
AnsiString NoPageInRangeText(int32_t From, int32_t To);

// How long runs wait on each other in a data folder that machines share.
struct TRunTimings {
    // A live run renews its lock file this often (FileLock::Renew).
    int renewMs = 30 * 1000;
    // A run whose lock is free and whose lock file the sweeps found unchanged for this long, on
    // the file system's clock, is gone: many renewals would have changed it.
    long long abandonedMs = 10 * 60 * 1000;
    // The same for runs named as programs that never renewed named them.
    long long olderFormAbandonedMs = 24LL * 60 * 60 * 1000;
};

// A page-file folder of one run alone, so that runs from one data folder (two programs printing
// at once, also from machines sharing the folder) never mix or delete each other's pages:
// "<data>/temp/run-<machine>-<process>-<n>.<random>", with the lock file of that name and ".lock"
// beside it, created exclusively and held for as long as the folder is in use. The random part
// makes every name new, on any machine, whatever the machines are called. While it is open, a
// thread of its own renews the lock file, for the machines that cannot see its lock. Opening one
// first deletes the folders whose run is gone (RemoveAbandoned).
class TRunFolder {
public:
    TRunFolder() = default;
    // Deletes the folder and lets its lock go.
    ~TRunFolder();
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;

    // Takes a fresh, empty folder; 0, or the error number of the folder that could not be made
    // (FailedFolder names it).
    int Open();
    // Deletes the folder and its lock file, if they are still the run's own, and lets the lock go.
    void Close();
    bool IsOpen() const { return lock_.Held(); }
    // True while the folder's lock file is still this run's (no sweep took it).
    bool StillOwned() const;
    const AnsiString& Folder() const { return folder_; }
    const AnsiString& FailedFolder() const { return failed_; }
    // Deletes the run folders of the data folder whose run is gone, each with its lock file (the
    // folder first, the lock file last, under its lock). A run is gone when its lock is free
    // where it can be probed and the sweeps found its lock file unchanged (not renewed) for
    // TRunTimings::abandonedMs, measured on the file system's clock (TSweepLedger); a folder left
    // without its lock file, when the folder stayed unchanged for as long. Links are never
    // followed: a link named like a run is no run.
    static void RemoveAbandoned();

    static TRunTimings Timings();
    // For tests: shorter waits.
    static void SetTimings(const TRunTimings& timings);

private:
    void StartRenewing();
    void StopRenewing();

    AnsiString folder_, failed_;
    plat::FileLock lock_;
    // The thread that renews the lock file while the folder is open.
    struct Renewer {
        std::mutex guard;
        std::condition_variable wake;
        bool stop = false;
        std::thread thread;
    };
    std::unique_ptr<Renewer> renewer_;
};
