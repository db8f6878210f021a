/*
 * Turns an error that escaped a window handler into a message box with the stop icon, titled with
 * the application's name and shown through the current presenter. ShowCaughtError rethrows the
 * error in flight to choose its text. A file-level flag sends a second error raised while a box is
 * up, or any error before an application object exists, to the error output instead. If showing
 * the box throws, Print writes the text there.
 */
#include "platform/ui/handler.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/base/text.h"
#include "platform/ui/ui.h"

namespace plat {
namespace {

// Set only while Show has a box up; the guard in Show clears it even when the box throws.
bool g_showing = false;

void Show(const AnsiString& text) {
    if (g_showing || !QCoreApplication::instance()) {
        std::fprintf(stderr, "%s\n", TerminalLines(FromGbk(text)).c_str());
        return;
    }
    g_showing = true;
    struct Done {
        ~Done() { g_showing = false; }
    } done;
    const AnsiString title = ToGbk(QCoreApplication::applicationName().toStdString());
    CurrentPresenter().MessageBox(text, title, MB_OK | MB_ICONSTOP);
}

void Print(const char* gbk) noexcept {
    try {
        std::fprintf(stderr, "an error could not be shown in a box: %s\n", TerminalLines(FromGbk(gbk)).c_str());
    } catch (...) {
        // Used when the conversion itself throws; the raw GBK bytes are written as they are.
        std::fprintf(stderr, "an error could not be shown in a box: %s\n", gbk);
    }
}

}  // namespace

void ShowException(const std::exception& error) { Show(error.what()); }

void ShowUnknownException() { Show(G("未知的错误")); }

void ShowCaughtError() noexcept {
    // Taken before ShowException, so that Print can still report the text if the box fails.
    const char* text = "unknown error";  // the error's own text lives while it is handled
    try {
        try {
            // A bare rethrow is valid only while an exception is being handled, which is why this
            // may be called only inside a catch.
            throw;
        } catch (const std::exception& e) {
            text = e.what();
            ShowException(e);
        } catch (...) {
            ShowUnknownException();
        }
    } catch (...) {
        Print(text);
    }
}

}  // namespace plat
