/*
 * Adds a listener to every test. At the test's end it checks that the application's count of
 * unguarded errors grew by exactly the number the test declared.
 */
#include "common/unguarded_errors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/ui/application.h"

namespace testing_support {
namespace {

int g_expected = 0;

int UnguardedErrors() {
    auto* app = dynamic_cast<plat::Application*>(QCoreApplication::instance());
    // Without a plat::Application instance the count stays 0.
    return app ? app->UnguardedErrors() : 0;
}

class UnguardedErrorCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        // Reset before each test so that a declared count never carries into the next test.
        g_expected = 0;
        atStart_ = UnguardedErrors();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        EXPECT_EQ(UnguardedErrors() - atStart_, g_expected)
            << "errors reached the application's event dispatch: a handler did not end them itself";
    }
    int atStart_ = 0;
};

}  // namespace

void CheckUnguardedErrorsInEveryTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new UnguardedErrorCheck);
}

void ExpectUnguardedErrors(int count) { g_expected = count; }

}  // namespace testing_support
