#include "platform/ui/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTranslator>
#include <cstdio>

#include "platform/ui/handler.h"

namespace plat {

bool LoadQtTranslations(QTranslator& translator) {
    return translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv), qtTexts_(std::make_unique<QTranslator>()) {
    if (LoadQtTranslations(*qtTexts_))
        installTranslator(qtTexts_.get());
    else
        std::fprintf(stderr, "Qt's Chinese translations are not installed; Qt's own texts stay English\n");
}

Application::~Application() { removeTranslator(qtTexts_.get()); }

bool Application::notify(QObject* receiver, QEvent* event) {
    // Only the user-interface thread shows boxes; Qt's own threads get the plain dispatch.
    if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
    // The last resort. An error caught here has unwound through QApplication::notify and the
    // widget's event functions, which have no cleanup: their objects leak (an event's copy, a
    // QPointer's block) and their state may stay half changed. Every handler therefore ends
    // its errors itself, and a program counts an error that gets here as a failure.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ++unguardedErrors_;
        ShowCaughtError();
    }
    return false;
}

}  // namespace plat
