// The application object of every program with windows.
//
// Each handler of the program's windows ends its own errors (handler.h). An error that still
// leaves one reaches the event dispatch, the last resort: it is shown as a handler shows it
// (ShowCaughtError), counted, and the event loop goes on. Qt's own texts (standard buttons, the
// colour, file and folder dialogs) speak Chinese.
#pragma once
#include <QApplication>
#include <memory>

class QTranslator;

namespace plat {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // How many errors reached the event dispatch, past the handlers' own boundaries.
    int UnguardedErrors() const { return unguardedErrors_; }

private:
    std::unique_ptr<QTranslator> qtTexts_;
    int unguardedErrors_ = 0;
};

// Loads Qt's Chinese translations into the application; false when the distribution's files
// are not installed (the texts then stay English).
bool LoadQtTranslations(QTranslator& translator);

}  // namespace plat
