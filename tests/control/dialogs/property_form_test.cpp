// The cell property dialog over two selected cells: what reaches both, what only the focus
// cell; the expression edit's filter and check; pictures taken into the module folder.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "control/designer/ColorForm.h"
#include "control/designer/PropertyForm.h"
#include "dialog_helpers.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"

using namespace dialog_test;
using testing_support::RecordingPresenter;

namespace {

// Returns -1 when the dialog stays open after OK, meaning a check refused the input, and otherwise
// the result it closed with.
int ClickOk(QDialog& d) {
    QTest::mouseClick(Find<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
    return d.isVisible() ? -1 : d.result();
}

// A path in the module folder, where the dialog keeps its pictures.
QString ModuleFile(const char* name) {
    return QString::fromStdString(plat::JoinPath(plat::NativeName(GetModulePath()), name));
}

// An unreadable file yields an empty array, so a missing file compares unequal to real content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PropertyDialog : public ::testing::Test {
protected:
    void SetUp() override {
        grid = MakeGrid(2, 1);
        a = CellAt(*grid, 0, 0);
        b = CellAt(*grid, 0, 1);
        // The cell added last becomes the focus cell; b receives the single-cell values.
        grid->AddSelectedCell(a);
        grid->AddSelectedCell(b);  // the focus cell
    }
    // Answers the dialog with `edit`; returns EditCellProperties' result.
    bool Run(const std::function<int(QDialog&)>& edit) {
        // `edit` decides the returned result itself, so a test can close with OK or Cancel.
        presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
            if (name != "TPropertyForm") return int(QDialog::Rejected);
            d.show();
            return edit(d);
        };
        return EditCellProperties(*grid);
    }
    RecordingPresenter presenter;
    std::unique_ptr<TReportControl> grid;
    TReportCell* a = nullptr;
    TReportCell* b = nullptr;
};

TEST_F(PropertyDialog, SharedValuesReachBothCellsTheRestOnlyTheFocusCell) {
    b->NumberFormat = 3;
    b->SymbolPrefix = G("$");
    b->CharSpacing = 250;  // shown clamped to 100
    b->CellWrap = false;
    // Bits 2 and 512 appear as LeftDiagonal2 and RightDiagonal2. Ticking RightDiagonal3 below adds
    // 1024.
    b->Diagonals = 2 | 512;
    b->TextColor = RGB(1, 2, 3);
    b->BackColor = RGB(4, 5, 6);
    b->HorzAlign = 2;
    b->VertAlign = 0;
    // Format 3 appears as the first radio with 3 decimals.
    ASSERT_TRUE(Run([](QDialog& d) {
        Shoot(d, "TPropertyForm");
        EXPECT_EQ(Utf8(d.windowTitle()), "单元格属性设置");
        EXPECT_TRUE(Find<QRadioButton>(d, "Rgb_Big0")->isChecked());
        EXPECT_EQ(Find<QSpinBox>(d, "decimal")->value(), 3);
        EXPECT_EQ(Find<QSpinBox>(d, "spe_CharacterExtra")->value(), 100);
        EXPECT_EQ(Utf8(Find<QLineEdit>(d, "Edit_moneyFlag")->text()), "$");
        EXPECT_TRUE(Find<QCheckBox>(d, "LeftDiagonal2")->isChecked());
        EXPECT_TRUE(Find<QCheckBox>(d, "RightDiagonal2")->isChecked());
        EXPECT_FALSE(Find<QCheckBox>(d, "LeftDiagonal1")->isChecked());
        EXPECT_EQ(Find<QComboBox>(d, "HorzAlign")->currentIndex(), 2);
        auto* panel = Find<TColorPanel>(d, "PanelColor");
        EXPECT_EQ(panel->FontColor(), RGB(1, 2, 3));
        EXPECT_EQ(panel->Color(), RGB(4, 5, 6));
        // Choosing 金额格式 stores NumberFormat -2 in b.
        ClickWidget(Find<QRadioButton>(d, "Rgb_Big1"));  // 金额格式
        Find<QCheckBox>(d, "TopLine")->setChecked(false);
        Find<QSpinBox>(d, "LeftLineWidth")->setValue(3);
        Find<QCheckBox>(d, "RightDiagonal3")->setChecked(true);
        // Stored trimmed as ￥.
        Find<QLineEdit>(d, "Edit_moneyFlag")->setText(QStringLiteral("  ￥ "));
        Find<QComboBox>(d, "VertAlign")->setCurrentIndex(2);
        Find<QCheckBox>(d, "Chb_CellWrap")->setChecked(true);
        QTest::keyClicks(Find<QLineEdit>(d, "Edt_Express"), "*2");
        return ClickOk(d);
    }));
    // Lines, diagonals, colours and alignment reach both selected cells.
    for (TReportCell* c : {a, b}) {
        EXPECT_FALSE(c->TopLine);
        EXPECT_EQ(c->LeftLineWidth, 3);
        EXPECT_EQ(c->Diagonals, 2u | 512u | 1024u);
        EXPECT_EQ(c->TextColor, RGB(1, 2, 3));
        EXPECT_EQ(c->BackColor, RGB(4, 5, 6));
        EXPECT_EQ(c->HorzAlign, 2);
        EXPECT_EQ(c->VertAlign, 2);
    }
    // Format, symbol, spacing, wrap and expression go to the focus cell only.
    EXPECT_EQ(b->NumberFormat, -2);
    EXPECT_EQ(b->SymbolPrefix, G("￥"));
    EXPECT_EQ(b->CharSpacing, 100);
    EXPECT_TRUE(b->CellWrap);
    EXPECT_EQ(b->CellExpression, "*2");
    // The first selected cell keeps its own.
    EXPECT_EQ(a->NumberFormat, -1);
    EXPECT_EQ(a->SymbolPrefix, "");
    EXPECT_EQ(a->CharSpacing, 0);
    EXPECT_FALSE(a->CellWrap);
    EXPECT_EQ(a->CellExpression, "");
}

// Each case gives the format b opens with, the radio and decimals shown for it, an optional radio
// click or decimals change, and the format stored after OK. Format 12, for example, shows 8
// decimals and stores 8.
TEST_F(PropertyDialog, NumberFormatsShownAndStored) {
    struct Case {
        int32_t format;
        int item, decimals;       // shown
        const char* choose;       // radio clicked, or nullptr
        int setDecimals;          // decimals typed, or -9
        int32_t stored;
    } cases[] = {
        {-4, 0, -1, nullptr, -9, -4},  // the long date survives an unrelated edit
        {-4, 0, -1, nullptr, 2, 2},
        {-3, 2, -1, nullptr, -9, -3},
        {-2, 1, -1, nullptr, -9, -2},
        {3, 0, 3, "Rgb_Big1", -9, -2},
        {12, 0, 8, nullptr, -9, 8},
        {-1, 0, -1, "Rgb_Big2", -9, -3},
    };
    for (const Case& c : cases) {
        b->NumberFormat = c.format;
        ASSERT_TRUE(Run([&](QDialog& d) {
            EXPECT_TRUE(Find<QRadioButton>(d, ("Rgb_Big" + std::to_string(c.item)).c_str())->isChecked()) << c.format;
            EXPECT_EQ(Find<QSpinBox>(d, "decimal")->value(), c.decimals) << c.format;
            if (c.choose) ClickWidget(Find<QRadioButton>(d, c.choose));
            if (c.setDecimals != -9) Find<QSpinBox>(d, "decimal")->setValue(c.setDecimals);
            return ClickOk(d);
        }));
        EXPECT_EQ(b->NumberFormat, c.stored) << c.format;
        // The first selected cell keeps -1 after every case.
        EXPECT_EQ(a->NumberFormat, -1);
    }
    // Cancel writes nothing.
    b->NumberFormat = 5;
    // Cancel returns false and leaves format 5 in place, even though a radio was clicked.
    EXPECT_FALSE(Run([](QDialog& d) {
        ClickWidget(Find<QRadioButton>(d, "Rgb_Big1"));
        QTest::mouseClick(Find<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        return d.result();
    }));
    EXPECT_EQ(b->NumberFormat, 5);
}

TEST_F(PropertyDialog, AccountingTickSetsDecimalsToMinusOne) {
    ASSERT_TRUE(Run([](QDialog& d) {
        auto* decimals = Find<QSpinBox>(d, "decimal");
        auto* accounting = Find<QCheckBox>(d, "accounttotal");
        decimals->setValue(4);
        // Ticking accounting style forces the decimals from 4 to -1.
        ClickWidget(accounting);
        EXPECT_EQ(decimals->value(), -1);
        decimals->setValue(2);
        ClickWidget(accounting);  // unticking changes nothing
        EXPECT_EQ(decimals->value(), 2);
        // Ticked again before OK, so b stores AccountingStyle with NumberFormat -1; a stays
        // unticked.
        ClickWidget(accounting);
        return ClickOk(d);
    }));
    EXPECT_TRUE(b->AccountingStyle);
    EXPECT_EQ(b->NumberFormat, -1);
    EXPECT_FALSE(a->AccountingStyle);
}

TEST_F(PropertyDialog, ExpressionKeysFilteredAndPastedTextChecked) {
    ASSERT_TRUE(Run([this](QDialog& d) {
        auto* edit = Find<QLineEdit>(d, "Edt_Express");
        // The key filter drops 'a' and ','; digits, operators and parentheses pass.
        QTest::keyClicks(edit, "a,(1+2)*3^2");
        EXPECT_EQ(Utf8(edit->text()), "(1+2)*3^2");
        edit->clear();
        QApplication::clipboard()->setText("abc");
        // Pasted text bypasses the key filter, and the parser check on OK refuses it instead.
        edit->paste();
        EXPECT_EQ(Utf8(edit->text()), "abc");
        EXPECT_EQ(ClickOk(d), -1);  // refused with the parser's message, the dialog stays
        EXPECT_EQ(presenter.messages.size(), 1u);
        edit->setText("*(1+2)/4");
        return ClickOk(d);
    }));
    // The only message is the parser's refusal of "abc".
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_FALSE(presenter.messages[0].text.empty());
    EXPECT_EQ(b->CellExpression, "*(1+2)/4");
}

TEST_F(PropertyDialog, PicturesComeFromTheModuleFolderUntouched) {
    const QString inModule = ModuleFile("logo.bmp");
    QImage(8, 8, QImage::Format_RGB32).save(inModule, "BMP");
    const QByteArray before = ReadAll(inModule);
    ASSERT_FALSE(before.isEmpty());
    // Another picture of the same name elsewhere, and a file that is no picture.
    QDir().mkpath(ModuleFile("other"));
    QImage other(4, 4, QImage::Format_RGB32);
    other.fill(Qt::red);
    other.save(ModuleFile("other/logo.bmp"), "BMP");
    QFile text(ModuleFile("other/notes.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    // Each click on Button1 opens the picture dialog, which takes the next answer in turn.
    std::vector<QString> answers = {inModule, ModuleFile("other/logo.bmp"), ModuleFile("other/notes.bmp")};
    size_t next = 0;
    presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
        if (name == "PictureDialog") {
            auto& fd = static_cast<QFileDialog&>(d);
            // The file dialog opens in the module folder with only bitmaps listed.
            EXPECT_EQ(fd.directory().absolutePath().toStdString(), plat::NativeName(GetModulePath()));
            EXPECT_EQ(fd.nameFilters(), QStringList{"Bitmaps (*.bmp)"});
            return ChooseFile(d, answers[next++]);
        }
        d.show();
        auto* path = Find<QLineEdit>(d, "bmppath");
        for (int i = 0; i < 3; ++i) QTest::mouseClick(Find<QPushButton>(d, "Button1"), Qt::LeftButton);
        EXPECT_EQ(Utf8(path->text()), "logo.bmp");  // the two refusals left it as the first choice put it
        return ClickOk(d);
    };
    ASSERT_TRUE(EditCellProperties(*grid));
    EXPECT_EQ(b->PicturePath, "logo.bmp");
    // Choosing the picture already in the module folder leaves its bytes untouched.
    EXPECT_EQ(ReadAll(inModule), before);
    EXPECT_EQ(presenter.messages.size(), 2u);  // the name clash and the non-picture
    // The non-picture was never copied into the module folder.
    EXPECT_FALSE(QFile::exists(ModuleFile("notes.bmp")));

    // A picture from elsewhere whose name is free is copied in.
    QFile::remove(ModuleFile("fresh.bmp"));
    other.save(ModuleFile("other/fresh.bmp"), "BMP");
    answers = {ModuleFile("other/fresh.bmp")};
    next = 0;
    presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
        if (name == "PictureDialog") {
            return ChooseFile(d, answers[next++]);
        }
        QTest::mouseClick(Find<QPushButton>(d, "Button1"), Qt::LeftButton);
        return ClickOk(d);
    };
    ASSERT_TRUE(EditCellProperties(*grid));
    EXPECT_EQ(b->PicturePath, "fresh.bmp");
    // The copy in the module folder matches the source byte for byte, and the cell stores only the
    // bare file name.
    EXPECT_EQ(ReadAll(ModuleFile("fresh.bmp")), ReadAll(ModuleFile("other/fresh.bmp")));
}

TEST_F(PropertyDialog, MissingPictureIsReportedAndNotStored) {
    b->PicturePath = "";
    presenter.messages.clear();
    ASSERT_TRUE(Run([](QDialog& d) {
        Find<QLineEdit>(d, "bmppath")->setText("nope.bmp");
        // OK still closes the dialog, so Run returns true, though the missing file is reported.
        return ClickOk(d);
    }));
    ASSERT_EQ(presenter.messages.size(), 1u);
    // The message names the module folder and the file, with a carriage return in the text.
    EXPECT_EQ(presenter.messages[0].text, "找不到文件\"" + plat::FromGbk(GetModulePath()) +
                                              "/nope.bmp，文件必\r须存放在与当前打印程序相同的目录下");
    // The missing file's name is not stored in the cell.
    EXPECT_EQ(b->PicturePath, "");
}

}  // namespace
