// The user-interface thread check.
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/ui_thread.h"

// The thread running the tests counts as the UI thread. A fresh std::thread, joined before the
// check, must not count, so onWorker starts true to prove it was overwritten.
TEST(UiThread, OnlyTheApplicationsThreadIsTheUiThread) {
    EXPECT_TRUE(plat::OnUiThread());
    bool onWorker = true;
    std::thread worker([&] { onWorker = plat::OnUiThread(); });
    worker.join();
    EXPECT_FALSE(onWorker);
}

#ifndef NDEBUG
// Only in builds without NDEBUG does AssertUiThread abort. The message names the caller's text,
// and its parentheses are escaped for the death-test regex.
TEST(UiThreadDeathTest, UseFromAnotherThreadAborts) {
    EXPECT_DEATH(
        {
            std::thread worker([] { plat::AssertUiThread("Printer()"); });
            worker.join();
        },
        "Printer\\(\\) used outside the user-interface thread");
}
#endif
