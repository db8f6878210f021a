// Tolliver: opens the print manager's master and detail data files beside the program.
#include "platform/ui/application.h"

#include "viewer/ViewerForm.h"

int main(int argc, char** argv) {
    plat::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolliver"));
    TForm1 form;
    form.show();
    return app.exec();
}
