// The presenter the test main puts in force: a message box or modal dialog that a test meets
// without a presenter of its own (recording_presenter.h) fails the running test at once, named
// by its text, and no window is opened, so that nothing waits for an answer nobody gives. A
// test's RecordingPresenter takes over while it lives and hands back to this one.
#pragma once
#include <string>
#include <vector>

#include "common/recording_presenter.h"
#include "platform/ui/ui.h"

namespace testing_support {

class UnansweredBoxes : public plat::Presenter {
public:
    // Recorded and a failure of the running test; answered as closing the box would answer it
    // (OK where it has only OK, No where it has Yes and No, else Cancel).
    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override;
    // Recorded and a failure of the running test; rejected without being shown.
    int ExecDialog(QDialog& dialog, const std::string& name) override;

    std::vector<ShownMessage> messages;
    std::vector<std::string> dialogs;
};

// Puts one in force for the rest of the program (the test main does, once its application
// object is made) and returns it.
UnansweredBoxes& FailOnUnansweredBoxes();

}  // namespace testing_support
