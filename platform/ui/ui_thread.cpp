/*
 * Identifies the user-interface thread: the application's thread when an application object
 * exists, otherwise the first thread that called OnUiThread.
 */
#include "platform/ui/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace plat {

bool OnUiThread() {
    if (const QCoreApplication* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    // Fixed on the first call made without an application object, and kept even after one exists.
    static const std::thread::id first = std::this_thread::get_id();
    return std::this_thread::get_id() == first;
}

void UiThreadViolation(const char* what) {
    std::fprintf(stderr, "%s used outside the user-interface thread\n", what);
    std::abort();
}

}  // namespace plat
