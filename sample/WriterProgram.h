// What the programs that write a bill into a data folder (velora-make-sample,
// velora-make-yardstick) share: their command line, <folder> [detail rows] [--pdf-printer] and
// --help, and their run on Qt's GUI application, which needs no display.
#pragma once
#include <functional>
#include <string>

namespace sample {

// One such program.
struct TWriterProgram {
    const char* name;         // as its messages name it
    const char* writes;       // the usage's line(s) on what it writes, "\n" at the end
    int fewestRows;           // the smallest row count it takes
    int defaultRows;          // the row count when none is given; -1: one must be given
    const char* writtenWhat;  // the start of its line on success: "sample bill"
};

// What the command line asks to write.
struct TWriterOrder {
    std::string folder;
    int rows = 0;
    bool pdfPrinter = false;
};

// Reads the command line before anything else is done. Returns -1 with order filled when there is
// something to write; otherwise the exit status: 0 after --help (the usage on the output), 2 for a
// command line it does not understand (named on the error output with the usage). Either way
// nothing is written.
int ReadWriterLine(const TWriterProgram& program, int argc, char** argv, TWriterOrder& order);

// Runs write(order) on Qt's GUI application: on the offscreen platform where there is no display,
// a message box going to the error output. Returns the exit status: 0 written (said on the
// output), 1 when write threw (its message on the error output).
int RunWriter(const TWriterProgram& program, int argc, char** argv, const TWriterOrder& order,
              const std::function<void(const TWriterOrder&)>& write);

}  // namespace sample
