// Writes the sample bill into a folder: data/table_b.xml (master), data/table_m.xml (detail),
// data/RPDB.mdb holding the bill's template as the report's basic style, and CONFIG.CFG, which
// lets the designer save over the basic style (unless the folder has one). With --pdf-printer
// it also makes the built-in PDF printer the default in the settings in force and has it write
// into <folder>/pdf.
//   velora-make-sample <folder> [detail rows] [--pdf-printer]
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/ui/desktop.h"
#include "platform/ui/ui.h"
#include "sample/SampleBill.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velora-make-sample <folder> [detail rows]\n");
        return 2;
    }
    plat::UseOffscreenWithoutDisplay();  // it shows no window: it needs no display
    QGuiApplication app(argc, argv);
    plat::BatchPresenter presenter;  // it shows no window: a box goes to the error output
    plat::SetPresenter(&presenter);
    const std::string folder = argv[1];
    int rows = 45;
    bool pdfPrinter = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--pdf-printer") pdfPrinter = true;
        else rows = std::atoi(argv[i]);
    }
    try {
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        sample::WriteDataFolder(folder, sample::MasterPacket(), sample::DetailPacket(rows), bill, pdfPrinter);
        const std::string config = plat::JoinPath(folder, "CONFIG.CFG");
        if (!plat::FileExists(config)) sample::WriteConfigFile(config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velora-make-sample: %s\n", plat::FromGbk(e.what()).c_str());
        return 1;
    }
    std::printf("sample bill written to %s\n", plat::JoinPath(folder, "data").c_str());
    return 0;
}
