// The setup and page-range dialogs, answered through the recording presenter.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "engine/dialogs/PrinterDialogs.h"
#include "engine/printer/printer_fixture.h"

using namespace printer_test;

namespace {

// Searches the dialog's children, at any depth, for an object with that name. It records a failure
// and returns null when none is found, so a misnamed control shows up in the report by name.
template <class W>
W* Find(QDialog& d, const char* name) {
    W* w = d.findChild<W*>(name);
    if (!w) ADD_FAILURE() << "no control " << name;
    return w;
}

// Returns whatever result the dialog holds after the click. When the dialog refuses to close, this
// is still QDialog::Rejected, which ARefusedCustomSizeIsReportedAndTheDialogStays relies on.
int ClickOk(QDialog& d) {
    Find<QPushButton>(d, "BtnOk")->click();
    return d.result();
}

using SetupDialogs = PrinterFixture;

TEST_F(SetupDialogs, OpensOnTheNamedPaper) {
    struct Case {
        const char* paper;
        int index;
    } cases[] = {{"Letter", 0}, {"A5", 2}, {"Tabloid", 1} /* not listed: the paper in force, A4 */};
    for (const Case& c : cases) {
        // The handler captures c by reference, so each pass of the loop sees its own case.
        presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
            EXPECT_EQ(name, "Tfrm_prnSetDlg");
            EXPECT_EQ(d.windowTitle().toStdString(), "打印机设置");
            EXPECT_EQ(Find<QComboBox>(d, "cbPaperTypes")->currentIndex(), c.index) << c.paper;
            EXPECT_EQ(Find<QComboBox>(d, "cbPaperWidth")->currentIndex(), c.index);
            EXPECT_EQ(Find<QComboBox>(d, "cbPrinters")->currentText().toStdString(), "Laser");
            EXPECT_EQ(Find<QLineEdit>(d, "CurrentPrinter")->text().toStdString(), "Laser");
            EXPECT_FALSE(Find<QCheckBox>(d, "chbCustomer")->isChecked());
            EXPECT_FALSE(Find<QLineEdit>(d, "edwidth")->isEnabled());
            EXPECT_EQ(Find<QComboBox>(d, "cbPaperTypes")->count(), 5);
            EXPECT_EQ(Find<QComboBox>(d, "cbPaperTypes")->itemText(4).toStdString(), "自定义纸张");
            // Answering Rejected stands for the user cancelling, so ShowPrinterSetup must return
            // false and leave info unchanged.
            return QDialog::Rejected;
        };
        TCPrinterInfo info;
        info.PaperName = c.paper;
        info.Width = 7;
        EXPECT_FALSE(ShowPrinterSetup(info));
        EXPECT_EQ(info.Width, 7);  // untouched on cancel
    }
    // One dialog is recorded per case, and the global form pointer must be cleared once each has
    // closed.
    EXPECT_EQ(presenter.dialogs.size(), 3u);
    EXPECT_EQ(frm_prnSetDlg, nullptr);
}

TEST_F(SetupDialogs, AnswersMatchThePaperAndOrientationChosen) {
    struct Case {
        uint8_t openOrientation;
        int toggles;  // orientation changes made by the user
        uint8_t answer;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {0, 2, 0}, {1, 3, 0}};
    for (const Case& c : cases) {
        presenter.dialogHandler = [&](QDialog& d, const std::string&) {
            auto* portrait = Find<QRadioButton>(d, "rPortrait");
            auto* landscape = Find<QRadioButton>(d, "rLandscape");
            // Each pass checks the radio button that is not checked, so every iteration turns the
            // orientation exactly once.
            for (int i = 0; i < c.toggles; ++i) (portrait->isChecked() ? landscape : portrait)->setChecked(true);
            // For a named paper, the combo boxes keep the portrait size whichever orientation is
            // chosen.
            EXPECT_EQ(Find<QComboBox>(d, "cbPaperWidth")->currentText().toStdString(), "2100");
            EXPECT_EQ(Find<QComboBox>(d, "cbPaperHeight")->currentText().toStdString(), "2970");
            return ClickOk(d);
        };
        TCPrinterInfo info;
        info.PaperName = "A4";
        info.Orientation = c.openOrientation;
        ASSERT_TRUE(ShowPrinterSetup(info));
        EXPECT_EQ(info.Orientation, c.answer);
        EXPECT_EQ(info.PaperName, "A4");
        EXPECT_EQ(info.Width, 2100);
        EXPECT_EQ(info.Height, 2970);
        EXPECT_EQ(info.FromPage, -999);
        // The answer is also applied to the shared printer: its paper code and orientation must
        // follow the dialog.
        TPrinter* p = Printer();
        EXPECT_EQ(p->PaperCode(), 9);
        EXPECT_EQ(p->GetOrientation(), c.answer ? poLandscape : poPortrait);
    }
}

TEST_F(SetupDialogs, CustomPaper) {
    presenter.dialogHandler = [&](QDialog& d, const std::string&) {
        auto* w = Find<QLineEdit>(d, "edwidth");
        auto* h = Find<QLineEdit>(d, "edheight");
        EXPECT_TRUE(Find<QCheckBox>(d, "chbCustomer")->isChecked());
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(w->text().toStdString(), "1800");
        EXPECT_EQ(h->text().toStdString(), "1200");
        EXPECT_EQ(Find<QComboBox>(d, "cbPaperWidth")->currentText().toStdString(), "1800");
        EXPECT_EQ(Find<QComboBox>(d, "cbPaperHeight")->currentText().toStdString(), "1200");
        // Each change of orientation turns the page once; back and forth ends where it began.
        Find<QRadioButton>(d, "rLandscape")->setChecked(true);
        // Landscape swaps the two texts, so the width edit shows the old height.
        EXPECT_EQ(w->text().toStdString(), "1200");
        Find<QRadioButton>(d, "rPortrait")->setChecked(true);
        EXPECT_EQ(w->text().toStdString(), "1800");
        EXPECT_EQ(h->text().toStdString(), "1200");
        return ClickOk(d);
    };
    TCPrinterInfo info;
    // A paper named as the custom row opens with chbCustomer checked and the size edits enabled,
    // showing the stored width and height.
    info.PaperName = G("自定义纸张");
    info.Width = 1800;
    info.Height = 1200;
    ASSERT_TRUE(ShowPrinterSetup(info));
    EXPECT_EQ(info.Width, 1800);
    EXPECT_EQ(info.Height, 1200);
    EXPECT_EQ(Printer()->PaperWidth(), 1800);

    // Texts that are not numbers count as 2970 x 2100.
    presenter.dialogHandler = [&](QDialog& d, const std::string&) {
        Find<QLineEdit>(d, "edwidth")->setText("abc");
        Find<QLineEdit>(d, "edheight")->setText("");
        return ClickOk(d);
    };
    ASSERT_TRUE(ShowPrinterSetup(info));
    // The fallback gives the larger number to the width, whatever was typed in either edit.
    EXPECT_EQ(info.Width, 2970);
    EXPECT_EQ(info.Height, 2100);
}

TEST_F(SetupDialogs, ARefusedCustomSizeIsReportedAndTheDialogStays) {
    int okResult = -1;
    presenter.dialogHandler = [&](QDialog& d, const std::string&) {
        // A width of 9000 is refused: the first OK leaves the dialog open and reports one message.
        Find<QLineEdit>(d, "edwidth")->setText("9000");
        okResult = ClickOk(d);
        EXPECT_EQ(presenter.messages.size(), 1u);
        // The second OK, with width 2000, is accepted, so ShowPrinterSetup returns true.
        Find<QLineEdit>(d, "edwidth")->setText("2000");
        return ClickOk(d);
    };
    TCPrinterInfo info;
    info.PaperName = G("自定义纸张");
    info.Width = 1800;
    info.Height = 1200;
    ASSERT_TRUE(ShowPrinterSetup(info));
    EXPECT_EQ(okResult, QDialog::Rejected);
    ASSERT_EQ(presenter.messages.size(), 1u);
    // The message names the refused size as width x height, with the height kept from info.
    EXPECT_NE(presenter.messages[0].text.find("9000 x 1200"), std::string::npos) << presenter.messages[0].text;
    EXPECT_EQ(info.Width, 2000);
}

TEST_F(SetupDialogs, PaperChoiceAndPrinterChoice) {
    presenter.dialogHandler = [&](QDialog& d, const std::string&) {
        Find<QRadioButton>(d, "rLandscape")->setChecked(true);
        auto* types = Find<QComboBox>(d, "cbPaperTypes");
        // Choosing A5 resets the orientation chosen just before, and loads the A5 width.
        types->setCurrentIndex(2);  // A5: the orientation returns to portrait
        EXPECT_TRUE(Find<QRadioButton>(d, "rPortrait")->isChecked());
        EXPECT_EQ(Find<QComboBox>(d, "cbPaperWidth")->currentText().toStdString(), "1480");
        types->setCurrentIndex(4);  // the custom row
        EXPECT_TRUE(Find<QCheckBox>(d, "chbCustomer")->isChecked());
        EXPECT_TRUE(Find<QLineEdit>(d, "edheight")->isEnabled());
        // Another printer brings its papers, on its default paper.
        Find<QComboBox>(d, "cbPrinters")->setCurrentIndex(1);
        EXPECT_EQ(types->count(), 4);
        EXPECT_EQ(types->currentText().toStdString(), "A3");
        EXPECT_EQ(Find<QComboBox>(d, "cbPaperHeight")->currentText().toStdString(), "4200");
        // Index 2 on the second printer's list is the roll paper expected below.
        types->setCurrentIndex(2);
        return ClickOk(d);
    };
    TCPrinterInfo info;
    info.PaperName = "A4";
    ASSERT_TRUE(ShowPrinterSetup(info));
    EXPECT_EQ(info.PaperName, "Roll 80");
    EXPECT_EQ(info.Width, 800);
    EXPECT_EQ(info.Height, 2000);
    TPrinter* p = Printer();
    EXPECT_EQ(p->GetPrinter(), "Office");
    EXPECT_EQ(p->PaperCode(), 257);
    // A document is printed so the backend records a job, showing the dialog's choice reaches real
    // output. Sizes are in tenths of a millimetre: 800 x 2000 becomes the media name
    // roll_80x200mm.
    p->BeginDoc();
    p->EndDoc();
    EXPECT_EQ(backend.jobs.back()->printer, "Office");
    EXPECT_EQ(backend.jobs.back()->settings.media, "roll_80x200mm");
}

TEST_F(SetupDialogs, SetAsDefaultUsesThePrinterChosenInTheList) {
    presenter.dialogHandler = [&](QDialog& d, const std::string&) {
        // Button1 must make the printer chosen in the list the default, not the one currently in
        // force, and must update the CurrentPrinter text at once.
        Find<QComboBox>(d, "cbPrinters")->setCurrentIndex(1);
        Find<QPushButton>(d, "Button1")->click();
        EXPECT_EQ(Find<QLineEdit>(d, "CurrentPrinter")->text().toStdString(), "Office");
        EXPECT_FALSE(Find<QPushButton>(d, "Button2")->isVisible());
        return QDialog::Rejected;
    };
    TCPrinterInfo info;
    EXPECT_FALSE(ShowPrinterSetup(info));
    ASSERT_EQ(backend.defaultsSet.size(), 1u);
    EXPECT_EQ(backend.defaultsSet[0], "Office");
}

TEST_F(SetupDialogs, PrinterNotReadyShowsNoDialog) {
    // A stopped printer must stop the dialog from opening at all; only the message is shown.
    backend.status["Laser"] = plat::PrinterStatus{plat::kPrinterStopped, true};
    TCPrinterInfo info;
    EXPECT_FALSE(ShowPrinterSetup(info));
    EXPECT_TRUE(presenter.dialogs.empty());
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "当前打印机没有准备好,如果是网络打印机请检查是否有访问权限!");
}

TEST(PageSheet, ThumbnailLayout) {
    // The page is fitted to the height of a 151 x 204 box and centred across it. For example, 2100
    // x 204 / 2970 is about 144.2, giving a width of 144 and a left edge of (151 - 144) / 2,
    // rounded down to 3.
    TPageSheet a = PageSheetLayout(2100, 2970, 151, 204);
    EXPECT_TRUE(a.Drawn);
    EXPECT_EQ(a.Right - a.Left, 144);
    EXPECT_EQ(a.Bottom - a.Top, 204);
    EXPECT_EQ(a.Left, 3);
    EXPECT_EQ(a.Top, 0);
    EXPECT_EQ(a.MX, 1);
    EXPECT_EQ(a.MY, 1);
    // In landscape the page fills the width instead. The height is 104, centred as (204 - 104) / 2
    // = 50 from the top.
    TPageSheet b = PageSheetLayout(2970, 2100, 151, 204);
    EXPECT_EQ(b.Right - b.Left, 147);
    EXPECT_EQ(b.Bottom - b.Top, 104);
    EXPECT_EQ(b.Left, 2);
    EXPECT_EQ(b.Top, 50);
    EXPECT_EQ(b.MX, 0);
    EXPECT_EQ(b.MY, 0);
    // A zero width draws nothing.
    EXPECT_FALSE(PageSheetLayout(0, 2970, 151, 204).Drawn);
    EXPECT_FALSE(PageSheetLayout(100000, 1, 151, 204).Drawn);  // too wide for any height: nothing
}

// One run of AskPageRange. answer drives the dialog, copies is the expected return value (0 on
// cancel), and out is the range expected afterwards.
struct RangeCase {
    const char* what;
    TPageRange in;
    std::function<int(QDialog&)> answer;
    int32_t copies;
    TPageRange out;
};

TEST(PageRangeDialog, DefaultsAndAnswers) {
    testing_support::RecordingPresenter presenter;
    // Returns null when no spin box has that name.
    auto spin = [](QDialog& d, const char* n) { return d.findChild<QSpinBox*>(n); };
    // Button1 is the OK button of this dialog, unlike BtnOk in the setup dialog.
    auto ok = [](QDialog& d) {
        d.findChild<QPushButton*>("Button1")->click();
        return d.result();
    };
    RangeCase cases[] = {
        {"all pages of a long run", {1, 1500}, [&](QDialog& d) {
             EXPECT_EQ(d.windowTitle().toStdString(), "打印范围：");
             EXPECT_TRUE(d.findChild<QRadioButton*>("RallPage")->isChecked());
             // isVisibleTo is used because the dialog itself is never shown; it checks visibility
             // relative to the dialog.
             EXPECT_FALSE(d.findChild<QWidget*>("PanleNuber")->isVisibleTo(&d));
             EXPECT_EQ(spin(d, "Spd_from")->value(), 1);
             EXPECT_EQ(spin(d, "spd_to")->value(), 1500);
             EXPECT_EQ(spin(d, "Spd_Copys")->value(), 1);
             EXPECT_EQ(spin(d, "Spd_Copys")->maximum(), 999);
             return ok(d);
         }, 1, {1, 1500}},
        {"cancel", {1, 1500}, [](QDialog&) { return int(QDialog::Rejected); }, 0, {1, 1500}},
        {"a range with copies", {1, 10}, [&](QDialog& d) {
             d.findChild<QRadioButton*>("RbtRang")->click();
             EXPECT_TRUE(d.findChild<QWidget*>("PanleNuber")->isVisibleTo(&d));
             spin(d, "Spd_from")->setValue(2);
             spin(d, "spd_to")->setValue(3);
             spin(d, "Spd_Copys")->setValue(2);
             return ok(d);
         }, 2, {2, 3}},
        {"a range, then all pages again", {1, 10}, [&](QDialog& d) {
             d.findChild<QRadioButton*>("RbtRang")->click();
             spin(d, "Spd_from")->setValue(2);
             spin(d, "spd_to")->setValue(3);
             d.findChild<QRadioButton*>("RallPage")->click();
             return ok(d);
         }, 1, {1, 10}},
        {"copies clamp to 999", {1, 2}, [&](QDialog& d) {
             spin(d, "Spd_Copys")->setValue(5000);
             // The spin box limits the value to its maximum of 999, which becomes the returned
             // copy count.
             return ok(d);
         }, 999, {1, 2}},
    };
    for (RangeCase& c : cases) {
        // Captures c by reference and checks that every run opens the dialog named TDlgPageRange.
        presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
            EXPECT_EQ(name, "TDlgPageRange");
            return c.answer(d);
        };
        // A copy of the input is passed, since AskPageRange rewrites From and To in place.
        TPageRange range = c.in;
        EXPECT_EQ(AskPageRange(range), c.copies) << c.what;
        EXPECT_EQ(range.From, c.out.From) << c.what;
        EXPECT_EQ(range.To, c.out.To) << c.what;
    }
}

}  // namespace
