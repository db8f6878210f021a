#include "platform/ui/desktop.h"

#include <QMimeDatabase>
#include <QtGlobal>
#include <QProcess>
#include <QStandardPaths>
#include <cstdlib>

namespace plat {
namespace {

QtMessageHandler g_previousHandler = nullptr;

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
    if (g_previousHandler) g_previousHandler(type, context, text);
}

}  // namespace

void QuietenPlatformNotes() {
    QtMessageHandler previous = qInstallMessageHandler(QuietHandler);
    if (previous != QuietHandler) g_previousHandler = previous;
}

void UseOffscreenWithoutDisplay() {
    const auto unset = [](const char* name) {
        const char* value = std::getenv(name);
        return !value || !*value;
    };
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
