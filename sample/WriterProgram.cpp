/*
 * Parses the command line of the programs that write a bill, then runs their writing step inside a
 * Qt GUI application that needs no display. ReadWriterLine fills a TWriterOrder or returns an exit
 * status, and the caller stops on any status of 0 or more. RunWriter then chooses the offscreen
 * platform and installs a batch presenter before it calls the write function. A std::exception
 * thrown by that function becomes exit status 1.
 */
#include "sample/WriterProgram.h"

#include <QGuiApplication>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/ui/desktop.h"
#include "platform/ui/ui.h"

namespace sample {
namespace {

void Usage(const TWriterProgram& program, std::FILE* out) {
    // The rows argument is shown in square brackets when a default exists and in angle brackets
    // when it must be given; program.writes ends with its own newline.
    std::fprintf(out, "usage: %s <folder> %s [--pdf-printer]\n%s", program.name,
                 program.defaultRows >= 0 ? "[detail rows]" : "<detail rows>", program.writes);
    std::fprintf(out, "  detail rows    the bill's number of detail rows, a whole number from %d", program.fewestRows);
    if (program.defaultRows >= 0) std::fprintf(out, " (default %d)", program.defaultRows);
    std::fprintf(out,
                 "\n"
                 "  --pdf-printer  make the built-in PDF printer the default in the settings file\n"
                 "                 (VELORA_REGISTRY) and have it write into <folder>/pdf\n"
                 "exit status: 0 written, 1 it could not be written, 2 the command line is wrong\n");
}

// A wrong command line: says what is wrong, then the usage.
int WrongLine(const TWriterProgram& program, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.name, what.c_str());
    Usage(program, stderr);
    return 2;
}

// The row count a word gives: digits only, no more than an int holds; -1 when it is none.
int RowsOf(const std::string& word) {
    // Only plain digits pass, so a sign, spaces or a suffix such as "12abc" give -1, even though
    // strtoll would accept part of them; "007" gives 7.
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) return -1;
    errno = 0;
    const long long n = std::strtoll(word.c_str(), nullptr, 10);
    // A digit string too long for long long sets ERANGE; one that fits but exceeds INT_MAX, such
    // as "3000000000", is refused as well.
    if (errno == ERANGE || n > INT_MAX) return -1;
    return static_cast<int>(n);
}

}  // namespace

int ReadWriterLine(const TWriterProgram& program, int argc, char** argv, TWriterOrder& order) {
    // The order is reset first, so nothing from the caller's earlier value remains.
    order = TWriterOrder{};
    order.rows = program.defaultRows;
    bool rowsGiven = false;
    // The first word that does not start with '-' is the folder, the second is the row count, and
    // a third is an error; options may stand anywhere.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // --help takes effect only if no earlier word was rejected, because each error returns as
        // soon as it is met.
        if (a == "-h" || a == "--help") {
            Usage(program, stdout);
            return 0;
        }
        if (a == "--pdf-printer") order.pdfPrinter = true;
        else if (!a.empty() && a[0] == '-') return WrongLine(program, "unknown option: " + a);
        else if (order.folder.empty()) {
            if (a.empty()) return WrongLine(program, "the folder is an empty word");
            order.folder = a;
        } else if (!rowsGiven) {
            // A word that is not a count becomes -1, which fails the range check below whenever
            // fewestRows is 0 or more; an empty word fails the same way.
            order.rows = RowsOf(a);
            if (order.rows < program.fewestRows)
                return WrongLine(program, "the number of detail rows must be a whole number from " +
                                              std::to_string(program.fewestRows) + " to " + std::to_string(INT_MAX) +
                                              ": " + a);
            rowsGiven = true;
        } else return WrongLine(program, "one word too many: " + a);
    }
    if (order.folder.empty()) return WrongLine(program, "no folder given");
    if (!rowsGiven && program.defaultRows < 0) return WrongLine(program, "no number of detail rows given");
    // -1 can never be an exit status, so it marks a complete order.
    return -1;
}

int RunWriter(const TWriterProgram& program, int argc, char** argv, const TWriterOrder& order,
              const std::function<void(const TWriterOrder&)>& write) {
    // This must come before the QGuiApplication is constructed, because Qt chooses its platform
    // when that object is built.
    plat::UseOffscreenWithoutDisplay();  // it shows no window: it needs no display
    QGuiApplication app(argc, argv);
    plat::BatchPresenter presenter;  // it shows no window: a box goes to the error output
    plat::SetPresenter(&presenter);
    try {
        // Only exceptions derived from std::exception become status 1; the success line below is
        // printed only when write returns normally.
        write(order);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.name, plat::FromGbk(e.what()).c_str());
        return 1;
    }
    std::printf("%s written to %s\n", program.writtenWhat, plat::JoinPath(order.folder, "data").c_str());
    return 0;
}

}  // namespace sample
