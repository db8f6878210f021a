// The split, row-height, open-template, box-filler, border and colour dialogs, answered
// through the recording presenter and driven by object name.
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "control/designer/BorderForm.h"
#include "control/designer/ColorForm.h"
#include "control/designer/SaveStyleDialog.h"
#include "control/designer/SmallDialogs.h"
#include "dialog_helpers.h"
#include "engine/run/Capital.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "platform/gdi/gdi_qt.h"

using namespace dialog_test;
using testing_support::RecordingPresenter;

namespace {

// Clicks a button of the shown dialog; -1 when the dialog stays open, else its result.
int Click(QDialog& d, const char* button) {
    // The dialog is shown first so that `isVisible` afterwards tells whether the button closed it.
    // -1 means validation kept it open.
    d.show();
    QTest::mouseClick(Find<QPushButton>(d, button), Qt::LeftButton);
    return d.isVisible() ? -1 : d.result();
}

// The limit counts GBK bytes. Ten CJK characters of two bytes each fill the 20 bytes, so the
// eleventh is refused. After 18 ASCII bytes, only "ab" of "abc" fits.
TEST(SaveStyleDialog, DescriptionLimitedToTwentyGbkBytes) {
    TsaveForm form;
    form.Edt_type->clear();
    TypeText(form.Edt_type, QStringLiteral("一二三四五六七八九十一"));
    EXPECT_EQ(Utf8(form.Edt_type->text()), "一二三四五六七八九十");
    form.Edt_type->setText("123456789012345678");
    QTest::keyClicks(form.Edt_type, "abc");
    EXPECT_EQ(Utf8(form.Edt_type->text()), "123456789012345678ab");
}

TEST(VSplitDialog, CountBetweenTwoAndFifty) {
    RecordingPresenter presenter;
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "TVSplitForm");
        Shoot(d, "TVSplitForm");
        EXPECT_EQ(Utf8(d.windowTitle()), "纵向拆分单元格");
        auto* spin = Find<QSpinBox>(d, "VSplitCount");
        EXPECT_EQ(spin->value(), 2);
        // The spin box clamps to 2..50: 80 becomes 50 and 1 becomes 2.
        spin->setValue(80);
        EXPECT_EQ(spin->value(), 50);
        spin->setValue(1);
        EXPECT_EQ(spin->value(), 2);
        spin->setValue(7);
        return Click(d, "BitBtn1");
    };
    int32_t count = 0;
    EXPECT_TRUE(AskVSplitCount(count));
    EXPECT_EQ(count, 7);
    // Cancel returns false and leaves `count` at the 7 from the accepted run.
    presenter.dialogHandler = [](QDialog& d, const std::string&) { return Click(d, "BitBtn2"); };
    EXPECT_FALSE(AskVSplitCount(count));
    EXPECT_EQ(count, 7);
}

// The row-height question reuses the TfrmNewTable form, with its second label and edit hidden. The
// edit opens on the height passed in, 24 here.
TEST(LineHeightDialog, RowHeightForm) {
    RecordingPresenter presenter;
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "TfrmNewTable");
        Shoot(d, "TfrmNewTable");
        EXPECT_EQ(Utf8(d.windowTitle()), "请输入行高");
        EXPECT_EQ(Utf8(Find<QLabel>(d, "Label1")->text()), "行高");
        EXPECT_FALSE(Find<QLineEdit>(d, "Edit2")->isVisible());
        EXPECT_FALSE(Find<QLabel>(d, "Label2")->isVisible());
        auto* edit = Find<QLineEdit>(d, "Edit1");
        EXPECT_EQ(Utf8(edit->text()), "24");
        edit->clear();
        // The key filter passes digits only, so "3a,-x5 " becomes "35".
        QTest::keyClicks(edit, "3a,-x5 ");  // only digits pass
        EXPECT_EQ(Utf8(edit->text()), "35");
        return Click(d, "BitBtn1");
    };
    int32_t height = 24;
    EXPECT_TRUE(AskLineHeight(height));
    EXPECT_EQ(height, 35);
    // A valid height closes the dialog without any message.
    EXPECT_TRUE(presenter.messages.empty());
}

TEST(LineHeightDialog, BadInputKeepsTheDialogOpenAndCancelKeepsTheHeight) {
    RecordingPresenter presenter;
    // Each bad text is refused with a message and the dialog stays; then a good one closes it.
    const char* bad[] = {"", "0", "1001", "99999999999999", "12abc"};
    presenter.dialogHandler = [&](QDialog& d, const std::string&) {
        auto* edit = Find<QLineEdit>(d, "Edit1");
        for (const char* text : bad) {
            edit->setText(QString::fromUtf8(text));  // pasted text passes the key filter
            EXPECT_EQ(Click(d, "BitBtn1"), -1) << text;
        }
        // 1000 is the upper bound and is accepted, closing the dialog.
        edit->setText("1000");
        return Click(d, "BitBtn1");
    };
    int32_t height = 20;
    EXPECT_TRUE(AskLineHeight(height));
    EXPECT_EQ(height, 1000);
    // Exactly one message per refused text, all with the same text and title.
    ASSERT_EQ(presenter.messages.size(), std::size(bad));
    EXPECT_EQ(presenter.messages[0].text, "请输入1到1000之间的整数");
    EXPECT_EQ(presenter.messages[0].title, "Velora系统提示！");

    // Cancel with an edited or empty text: no error, the height stays.
    for (const char* text : {"77", ""}) {
        presenter.dialogHandler = [&](QDialog& d, const std::string&) {
            Find<QLineEdit>(d, "Edit1")->setText(text);
            return Click(d, "BitBtn2");
        };
        // The height is reset before each cancel, so the check shows that cancel leaves it alone,
        // whether the edit holds "77" or nothing.
        height = 20;
        EXPECT_FALSE(AskLineHeight(height));
        EXPECT_EQ(height, 20);
    }
}

TEST(StylePathDialog, TrimsTheEntryAndBrowsesTheDataFolder) {
    RecordingPresenter presenter;
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "TFrmSetFilePath");
        Shoot(d, "TFrmSetFilePath");
        // OK trims the leading and trailing spaces and the tab from the entry.
        Find<QLineEdit>(d, "Edt_path")->setText("  d:\\a.KFL  \t");
        return Click(d, "BitBtn1");
    };
    AnsiString path = "old";
    AskStyleFilePath(path);
    EXPECT_EQ(path, "d:\\a.KFL");

    presenter.dialogHandler = [](QDialog& d, const std::string&) {
        Find<QLineEdit>(d, "Edt_path")->setText("x.KFL");
        return Click(d, "BitBtn2");
    };
    // Unlike the height dialog, cancel here clears the path to an empty string instead of keeping
    // "d:\\a.KFL".
    AskStyleFilePath(path);
    EXPECT_EQ(path, "");

    // 浏览(&R): the file dialog starts in the data folder with the .KFL filter.
    const std::string data = plat::NativeName(GetDataPath());
    // The data folder is created and an empty .KFL file is written into it, so the file dialog
    // opened by browsing has a real file to choose.
    plat::CreateDir(data);
    const std::string file = plat::JoinPath(data, "样式.KFL");
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // One handler answers both dialogs by name: the path form and the OpenDialog it opens from
    // BitBtn3.
    presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
        if (name == "OpenDialog") {
            auto& fd = static_cast<QFileDialog&>(d);
            EXPECT_EQ(fd.directory().absolutePath().toStdString(), data);
            EXPECT_EQ(fd.nameFilters(), QStringList{QStringLiteral("报表样式文件(*.KFL)")});
            return ChooseFile(d, QString::fromStdString(file));
        }
        // Browsing leaves the form open, so this Click returns -1; the chosen file must then stand
        // in the edit.
        Click(d, "BitBtn3");
        EXPECT_EQ(Find<QLineEdit>(d, "Edt_path")->text().toStdString(), file);
        return Click(d, "BitBtn1");
    };
    AskStyleFilePath(path);
    EXPECT_EQ(path, G(file));
    ASSERT_GE(presenter.dialogs.size(), 2u);
    // The file dialog is recorded after the form, because it is opened while the form is shown.
    EXPECT_EQ(presenter.dialogs[presenter.dialogs.size() - 2], "TFrmSetFilePath");
    EXPECT_EQ(presenter.dialogs.back(), "OpenDialog");
}

class BoxFiller : public ::testing::Test {
protected:
    // The stored value is removed before and after each test, so a value left by another test
    // cannot change the default shown or the value read back.
    void SetUp() override { plat::Registry::DeleteValue(kKey, "RegUnicode"); }
    void TearDown() override { plat::Registry::DeleteValue(kKey, "RegUnicode"); }
    // The stored value is read back through GetRegUnicode rather than straight from the registry.
    static AnsiString Stored() {
        AnsiString v;
        GetRegUnicode(v);
        return v;
    }
    static constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RegUnicode";
    RecordingPresenter presenter;
};

TEST_F(BoxFiller, DefaultShownAndStoredOnOk) {
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "Tfrm_RegUnicode");
        Shoot(d, "Tfrm_RegUnicode");
        EXPECT_EQ(Utf8(d.windowTitle()), "注册特殊打印字符");
        auto* edit = Find<QLineEdit>(d, "edt_Code");
        // With nothing stored, the edit shows ⊕ in a 48-pixel font whose family is mapped from 宋体.
        EXPECT_EQ(Utf8(edit->text()), "⊕");
        EXPECT_EQ(edit->font().pixelSize(), 48);
        EXPECT_EQ(edit->font().family(), plat::MapFaceName(QStringLiteral("宋体")));
        return Click(d, "BitBtn1");
    };
    ShowRegUnicodeDialog();
    EXPECT_EQ(Stored(), G("⊕"));

    // The stored value is shown next time; Cancel writes nothing.
    presenter.dialogHandler = [](QDialog& d, const std::string&) {
        auto* edit = Find<QLineEdit>(d, "edt_Code");
        EXPECT_EQ(Utf8(edit->text()), "⊕");
        // The edit is changed and then cancelled: the stored ⊕ must survive, and it is also what
        // the form shows on its second opening.
        edit->setText("#");
        return Click(d, "BitBtn2");
    };
    ShowRegUnicodeDialog();
    EXPECT_EQ(Stored(), G("⊕"));
}

TEST_F(BoxFiller, TextBeyondTwoGbkBytesOrOutsideGbkIsRefused) {
    presenter.dialogHandler = [](QDialog& d, const std::string&) {
        auto* edit = Find<QLineEdit>(d, "edt_Code");
        edit->clear();
        // Typing stops at two GBK bytes, so the third ASCII letter is dropped.
        QTest::keyClicks(edit, "abc");  // typing stops at two bytes
        EXPECT_EQ(Utf8(edit->text()), "ab");
        // Each of these is refused on OK with a message and the dialog stays open; the four
        // messages are counted below.
        for (const char* text : {"abc", "一a", "😀", "€"}) {
            edit->setText(QString::fromUtf8(text));  // set from code, bypassing the limit
            EXPECT_EQ(Click(d, "BitBtn1"), -1) << text;
        }
        // ※ fits in two GBK bytes and is accepted and stored.
        edit->setText(QStringLiteral("※"));
        return Click(d, "BitBtn1");
    };
    ShowRegUnicodeDialog();
    EXPECT_EQ(presenter.messages.size(), 4u);
    EXPECT_EQ(Stored(), G("※"));
}

TEST(BorderDialog, TicksAllOrNoneAndAppliesToEverySelectedCell) {
    RecordingPresenter presenter;
    auto grid = MakeGrid(3, 2);
    TReportCell* a = CellAt(*grid, 0, 0);
    TReportCell* b = CellAt(*grid, 1, 2);
    b->LeftLineWidth = 4;
    b->TopLineStyle = 3;
    b->RightLine = false;
    b->BottomLineWidth = 9;  // shown clamped to 5
    grid->AddSelectedCell(a);
    grid->AddSelectedCell(b);  // the focus cell
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "TBorderForm");
        Shoot(d, "TBorderForm");
        // The form is filled from `b`, the last cell added. Its bottom width of 9 shows as 5 and
        // its right line as unticked.
        EXPECT_EQ(Find<QSpinBox>(d, "LeftLineWidth")->value(), 4);
        EXPECT_EQ(Find<QSpinBox>(d, "BottomLineWidth")->value(), 5);
        EXPECT_EQ(Find<QComboBox>(d, "toplinestyle")->currentIndex(), 3);
        EXPECT_FALSE(Find<QCheckBox>(d, "RightLine")->isChecked());
        // Button1 unticks all four sides but leaves the widths and styles as they were.
        Click(d, "Button1");  // 全部取消
        for (const char* n : {"LeftLine", "TopLine", "RightLine", "BottomLine"})
            EXPECT_FALSE(Find<QCheckBox>(d, n)->isChecked());
        EXPECT_EQ(Find<QSpinBox>(d, "LeftLineWidth")->value(), 4);
        EXPECT_EQ(Find<QComboBox>(d, "toplinestyle")->currentIndex(), 3);
        Click(d, "Button2");  // 全部选取
        for (const char* n : {"LeftLine", "TopLine", "RightLine", "BottomLine"})
            EXPECT_TRUE(Find<QCheckBox>(d, n)->isChecked());
        Find<QCheckBox>(d, "TopLine")->setChecked(false);
        Find<QComboBox>(d, "rightlinestyle")->setCurrentIndex(4);
        // OK writes the whole form to every selected cell, so `a` receives `b`'s widths and top
        // style as well as the new tick state and right style.
        return Click(d, "BitBtn1");
    };
    ASSERT_TRUE(EditCellBorders(*grid));
    for (TReportCell* c : {a, b}) {
        EXPECT_TRUE(c->LeftLine);
        EXPECT_FALSE(c->TopLine);
        EXPECT_TRUE(c->RightLine);
        EXPECT_EQ(c->LeftLineWidth, 4);
        // The bottom width is the clamped 5 shown in the form, so `b`'s stored 9 is overwritten.
        EXPECT_EQ(c->BottomLineWidth, 5);
        EXPECT_EQ(c->TopLineStyle, 3);
        EXPECT_EQ(c->RightLineStyle, 4);
    }
    // Cancel changes nothing.
    presenter.dialogHandler = [](QDialog& d, const std::string&) {
        // All sides are unticked and then cancelled: `a` keeps its left line, so nothing was
        // applied.
        Click(d, "Button1");
        return Click(d, "BitBtn2");
    };
    EXPECT_FALSE(EditCellBorders(*grid));
    EXPECT_TRUE(a->LeftLine);
}

TEST(ColorDialog, ButtonsPickColoursAndOkAppliesThemToEverySelectedCell) {
    RecordingPresenter presenter;
    auto grid = MakeGrid(2, 1);
    TReportCell* a = CellAt(*grid, 0, 0);
    TReportCell* b = CellAt(*grid, 0, 1);
    b->TextColor = RGB(10, 20, 30);
    b->BackColor = RGB(200, 210, 220);
    grid->AddSelectedCell(a);
    grid->AddSelectedCell(b);
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        // The colour dialog's starting colour shows which colour is being changed. The text colour
        // is answered with red and the back colour with blue; any other start is rejected.
        if (name == "ColorDialog") {
            auto& cd = static_cast<QColorDialog&>(d);
            // Opens on the colour being changed.
            if (cd.currentColor() == QColor(10, 20, 30)) cd.setCurrentColor(QColor(255, 0, 0));
            else if (cd.currentColor() == QColor(200, 210, 220)) cd.setCurrentColor(QColor(0, 0, 255));
            else return int(QDialog::Rejected);
            cd.accept();
            return cd.result();
        }
        EXPECT_EQ(name, "TColorForm");
        Shoot(d, "TColorForm");
        // The panel opens on the colours of `b`, the last selected cell.
        auto* panel = Find<TColorPanel>(d, "Panelcolor");
        EXPECT_EQ(panel->FontColor(), RGB(10, 20, 30));
        EXPECT_EQ(panel->Color(), RGB(200, 210, 220));
        // Button1 and BitBtn3 each open the colour dialog. The form stays open, so both results
        // are ignored.
        Click(d, "Button1");
        Click(d, "BitBtn3");
        // The panel's window colour already shows the new back colour before OK is clicked.
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0, 0, 255));
        return Click(d, "BitBtn1");
    };
    ASSERT_TRUE(EditCellColors(*grid));
    // Both cells take both colours, including `a`, whose colours were never set.
    for (TReportCell* c : {a, b}) {
        EXPECT_EQ(c->TextColor, RGB(255, 0, 0));
        EXPECT_EQ(c->BackColor, RGB(0, 0, 255));
    }
}

}  // namespace
