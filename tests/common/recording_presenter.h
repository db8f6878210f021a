// A presenter for tests: records every message box and answers from a queue.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace testing_support {

struct ShownMessage {
    std::string text;   // UTF-8
    std::string title;  // UTF-8
    unsigned style;
};

class RecordingPresenter : public plat::Presenter {
public:
    RecordingPresenter() { previous_ = plat::SetPresenter(this); }
    ~RecordingPresenter() override { plat::SetPresenter(previous_); }

    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override;
    int ExecDialog(QDialog& dialog, const std::string& name) override;

    // Answers for the next message boxes (IDOK, IDCANCEL, ...); IDOK when empty.
    std::deque<int> boxAnswers;
    // Called for each dialog with the dialog and its name; returns the dialog's result.
    // Without one, dialogs are rejected.
    std::function<int(QDialog&, const std::string&)> dialogHandler;
    // Called for each message box while it is shown (after it was recorded), as a user could
    // act on other windows meanwhile.
    std::function<void(const ShownMessage&)> whileBoxShown;

    std::vector<ShownMessage> messages;
    std::vector<std::string> dialogs;

private:
    plat::Presenter* previous_ = nullptr;
};

}  // namespace testing_support
