// The printer tests' printer set: two printers of the shared fake, and a fixture over them.
#pragma once
#include <gtest/gtest.h>

#include "engine/printer/CPrinters.h"
#include "common/fake_printers.h"
#include "common/recording_presenter.h"

namespace printer_test {

using testing_support::FakePaper;
using testing_support::FakePrinters;

// Two printers: "Laser" (default; Letter, A4, A5, B5 JIS; custom 100..3000 x 100..5000) and
// "Office" (A4, A3, its own "Roll 80"; no custom sizes).
inline void AddStandardPrinters(FakePrinters& b) {
    b.printers = {"Laser", "Office"};
    b.defaultPrinter = "Laser";
    plat::PrinterPapers laser;
    laser.papers = {FakePaper(1, "Letter", 2159, 2794, "na_letter_8.5x11in"),
                    FakePaper(9, "A4", 2100, 2970, "iso_a4_210x297mm"),
                    FakePaper(11, "A5", 1480, 2100, "iso_a5_148x210mm"),
                    FakePaper(13, "B5 (JIS)", 1820, 2570, "jis_b5_182x257mm")};
    laser.defaultIndex = 1;
    laser.custom = plat::CustomSizeRange{true, 100, 3000, 100, 5000};
    b.papers["Laser"] = laser;
    plat::PrinterPapers office;
    office.papers = {FakePaper(9, "ISO A4", 2100, 2970, "iso_a4_210x297mm"),
                     FakePaper(8, "A3", 2970, 4200, "iso_a3_297x420mm"),
                     FakePaper(257, "Roll 80", 800, 2000, "roll_80x200mm")};
    office.defaultIndex = 1;
    office.landscape = true;
    b.papers["Office"] = office;
}

// The index of a printer in the printer object's list; -1 when it is not listed.
inline int IndexOf(TPrinter& p, const AnsiString& name) {
    const auto& list = p.GetPrinters();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == name) return static_cast<int>(i);
    return -1;
}

// Installs the fake printers and a recording presenter, and gives each test a fresh printer object.
class PrinterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FreePrinter();
        AddStandardPrinters(backend);
    }
    void TearDown() override { FreePrinter(); }
    testing_support::RecordingPresenter presenter;
    FakePrinters backend;
};

}  // namespace printer_test
