// Runs with short waits, for tests of sweeps: a run renews its lock every 50 ms and counts as gone
// after 1 s unchanged (2 s for the older names), in force while the object lives.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "engine/run/PageFiles.h"

namespace runtest {

class ShortRunTimings {
public:
    explicit ShortRunTimings(const TRunTimings& timings = Short()) : previous_(TRunFolder::Timings()) {
        TRunFolder::SetTimings(timings);
    }
    ~ShortRunTimings() { TRunFolder::SetTimings(previous_); }
    ShortRunTimings(const ShortRunTimings&) = delete;
    ShortRunTimings& operator=(const ShortRunTimings&) = delete;

    static TRunTimings Short() {
        TRunTimings t;
        t.renewMs = 50;
        t.abandonedMs = 1000;
        t.olderFormAbandonedMs = 2000;
        return t;
    }

private:
    TRunTimings previous_;
};

// Waits until more than two renewals of the timings in force have passed: a leftover that sweeps
// saw unchanged over two such waits is old by the next sweep, the bound being passed (the sweeps
// leave the longest wait between two of them out of their count).
inline void WaitMoreThanTwoRenewals() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * TRunFolder::Timings().renewMs + 10));
}

// Sweeps the data folder, again and again, until done() says what was waited for has happened;
// false when it has not within the deadline (far beyond the short timings).
inline bool SweepUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        TRunFolder::RemoveAbandoned();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace runtest
