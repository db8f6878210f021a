/*
 * Records each message box and dialog a test meets, answering boxes from the queue and dialogs
 * through the test's handler.
 */
#include "common/recording_presenter.h"

#include <QDialog>

namespace testing_support {

int RecordingPresenter::MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) {
    messages.push_back({plat::FromGbk(text), plat::FromGbk(title), style});
    if (whileBoxShown) {
        // A copy is passed rather than a reference into messages, because the callback may show
        // another box, and its push_back can move the vector's elements.
        const ShownMessage shown = messages.back();
        whileBoxShown(shown);
    }
    if (boxAnswers.empty()) return plat::IDOK;
    int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

int RecordingPresenter::ExecDialog(QDialog& dialog, const std::string& name) {
    dialogs.push_back(name);
    if (dialogHandler) return dialogHandler(dialog, name);
    return QDialog::Rejected;
}

}  // namespace testing_support
