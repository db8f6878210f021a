// Tolliver: opens the print manager's master and detail data files beside the program. Its
// window is all it does: without a display to show it on (none named, or none of those named
// can be reached) it says so and exits 1, before Qt would end it. Its command line holds only
// Qt's own options; --help is answered before the display is looked for.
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

bool HelpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (HelpAsked(argc, argv)) {
        std::cout << "usage: Tolliver [-platform NAME]\n"
                     "Shows the master and detail data (data/table_b, data/table_m) of the folder named in\n"
                     "VELORA_MODULE_DIR, else of the program's folder, in a window. Qt's own options, such as\n"
                     "-platform NAME, go to Qt.\n"
                     "exit status: 0 the window was closed, 1 there is no display to show it on\n";
        return 0;
    }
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
