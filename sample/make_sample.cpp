// Writes the sample bill into a folder: data/table_b.xml (master), data/table_m.xml (detail)
// and data/RPDB.mdb holding the bill's template as the report's basic style. With --pdf-printer
// it also makes the built-in PDF printer the default in the settings in force and has it write
// into <folder>/pdf.
//   velora-make-sample <folder> [detail rows] [--pdf-printer]
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/styles/StyleDatabase.h"
#include "platform/data/dataset.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "sample/SampleBill.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velora-make-sample <folder> [detail rows]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    int rows = 45;
    bool pdfPrinter = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--pdf-printer") pdfPrinter = true;
        else rows = std::atoi(argv[i]);
    }
    const std::string data = plat::JoinPath(folder, "data");
    plat::CreateDir(folder);
    plat::CreateDir(data);
    try {
        TClientDataSet master, detail;
        master.SetData(sample::MasterPacket());
        detail.SetData(sample::DetailPacket(rows));
        master.SaveToFile(plat::ToGbk(plat::JoinPath(data, "table_b.xml")), dfXML);
        detail.SaveToFile(plat::ToGbk(plat::JoinPath(data, "table_m.xml")), dfXML);
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        TStyleDatabase styles(plat::ToGbk(plat::JoinPath(data, "RPDB.mdb")));
        if (!styles.WriteRPTMode(0, sample::BasicStyleFile(), AnsiString(), bill)) return 1;
        if (pdfPrinter) {
            const std::string pdf = plat::JoinPath(folder, "pdf");
            plat::CreateDir(pdf);
            plat::Registry::WriteString("Software\\Velora\\Printing", "DefaultPrinter", "Velora PDF");
            plat::Registry::WriteString("Software\\Velora\\Printing", "PdfOutputFolder", plat::ToGbk(pdf));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velora-make-sample: %s\n", plat::FromGbk(e.what()).c_str());
        return 1;
    }
    std::printf("sample bill written to %s\n", data.c_str());
    return 0;
}
