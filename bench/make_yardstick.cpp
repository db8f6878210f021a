// Writes the speed yardstick's bill into a folder, as velora-make-sample writes the sample bill.
//   velora-make-yardstick <folder> <detail rows> [--pdf-printer]
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/YardstickBill.h"
#include "platform/base/text.h"
#include "sample/SampleBill.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velora-make-yardstick <folder> <detail rows> [--pdf-printer]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int rows = std::atoi(argv[2]);
    const bool pdfPrinter = argc > 3 && std::string(argv[3]) == "--pdf-printer";
    try {
        TMemoryStream bill;
        yardstick::WriteTemplate(bill);
        sample::WriteDataFolder(argv[1], yardstick::MasterPacket(), yardstick::DetailPacket(rows), bill, pdfPrinter);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velora-make-yardstick: %s\n", plat::FromGbk(e.what()).c_str());
        return 1;
    }
    return 0;
}
