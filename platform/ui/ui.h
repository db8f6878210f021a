// Message boxes and modal dialogs go through one presenter, which tests replace
// to read the text and answer.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/base/text.h"

class QDialog;

namespace plat {

// Message-box style flags (the Windows values the system uses).
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
// Answers of a message box.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows a modal box with GBK title and text; returns the button pressed.
    virtual int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) = 0;
    // Runs a modal dialog; returns its result (QDialog::Accepted or Rejected).
    // name identifies the dialog to a test presenter.
    virtual int ExecDialog(QDialog& dialog, const std::string& name) = 0;
};

// The presenter in force; by default the Qt one.
Presenter& CurrentPresenter();
// Replaces the presenter (tests); nullptr puts the Qt one back. Returns the previous one.
// The presenter set is shared with the libraries loaded into the process.
Presenter* SetPresenter(Presenter* presenter);

// The Qt presenter: QMessageBox and QDialog::exec.
std::unique_ptr<Presenter> MakeQtPresenter();

// For programs without a user: message boxes are written to the error output ("[title] text",
// each of the text's lines on a line of its own) and answered OK; dialogs are accepted as they
// stand (and named there when `verbose`).
class BatchPresenter : public Presenter {
public:
    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override;
    int ExecDialog(QDialog& dialog, const std::string& name) override;
    bool verbose = false;
};

// A text for a terminal: every line break the system's texts use (CR, CR LF or LF) becomes LF,
// so that no line is written over the one before.
std::string TerminalLines(std::string text);

// Processes pending window events (the print abort procedure's message pump).
void ProcessMessages();
// Opens a file or address with the desktop's default handler; false on failure.
bool ShellOpen(const std::string& path);

}  // namespace plat
