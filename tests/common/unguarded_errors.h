// Every test fails when an error reached the application's event dispatch while it ran: a
// handler let the error unwind through Qt's frames instead of ending it at its own boundary.
// The dispatch's own tests, which send errors there on purpose, say how many.
#pragma once

namespace testing_support {

// Adds the check to every test of the program (the test main does).
void CheckUnguardedErrorsInEveryTest();

// The running test sends this many errors to the event dispatch; set before they are sent.
void ExpectUnguardedErrors(int count);

}  // namespace testing_support
