// Tolliver: opens the print manager's master and detail data files beside the program.
#include <QApplication>

#include "viewer/ViewerForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolliver"));
    TForm1 form;
    form.show();
    return app.exec();
}
