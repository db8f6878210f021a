/*
 * Routes every message box and modal dialog through one Presenter. The in-module override is tried
 * first, then the one published on the application object by any library's copy of this unit, then
 * a Qt presenter made once on first use. SetPresenter sets both the override and the published
 * pointer. BatchPresenter answers without a user. TerminalLines normalises line breaks for
 * terminal output.
 */
#include "platform/ui/ui.h"
#include "platform/ui/desktop.h"
#include "platform/base/qtext.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cstdio>

namespace plat {
namespace {

class QtPresenter : public Presenter {
public:
    // The style splits into an icon nibble and a button nibble. 0x21, for example, gives the
    // question icon with OK and Cancel. Unknown values give no icon and a lone OK button.
    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(ToQ(title));
        box.setText(ToQ(text));
        switch (style & 0xF0) {
            case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
            case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
            case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
            case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
            default: break;
        }
        switch (style & 0x0F) {
            case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case MB_YESNOCANCEL:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
            case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        switch (box.exec()) {
            case QMessageBox::Ok: return IDOK;
            case QMessageBox::Yes: return IDYES;
            case QMessageBox::No: return IDNO;
            // Cancel, and a box closed without a button, both answer IDCANCEL.
            default: return IDCANCEL;
        }
    }
    int ExecDialog(QDialog& dialog, const std::string&) override { return dialog.exec(); }
};

// Set only through SetPresenter in this module; it is not owned here.
Presenter* g_override = nullptr;

// Libraries loaded into the process (the controls) have their own copy of this unit; the
// presenter set in any module is published on the application object so that all use it.
const char kSharedPresenter[] = "veloraPresenter";

Presenter* SharedPresenter() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    // The property holds a raw pointer; null or unset falls through to the next presenter in
    // CurrentPresenter.
    return static_cast<Presenter*>(app->property(kSharedPresenter).value<void*>());
}

}  // namespace

// Compacts in place; `to` never passes `from`, so no byte is overwritten before it is read. For
// example "a\r\nb\rc" becomes "a\nb\nc", and the string shrinks by one.
std::string TerminalLines(std::string text) {
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++from) {
        if (text[from] == '\r') {
            if (from + 1 < text.size() && text[from + 1] == '\n') ++from;
            text[to++] = '\n';
        } else {
            text[to++] = text[from];
        }
    }
    text.resize(to);
    return text;
}

int BatchPresenter::MessageBox(const AnsiString& text, const AnsiString& title, unsigned) {
    std::fprintf(stderr, "[%s] %s\n", TerminalLines(FromGbk(title)).c_str(), TerminalLines(FromGbk(text)).c_str());
    // Flushed so the line appears in order with other output even if the process ends abruptly.
    std::fflush(stderr);
    return IDOK;
}

int BatchPresenter::ExecDialog(QDialog& dialog, const std::string& name) {
    if (verbose) std::fprintf(stderr, "[dialog %s] accepted\n", name.c_str());
    // The dialog is accepted with whatever values it was given; it is never shown.
    dialog.accept();
    return QDialog::Accepted;
}

Presenter& CurrentPresenter() {
    if (g_override) return *g_override;
    if (Presenter* shared = SharedPresenter()) return *shared;
    // Made on first use when neither an override nor a published presenter exists, and kept for
    // the process's lifetime.
    static std::unique_ptr<Presenter> qt = MakeQtPresenter();
    return *qt;
}

Presenter* SetPresenter(Presenter* presenter) {
    Presenter* previous = g_override;
    g_override = presenter;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kSharedPresenter, QVariant::fromValue(static_cast<void*>(presenter)));
    return previous;
}

std::unique_ptr<Presenter> MakeQtPresenter() { return std::make_unique<QtPresenter>(); }

void ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool ShellOpen(const std::string& path) {
    // Returns false without asking the desktop when no handler is known for the path.
    if (!HasOpenHandler(path)) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace plat
