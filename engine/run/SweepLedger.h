// What the sweeps of a temp folder saw of the leftovers of runs, and since when, on the clock of
// the file system that holds the folder. Machines sharing a data folder need agree neither on
// their clocks nor on their locks: a leftover counts as unchanged for as long as the sweeps
// found the same stamp, measured by the time stamps of files the sweeps themselves made there.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/base/partfiles.h"

class TSweepLedger {
public:
    // The ledger of the temp folder (its file "sweep-ledger" there).
    explicit TSweepLedger(std::string folder) : folder_(std::move(folder)) {}

    // Milliseconds for which the leftover called name has been seen with this stamp, by the file
    // system's clock, since an earlier sweep first saw it so; -1 when it is new or changed (it is
    // recorded as of now), and when the file system's time cannot be had. A leftover is only
    // ever old once two sweeps saw it unchanged.
    long long UnchangedFor(const std::string& name, uint64_t stamp);
    // Drops the leftover called name from the record (it was removed).
    void Forget(const std::string& name) { seen_.erase(name); }
    // Keeps the record of the leftovers asked about in this sweep, and of no other; the others
    // are gone or live. A ledger whose record is empty goes. Writing it may fail: the leftovers
    // are then seen as new again by the next sweep, which only delays their removal.
    void Save();

    // The ledger's file name within the temp folder.
    static const char* FileName() { return "sweep-ledger"; }

private:
    struct Entry {
        uint64_t stamp;
        long long firstSeenMs;
    };
    // Reads the ledger and the file system's time, once.
    void Begin();

    std::string folder_;
    plat::PartFile next_;  // the ledger's next version, made first for the file system's time
    bool begun_ = false;
    long long nowMs_ = -1;
    std::map<std::string, Entry> before_, seen_;
};
