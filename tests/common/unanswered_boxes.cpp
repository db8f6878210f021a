/*
 * Records each box or dialog reached without a test's own presenter and fails the running test,
 * naming it. It then answers without ever showing a window.
 */
#include "common/unanswered_boxes.h"

#include <gtest/gtest.h>

#include <QDialog>

namespace testing_support {

int UnansweredBoxes::MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) {
    messages.push_back({plat::FromGbk(text), plat::FromGbk(title), style});
    ADD_FAILURE() << "a message box nobody answers (the test has no presenter of its own): ["
                  << messages.back().title << "] " << plat::TerminalLines(messages.back().text);
    // The low four bits select the button set, so MB_YESNO gives IDNO, MB_OK gives IDOK, and any
    // other set gets IDCANCEL.
    switch (style & 0x0F) {
        case plat::MB_OK: return plat::IDOK;
        case plat::MB_YESNO: return plat::IDNO;
        default: return plat::IDCANCEL;
    }
}

int UnansweredBoxes::ExecDialog(QDialog& dialog, const std::string& name) {
    dialogs.push_back(name);
    ADD_FAILURE() << "a modal dialog nobody answers (the test has no presenter of its own): " << name << " \""
                  << dialog.windowTitle().toStdString() << "\"";
    return QDialog::Rejected;
}

UnansweredBoxes& FailOnUnansweredBoxes() {
    // There is a single static instance, so later calls put the same one back in force.
    static UnansweredBoxes boxes;
    plat::SetPresenter(&boxes);
    return boxes;
}

}  // namespace testing_support
