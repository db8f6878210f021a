#include "platform/ui/desktop.h"

#include <QMimeDatabase>
#include <QtGlobal>
#include <QProcess>
#include <QStandardPaths>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Whether a compositor listens on the Wayland socket `name` (WAYLAND_DISPLAY), found as Wayland
// clients find it: an absolute name is the socket's path, any other lies in XDG_RUNTIME_DIR
// (without which they connect to nothing). The socket does not block: a compositor that listens
// takes the connection at once or queues it (EAGAIN: its backlog is full); a socket file that a
// closed session left behind refuses it, and a removed one is not found.
bool WaylandAnswers(const std::string& name) {
    std::string path = name;
    if (name[0] != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                         errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return answers;
}

#if VELORA_HAVE_X11
// What keeps the X display named from showing windows, or nothing: the server does not answer,
// or it lacks the screen named (":0.9" on a server of one screen, which Qt cannot start on).
std::string XDisplayFault(const std::string& display) {
    // Opened and closed again: Qt makes its own connection. Given somewhere to put the screen
    // number, libxcb refuses a screen the server lacks (XCB_CONN_CLOSED_INVALID_SCREEN); the
    // setup's screens are counted as well, for a libxcb that does not.
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(display.c_str(), &screen);
    const int error = xcb_connection_has_error(connection);
    std::string fault;
    if (error == XCB_CONN_CLOSED_INVALID_SCREEN ||
        (error == 0 && screen >= xcb_setup_roots_length(xcb_get_setup(connection))))
        fault = "the display " + display + " has no screen " + std::to_string(screen);
    else if (error != 0)
        fault = "the display " + display + " cannot be opened";
    xcb_disconnect(connection);
    return fault;
}
#endif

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
    std::string faults;
    const std::string wayland = xcb ? std::string() : Environment("WAYLAND_DISPLAY");
    if (!wayland.empty()) {
        if (WaylandAnswers(wayland)) return true;
        faults = "the Wayland display " + wayland + " cannot be opened";
    }
    const std::string display = Environment("DISPLAY");
    if (!display.empty()) {
        std::string fault;
#if VELORA_HAVE_X11
        fault = XDisplayFault(display);
#endif
        if (fault.empty()) {
            // X it is. Qt tries Wayland first wherever WAYLAND_DISPLAY is set; sent to X at once,
            // it neither waits on the dead socket nor says that it could not use it.
            if (!wayland.empty()) setenv("QT_QPA_PLATFORM", "xcb", 1);
            return true;
        }
        faults += (faults.empty() ? "" : " and ") + fault;
    }
    if (unopened) *unopened = faults;
    return false;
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
