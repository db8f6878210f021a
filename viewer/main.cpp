// Tolliver: opens the print manager's master and detail data files beside the program. Its
// window is all it does: without a display to show it on (none named, or one that cannot be
// opened) it says so and exits 1, before Qt would end it.
#include <cstring>
#include <iostream>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/desktop.h"

#include "viewer/ViewerForm.h"

namespace {

// Qt's own option that names the platform, which Qt takes over the environment's.
bool PlatformOnCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string unopened; !PlatformOnCommandLine(argc, argv) && !plat::HasDisplay(&unopened)) {
        std::cerr << "Tolliver: there is no display to show the viewer's window on"
                  << (unopened.empty() ? "" : " (" + unopened + ")") << std::endl;
        return 1;
    }
    plat::Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolliver"));
    TForm1 form;
    form.show();
    return app.exec();
}
