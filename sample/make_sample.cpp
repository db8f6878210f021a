// Writes the sample bill into a folder: data/table_b.xml (master), data/table_m.xml (detail),
// data/RPDB.mdb holding the bill's template as the report's basic style, and CONFIG.CFG, which
// lets the designer save over the basic style (unless the folder has one). With --pdf-printer
// it also makes the built-in PDF printer the default in the settings in force and has it write
// into <folder>/pdf.
//   velora-make-sample <folder> [detail rows] [--pdf-printer]
// A command line it does not understand writes nothing and exits 2.
#include "platform/base/files.h"
#include "sample/SampleBill.h"
#include "sample/WriterProgram.h"

int main(int argc, char** argv) {
    const sample::TWriterProgram program{
        "velora-make-sample",
        "Writes the sample bill into <folder>: data/table_b.xml, data/table_m.xml, data/RPDB.mdb\n"
        "and CONFIG.CFG.\n",
        0, 45, "sample bill"};
    sample::TWriterOrder order;
    if (const int status = sample::ReadWriterLine(program, argc, argv, order); status >= 0) return status;
    return sample::RunWriter(program, argc, argv, order, [](const sample::TWriterOrder& o) {
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        sample::WriteDataFolder(o.folder, sample::MasterPacket(), sample::DetailPacket(o.rows), bill, o.pdfPrinter);
        const std::string config = plat::JoinPath(o.folder, "CONFIG.CFG");
        if (!plat::FileExists(config)) sample::WriteConfigFile(config);
    });
}
