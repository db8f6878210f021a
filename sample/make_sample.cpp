// Writes the sample bill into a folder: data/table_b.xml (master), data/table_m.xml (detail),
// data/RPDB.mdb holding the bill's template as the report's basic style, and CONFIG.CFG, which
// lets the designer save over the basic style (unless the folder has one). With --pdf-printer
// it also makes the built-in PDF printer the default in the settings in force and has it write
// into <folder>/pdf.
//   velora-make-sample <folder> [detail rows] [--pdf-printer]
// A command line it does not understand writes nothing and exits 2.
#include <QGuiApplication>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/ui/desktop.h"
#include "platform/ui/ui.h"
#include "sample/SampleBill.h"

namespace {

constexpr int kDefaultRows = 45;

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velora-make-sample <folder> [detail rows] [--pdf-printer]\n"
                 "Writes the sample bill into <folder>: data/table_b.xml, data/table_m.xml, data/RPDB.mdb\n"
                 "and CONFIG.CFG.\n"
                 "  detail rows    the bill's number of detail rows, a whole number from 0 (default %d)\n"
                 "  --pdf-printer  make the built-in PDF printer the default in the settings file\n"
                 "                 (VELORA_REGISTRY) and have it write into <folder>/pdf\n"
                 "exit status: 0 written, 1 it could not be written, 2 the command line is wrong\n",
                 kDefaultRows);
}

// A wrong command line: says what is wrong, then the usage.
int WrongLine(const std::string& what) {
    std::fprintf(stderr, "velora-make-sample: %s\n", what.c_str());
    Usage(stderr);
    return 2;
}

// The row count a word gives: digits only, no more than an int holds; -1 when it is none.
int RowsOf(const std::string& word) {
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return -1;
    errno = 0;
    const long long n = std::strtoll(word.c_str(), nullptr, 10);
    if (errno == ERANGE || n > INT_MAX) return -1;
    return static_cast<int>(n);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    int rows = kDefaultRows;
    bool rowsGiven = false, pdfPrinter = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            Usage(stdout);
            return 0;
        }
        if (a == "--pdf-printer") pdfPrinter = true;
        else if (!a.empty() && a[0] == '-') return WrongLine("unknown option: " + a);
        else if (folder.empty()) {
            if (a.empty()) return WrongLine("the folder is an empty word");
            folder = a;
        } else if (!rowsGiven) {
            rows = RowsOf(a);
            if (rows < 0) return WrongLine("the number of detail rows must be a whole number from 0 to " +
                                           std::to_string(INT_MAX) + ": " + a);
            rowsGiven = true;
        } else return WrongLine("one word too many: " + a);
    }
    if (folder.empty()) return WrongLine("no folder given");

    plat::UseOffscreenWithoutDisplay();  // it shows no window: it needs no display
    QGuiApplication app(argc, argv);
    plat::BatchPresenter presenter;  // it shows no window: a box goes to the error output
    plat::SetPresenter(&presenter);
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
