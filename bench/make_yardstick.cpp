// Writes the speed yardstick's bill into a folder, as velora-make-sample writes the sample bill.
//   velora-make-yardstick <folder> <detail rows> [--pdf-printer]
// A command line it does not understand writes nothing and exits 2.
#include "bench/YardstickBill.h"
#include "sample/SampleBill.h"
#include "sample/WriterProgram.h"

int main(int argc, char** argv) {
    const sample::TWriterProgram program{
        "velora-make-yardstick",
        "Writes the speed yardstick's bill into <folder>: data/table_b.xml, data/table_m.xml and\n"
        "data/RPDB.mdb.\n",
        1, -1, "yardstick bill"};
    sample::TWriterOrder order;
    if (const int status = sample::ReadWriterLine(program, argc, argv, order); status >= 0) return status;
    return sample::RunWriter(program, argc, argv, order, [](const sample::TWriterOrder& o) {
        TMemoryStream bill;
        yardstick::WriteTemplate(bill);
        sample::WriteDataFolder(o.folder, yardstick::MasterPacket(), yardstick::DetailPacket(o.rows), bill,
                                o.pdfPrinter);
    });
}
