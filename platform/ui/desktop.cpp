#include "platform/ui/desktop.h"

#include <QMimeDatabase>
#include <QtGlobal>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

#if VELORA_HAVE_X11
#include <xcb/xcb.h>
#endif

namespace plat {
namespace {

QtMessageHandler g_previousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
    if (g_previousHandler) g_previousHandler(type, context, text);
}

std::string Environment(const char* name) {
    const char* text = std::getenv(name);
    return text ? text : "";
}

}  // namespace

void QuietenPlatformNotes() {
    QtMessageHandler previous = qInstallMessageHandler(QuietHandler);
    if (previous != QuietHandler) g_previousHandler = previous;
}

bool HasDisplay(std::string* unopened) {
    if (unopened) unopened->clear();
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // "xcb" or "xcb:<options>"
    const bool xcb = platform.compare(0, 3, "xcb") == 0 && (platform.size() == 3 || platform[3] == ':');
    if (!platform.empty() && !xcb) return true;
    if (!xcb && !Environment("WAYLAND_DISPLAY").empty()) return true;
    const std::string display = Environment("DISPLAY");
    if (display.empty()) return false;
#if VELORA_HAVE_X11
    // Opened and closed again: Qt makes its own connection.
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!opened) {
        if (unopened) *unopened = "the display " + display + " cannot be opened";
        return false;
    }
#endif
    return true;
}

std::string UseOffscreenWithoutDisplay() {
    std::string unopened;
    if (!HasDisplay(&unopened)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return unopened;
}

bool HasOpenHandler(const std::string& path) {
    const QString mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).name();
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty()) return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("default"), mime});
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitCode() == 0 && !process.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace plat
