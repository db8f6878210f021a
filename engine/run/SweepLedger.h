// What the sweeps of a temp folder saw of the leftovers of runs, and when, on the clock of the
// file system that holds the folder. Machines sharing a data folder need agree neither on their
// clocks nor on their locks: a leftover counts as unchanged for as long as the sweeps found the
// same stamp, measured by the time stamps of files the sweeps themselves made there.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/base/partfiles.h"

class TSweepLedger {
public:
    // The ledger of the temp folder (its file "sweep-ledger" there). renewMs: how often a live
    // run marks its lock file.
    TSweepLedger(std::string folder, long long renewMs) : folder_(std::move(folder)), renewMs_(renewMs) {}

    // True when the leftover called name is old: the sweeps have seen it with this stamp for at
    // least boundMs by the file system's clock, and for more than two renewals even without the
    // longest wait between two of those sweeps (a step of the file system's clock, forward, falls
    // into one wait and so takes no live run). A leftover new or changed is recorded as of now;
    // one recorded in the future (the clock was set back), or whose record does not hold up
    // (negative times, sightings out of order, a wait longer than they span), starts again from
    // now, so that nothing is kept for ever. Nothing is old when the file system's time cannot be
    // had.
    bool IsOld(const std::string& name, uint64_t stamp, long long boundMs);
    // Drops the leftover called name from the record (it was removed).
    void Forget(const std::string& name) { seen_.erase(name); }
    // Keeps the record of the leftovers asked about in this sweep, and of no other; the others
    // are gone or live. A ledger whose record is empty goes. Where the ledger cannot be kept (no
    // file can be made in the folder, or its name is taken by a folder), the sweep says so once
    // per program and folder on the error output, naming the file: the leftovers are then seen
    // as new by every sweep and never go.
    void Save();

    // The ledger's file name within the temp folder.
    static const char* FileName() { return "sweep-ledger"; }

private:
    struct Entry {
        uint64_t stamp;
        long long firstSeenMs, lastSeenMs, longestWaitMs;
        // Whether the record can be true at nowMs (a damaged ledger's need not be).
        bool HoldsUpAt(long long nowMs) const;
    };
    // Reads the ledger and the file system's time, once.
    void Begin();
    void CannotKeep(int error) const;

    std::string folder_;
    long long renewMs_;
    plat::PartFile next_;  // the ledger's next version, made first for the file system's time
    int nextError_ = 0;
    bool begun_ = false;
    long long nowMs_ = -1;
    std::map<std::string, Entry> before_, seen_;
};
