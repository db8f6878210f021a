// The designer window driven as a user drives it: buttons, shortcuts and context-menu items
// found by object name, clicks in the grid.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <fstream>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "common/recording_presenter.h"
#include "control/designer/C_design.h"
#include "control/designer/Ruler.h"
#include "common/fake_printers.h"
#include "engine/formats/lzh.h"
#include "engine/grid/ReportControl.h"
#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/data/sqlite.h"
#include "sample/SampleBill.h"

namespace {

const char kNoReport[] = "请新建一个表格，请将其保存，然后再执行这个操作!";
const char kNoCell[] = "请选择单元格!!!";

class DesignWindow : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        parent_ = getenv("VELORA_MODULE_DIR");
        folder_ = plat::JoinPath(parent_, "window" + std::to_string(++n));
        plat::CreateDir(folder_);
        setenv("VELORA_MODULE_DIR", folder_.c_str(), 1);
        plat::CreateDir(plat::NativeName(GetDataPath()));
        d = CreateDesignForm();
    }
    void TearDown() override {
        FreeDesignForm();
        setenv("VELORA_MODULE_DIR", parent_.c_str(), 1);
    }
    // Opens a report (5 x 5 for a new one) and shows the window as the designer shows it.
    void Open(const char* report = "t.KFL") {
        ASSERT_TRUE(d->OpenReport(nullptr, nullptr, report, true));
        Show();
    }
    void Show() {
        d->show();
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    }
    TReportControl& grid() { return *d->Main_RPT; }
    TReportCell* Cell(int line, int cell) { return grid().Printlines[line]->Cells[cell]; }
    QPoint CenterOf(TReportCell* c) { return grid().PageToClient(c->CellRect).center(); }
    void ClickCell(int line, int cell) { QTest::mouseClick(d->Main_RPT, Qt::LeftButton, {}, CenterOf(Cell(line, cell))); }
    // Drags the mouse from one cell to another: both and the cells between are selected.
    void DragCells(int line0, int cell0, int line1, int cell1) {
        QTest::mousePress(d->Main_RPT, Qt::LeftButton, {}, CenterOf(Cell(line0, cell0)));
        QTest::mouseMove(d->Main_RPT, CenterOf(Cell(line1, cell1)));
        QTest::mouseRelease(d->Main_RPT, Qt::LeftButton, {}, CenterOf(Cell(line1, cell1)));
    }
    void Click(const char* name) {
        auto* b = d->findChild<QToolButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Opens the grid's context menu over a cell and clicks the item with that caption.
    void MenuItem(int line, int cell, const char* caption) {
        const QPoint at = CenterOf(Cell(line, cell));
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, d->Main_RPT->mapToGlobal(at));
        QApplication::sendEvent(d->Main_RPT, &event);
        QMenu* menu = d->findChild<QMenu*>("PopupMenu1");
        ASSERT_TRUE(menu && menu->isVisible());
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(caption)) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no menu item " << caption;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& m : presenter.messages) texts.push_back(m.text);
        return texts;
    }
    int Lines() { return static_cast<int>(grid().Printlines.size()); }
    int CellsIn(int line) { return grid().Printlines[line]->CellCount(); }
    std::string Status(int i) { return d->StatusPanels[i]->text().toStdString(); }
    std::vector<uint8_t> TemplateBytes() {
        TMemoryStream s;
        EXPECT_TRUE(grid().SaveToStream(s));
        std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
        s.SetPosition(0);
        s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    }
    void WriteConfig(const char* line) {
        std::ofstream(plat::JoinPath(folder_, "CONFIG.CFG")) << line << "\r\nEND\r\n";
    }

    std::string parent_, folder_;
    TdesignForm* d = nullptr;
    testing_support::RecordingPresenter presenter;
};

}  // namespace

TEST_F(DesignWindow, CommandsRefuseWithoutAReportOrACell) {
    struct Case {
        const char* button;
        std::vector<std::string> withoutName;
        std::vector<std::string> withNameNoCell;
    };
    const Case cases[] = {
        {"spb_addline", {kNoReport}, {}},
        {"spb_insertLine", {kNoReport}, {}},
        {"spb_delLine", {kNoReport}, {}},
        {"spb_DellCell", {kNoReport}, {}},
        {"Spb_AddCell", {kNoReport}, {}},
        {"spb_combine_cell", {kNoReport}, {}},
        {"SpeedButton2", {kNoReport}, {kNoCell}},
        {"spb_VSplitCell", {kNoReport}, {kNoCell}},
        {"spb_HsplitCell", {kNoReport}, {kNoCell}},
        {"SpeedButton14", {kNoReport, kNoCell}, {kNoCell}},
        {"SpeedButton19", {kNoReport}, {kNoCell}},
        {"SpeedButton18", {kNoReport}, {kNoCell}},
        {"SpeedButton21", {kNoReport}, {}},
        {"SpeedButton3", {kNoCell}, {kNoCell}},
        {"SpeedButton20", {kNoCell}, {kNoCell}},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (bool named : {false, true}) {
            grid().ReportFileName = named ? "t.KFL" : "";
            grid().ClearSelection();
            presenter.messages.clear();
            Click(c.button);
            const auto& expected = named ? c.withNameNoCell : c.withoutName;
            if (named && expected.empty()) continue;  // runs: its effect is tested elsewhere
            EXPECT_EQ(Messages(), expected);
        }
    }
}

TEST_F(DesignWindow, MenuInsertCellRefusesWithoutAName) {
    Open();
    grid().ReportFileName = "";
    MenuItem(1, 1, "插入单元格");
    EXPECT_EQ(Messages(), std::vector<std::string>{kNoReport});
    EXPECT_EQ(CellsIn(1), 5);
}

TEST_F(DesignWindow, CommandsWithoutAReportRun) {
    Open();
    grid().ReportFileName = "";
    ClickCell(0, 0);
    const int height = grid().Printlines[0]->LineHeight;
    Click("spb_inc_lineHeight");
    EXPECT_EQ(grid().Printlines[0]->LineHeight, height + 1);
    Click("spb_dec_lineHeight");
    EXPECT_EQ(grid().Printlines[0]->LineHeight, height);
    Click("spb_lockGrid");
    EXPECT_TRUE(grid().LockGrid);
    Click("spb_lockGrid");
    EXPECT_FALSE(grid().LockGrid);
    EXPECT_TRUE(presenter.messages.empty()) << Messages()[0];
    // New Table: always 1 x 1; the changed grid is offered for saving (declined here), then the
    // grid asks before it drops its lines.
    presenter.boxAnswers = {plat::IDNO, plat::IDOK};
    Click("SpeedButton6");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"当前报表已经修改，是否保存修改？", "当前正在编辑状态是否需要关闭当前文件？"}));
    ASSERT_EQ(Lines(), 1);
    EXPECT_EQ(CellsIn(0), 1);
}

TEST_F(DesignWindow, GridCommandsThroughButtonsShortcutsAndMenu) {
    Open();
    ASSERT_EQ(Lines(), 5);
    ClickCell(1, 1);
    Click("spb_addline");
    EXPECT_EQ(Lines(), 6);
    QTest::keyClick(d, Qt::Key_Insert, Qt::ControlModifier);  // act_Add
    EXPECT_EQ(Lines(), 7);
    ClickCell(1, 1);
    QTest::keyClick(d, Qt::Key_Insert, Qt::AltModifier);  // act_insert
    EXPECT_EQ(Lines(), 8);
    ClickCell(1, 1);
    QTest::keyClick(d, Qt::Key_Delete, Qt::ControlModifier);  // Act_Delete
    EXPECT_EQ(Lines(), 7);
    MenuItem(0, 0, "删除行");
    EXPECT_EQ(Lines(), 6);
    MenuItem(0, 0, "添加一行");
    EXPECT_EQ(Lines(), 7);

    ClickCell(1, 1);
    Click("Spb_AddCell");
    EXPECT_EQ(CellsIn(1), 6);
    ClickCell(1, 1);
    MenuItem(1, 1, "插入单元格");
    EXPECT_EQ(CellsIn(1), 7);
    ClickCell(1, 0);
    Click("spb_DellCell");
    EXPECT_EQ(CellsIn(1), 6);

    // Two cells of a line become one.
    DragCells(2, 0, 2, 1);
    ASSERT_EQ(grid().SelectedCellCount(), 2);
    Click("spb_combine_cell");
    EXPECT_EQ(CellsIn(2), 4);
    // Cells of two lines merge into a master, which the split command undoes.
    DragCells(3, 0, 4, 0);
    MenuItem(3, 0, "合并单元格");
    EXPECT_EQ(Cell(3, 0)->OwnedCellCount(), 1);
    ClickCell(3, 0);
    presenter.messages.clear();
    Click("spb_VSplitCell");
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(Cell(3, 0)->OwnedCellCount(), 0);
    // A cell that was never merged.
    ClickCell(3, 1);
    MenuItem(3, 1, "横向拆分单元格");
    EXPECT_EQ(Messages(), std::vector<std::string>{"没有经过横向合并后的单元格不能执行横向拆分！"});

    // Averaging widths of a line whose cells differ.
    const int w0 = Cell(4, 0)->CellWidth;
    Cell(4, 0)->SetCellWidth(w0 + 40);
    grid().UpdateLines();
    DragCells(4, 0, 4, 1);
    Click("spb_avgWidth");
    EXPECT_EQ(Cell(4, 0)->CellWidth, Cell(4, 1)->CellWidth);
}

TEST_F(DesignWindow, StatusBarShowsThePage) {
    Open();
    EXPECT_EQ(Status(0), "纸张名称：A4");
    EXPECT_EQ(Status(1), " 宽:【210毫米】高:【297毫米】");
    EXPECT_EQ(Status(2), "【纵向】");
    TRect m;
    grid().GetMargins(m);
    EXPECT_EQ(Status(3), "左边距：" + std::to_string(m.Left) + "毫米 右边距：" + std::to_string(m.Right) +
                             "毫米 上边距:" + std::to_string(m.Top) + "毫米 下边距:" + std::to_string(m.Bottom) + "毫米");
    EXPECT_EQ(d->HRuler->RulerLength(), 210);
    EXPECT_EQ(d->VRuler->RulerLength(), 297);

    // The printer dialog turns the page: the status bar follows, and the new paper is stored
    // with the widths fitted to it where the style may be stored.
    WriteConfig("CANSAVETO1=YES");
    presenter.dialogHandler = [](QDialog& dialog, const std::string& name) {
        if (name != "Tfrm_prnSetDlg") return int(QDialog::Rejected);
        dialog.findChild<QRadioButton*>("rLandscape")->click();
        dialog.findChild<QPushButton*>("BtnOk")->click();
        return dialog.result();
    };
    presenter.boxAnswers = {plat::IDOK};  // fit the cell widths
    QTest::keyClick(d, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(Status(2), "【横向】");
    EXPECT_EQ(grid().Borientation, 1);
    EXPECT_FALSE(d->GridChanged()) << "paper and widths stored together";
    FreeDesignForm();
    d = CreateDesignForm();
    Open();
    EXPECT_EQ(Status(2), "【横向】");
}

TEST_F(DesignWindow, PrinterChangeOfTheBasicStyleWithoutPermissionIsNotStored) {
    WriteConfig("CANSAVETO1=NO");
    Open();
    presenter.dialogHandler = [](QDialog& dialog, const std::string& name) {
        if (name != "Tfrm_prnSetDlg") return int(QDialog::Rejected);
        dialog.findChild<QRadioButton*>("rLandscape")->click();
        dialog.findChild<QPushButton*>("BtnOk")->click();
        return dialog.result();
    };
    Click("SpeedButton22");
    EXPECT_EQ(Status(2), "【横向】");
    EXPECT_TRUE(d->GridChanged()) << "kept as an unsaved edit";
    FreeDesignForm();
    d = CreateDesignForm();
    Open();
    EXPECT_EQ(Status(2), "【纵向】");
}

TEST_F(DesignWindow, ToolbarShowsTheFocusCellAndWritesNothing) {
    Open();
    LOGFONT big = Cell(0, 0)->CellFont;
    big.lfHeight = -16;  // 12 points
    big.lfWeight = 700;
    big.lfItalic = 1;
    Cell(0, 0)->SetCellFont(big);
    Cell(0, 0)->HorzAlign = 2;
    Cell(0, 0)->VertAlign = 0;
    LOGFONT semi = Cell(0, 1)->CellFont;
    semi.lfWeight = 600;
    semi.lfUnderline = 1;
    Cell(0, 1)->SetCellFont(semi);
    Cell(0, 1)->HorzAlign = 1;
    Cell(0, 1)->VertAlign = 3;
    grid().UpdateLines();
    const auto before = TemplateBytes();
    for (int zoom : {100, 150}) {
        SCOPED_TRACE(zoom);
        if (zoom != 100) {
            d->cmb_scan->setCurrentText("175");
            QTest::keyClick(d->cmb_scan, Qt::Key_Down);  // the user picks 150
            ASSERT_EQ(grid().Zoom, 150);
            ClickCell(0, 1);  // only returns the grid to 100 %
            QApplication::processEvents();
            EXPECT_EQ(grid().Zoom, 100);
            EXPECT_EQ(d->cmb_scan->currentText().toStdString(), "100");
        }
        ClickCell(0, 0);
        EXPECT_TRUE(d->bold->isChecked());
        EXPECT_TRUE(d->italic->isChecked());
        EXPECT_FALSE(d->underline->isChecked());
        EXPECT_TRUE(d->right1->isChecked());
        EXPECT_FALSE(d->center1->isChecked());
        EXPECT_TRUE(d->top1->isChecked());
        EXPECT_EQ(d->fontsize->currentText().toStdString(), "12");
        EXPECT_EQ(d->fontbox->currentText().toStdString(), "宋体");
        EXPECT_EQ(d->cmb_scan->currentText().toStdString(), "100");
        ClickCell(0, 1);
        EXPECT_FALSE(d->bold->isChecked()) << "weight 600 is not bold";
        EXPECT_TRUE(d->underline->isChecked());
        EXPECT_TRUE(d->center1->isChecked());
        EXPECT_FALSE(d->right1->isChecked());
        EXPECT_TRUE(d->top1->isChecked()) << "alignment 3 leaves the group as it was";
        EXPECT_EQ(d->fontsize->currentText().toStdString(), "9");
        EXPECT_EQ(TemplateBytes(), before);
    }
}

TEST_F(DesignWindow, FontButtonsChangeOnlyTheirOwnAttribute) {
    Open();
    LOGFONT big = Cell(0, 0)->CellFont;
    big.lfHeight = -16;
    Cell(0, 0)->SetCellFont(big);
    grid().UpdateLines();
    DragCells(0, 0, 0, 1);
    ASSERT_EQ(grid().SelectedCellCount(), 2);
    Click("bold");
    EXPECT_EQ(Cell(0, 0)->CellFont.lfWeight, 700);
    EXPECT_EQ(Cell(0, 1)->CellFont.lfWeight, 700);
    EXPECT_EQ(Cell(0, 0)->CellFont.lfHeight, -16) << "sizes kept";
    EXPECT_EQ(Cell(0, 1)->CellFont.lfHeight, -12);
    Click("underline");
    EXPECT_EQ(Cell(0, 0)->CellFont.lfUnderline, 1);
    EXPECT_EQ(Cell(0, 0)->CellFont.lfWeight, 700);
    // The size box: a whole number at the start of the text, 9 for none.
    struct {
        const char* text;
        int height;
    } sizes[] = {{"14", -19}, {"12a", -16}, {"0", -12}, {"x", -12}};
    for (auto& s : sizes) {
        SCOPED_TRACE(s.text);
        d->fontsize->lineEdit()->clear();
        QTest::keyClicks(d->fontsize->lineEdit(), s.text);
        EXPECT_EQ(Cell(0, 0)->CellFont.lfHeight, s.height);
        EXPECT_EQ(Cell(0, 1)->CellFont.lfHeight, s.height);
        EXPECT_EQ(Cell(0, 1)->CellFont.lfWeight, 700);
    }
    // The face box writes the template's face name.
    const int hei = d->fontbox->findText(QStringLiteral("黑体"));
    ASSERT_GE(hei, 0);
    d->fontbox->setCurrentIndex(hei - 1);
    QTest::keyClick(d->fontbox, Qt::Key_Down);
    EXPECT_EQ(plat::FromGbk(FaceNameOf(Cell(0, 1)->CellFont)), "黑体");
    EXPECT_EQ(Cell(0, 1)->CellFont.lfCharSet, 134);
    EXPECT_EQ(Cell(0, 1)->CellFont.lfUnderline, 1);
    // Alignment: one button of a group at a time; clicking the pressed one releases it.
    Click("right1");
    EXPECT_EQ(Cell(0, 0)->HorzAlign, 2);
    Click("center1");
    EXPECT_FALSE(d->right1->isChecked());
    EXPECT_EQ(Cell(0, 1)->HorzAlign, 1);
    Click("bottom1");
    EXPECT_EQ(Cell(0, 1)->VertAlign, 2);
}

TEST_F(DesignWindow, StyleBoxKeepsEditsOnTheSameStyleAndAsksBeforeSwitching) {
    WriteConfig("CANSAVETO1=YES");
    Open("s.KFL");
    ASSERT_TRUE(d->WriteRPTMode(1, MakeStyleFileName("s.KFL", "KFL", 1), G("2:宽版")));
    FreeDesignForm();
    d = CreateDesignForm();
    Open("s.KFL");
    ASSERT_EQ(d->Cmb_printMod->count(), 2);
    ASSERT_EQ(d->Cmb_printMod->currentIndex(), 1) << "the last used style";
    // Chooses an item of the style list with the mouse.
    auto choose = [&](int index) {
        d->Cmb_printMod->showPopup();
        QAbstractItemView* view = d->Cmb_printMod->view();
        const QPoint at = view->visualRect(view->model()->index(index, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
    };
    Cell(0, 0)->SetCellText("edited");
    choose(1);  // the style already shown
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(Cell(0, 0)->CellText, "edited");
    // Switching asks; cancel keeps the style and the edit.
    presenter.boxAnswers = {plat::IDCANCEL};
    choose(0);
    EXPECT_EQ(Messages(), std::vector<std::string>{"当前报表已经修改，是否保存修改？"});
    EXPECT_EQ(d->Cmb_printMod->currentIndex(), 1);
    EXPECT_EQ(d->GetCurStyle(), 1);
    EXPECT_EQ(Cell(0, 0)->CellText, "edited");
    // Yes stores the edit into the style shown, then switches.
    presenter.boxAnswers = {plat::IDYES};
    choose(0);
    EXPECT_EQ(d->GetCurStyle(), 0);
    EXPECT_NE(Cell(0, 0)->CellText, "edited");
    presenter.messages.clear();
    choose(1);
    EXPECT_TRUE(presenter.messages.empty()) << "nothing changed since the style was read";
    EXPECT_EQ(Cell(0, 0)->CellText, "edited");
}

TEST_F(DesignWindow, ExportWritesTheTemplateFileAndAsksBeforeReplacing) {
    Open("e.KFL");
    grid().ReportFileName = "";
    const std::string target = plat::JoinPath(folder_, "out");
    plat::CreateDir(target);
    int folderDialogs = 0;
    presenter.dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "SelectFolder") return int(QDialog::Rejected);
        ++folderDialogs;
        EXPECT_EQ(dialog.windowTitle().toStdString(), "请选择导出文件的存放路径：");
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(target));
        return int(QDialog::Accepted);
    };
    Click("SpeedButton1");
    const std::string file = plat::JoinPath(target, "报表打印导出文件格式.kfl");
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(file)));
    EXPECT_TRUE(presenter.messages.empty());
    // A second export asks; declining leaves the file as it was.
    const auto size = QFileInfo(QString::fromStdString(file)).size();
    grid().AppendLine();
    presenter.boxAnswers = {plat::IDCANCEL};
    Click("SpeedButton1");
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, file + " 文件已经存在，是否替换？");
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), size);
    presenter.boxAnswers = {plat::IDOK};
    Click("SpeedButton1");
    EXPECT_GT(QFileInfo(QString::fromStdString(file)).size(), size);
    // Cancelling the folder dialog writes nothing.
    presenter.dialogHandler = nullptr;
    presenter.messages.clear();
    Click("SpeedButton1");
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(folderDialogs, 3);
}

TEST_F(DesignWindow, ExportOfANamedReportUsesItsFileName) {
    Open("bill.KFL");
    const std::string target = plat::JoinPath(folder_, "named");
    plat::CreateDir(target);
    presenter.dialogHandler = [&](QDialog& dialog, const std::string&) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(target));
        return int(QDialog::Accepted);
    };
    Click("SpeedButton1");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(plat::JoinPath(target, "bill.KFL"))));
    EXPECT_EQ(grid().ReportFileName, "bill.KFL");
}

TEST_F(DesignWindow, PicturesAreCopiedSafely) {
    Open();
    const std::string outside = plat::JoinPath(folder_, "pics");
    plat::CreateDir(outside);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::string logo = plat::JoinPath(outside, "logo.bmp");
    ASSERT_TRUE(image.save(QString::fromStdString(logo), "BMP"));
    std::ofstream(plat::JoinPath(outside, "fake.bmp")) << "not a picture";
    std::string pick;
    presenter.dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "OpenPictureDialog") return int(QDialog::Rejected);
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(pick));
        return int(QDialog::Accepted);
    };
    ClickCell(0, 0);
    pick = logo;
    Click("SpeedButton18");
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(Cell(0, 0)->PicturePath, "logo.bmp");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(plat::JoinPath(folder_, "logo.bmp"))));
    // The copy in the module folder chosen again: taken as it is.
    pick = plat::JoinPath(folder_, "logo.bmp");
    ClickCell(0, 1);
    Click("SpeedButton18");
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(Cell(0, 1)->PicturePath, "logo.bmp");
    // Another copy of the same picture elsewhere: the module folder already holds it.
    plat::CreateDir(plat::JoinPath(folder_, "same"));
    ASSERT_TRUE(image.save(QString::fromStdString(plat::JoinPath(folder_, "same/logo.bmp")), "BMP"));
    pick = plat::JoinPath(folder_, "same/logo.bmp");
    ClickCell(0, 2);
    Click("SpeedButton18");
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(Cell(0, 2)->PicturePath, "logo.bmp");
    // Not a picture, or another file of that name already in the module folder: refused.
    struct {
        std::string file;
        const char* message;
    } refused[] = {
        {plat::JoinPath(outside, "fake.bmp"), "所选文件不是图片文件："},
        {plat::JoinPath(folder_, "other/logo.bmp"), "程序目录中已经有同名的文件，请改名后再选择："},
    };
    plat::CreateDir(plat::JoinPath(folder_, "other"));
    QImage blue(4, 4, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(QString::fromStdString(plat::JoinPath(folder_, "other/logo.bmp")), "BMP"));
    for (auto& r : refused) {
        SCOPED_TRACE(r.file);
        presenter.messages.clear();
        pick = r.file;
        ClickCell(1, 0);
        Click("SpeedButton18");
        ASSERT_EQ(presenter.messages.size(), 1u);
        EXPECT_EQ(presenter.messages[0].text.rfind(r.message, 0), 0u) << presenter.messages[0].text;
        EXPECT_EQ(Cell(1, 0)->PicturePath, "");
    }
    EXPECT_EQ(QImage(QString::fromStdString(plat::JoinPath(folder_, "logo.bmp"))).pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(DesignWindow, APictureThatCannotBeCopiedLeavesTheCell) {
    Open();
    const std::string outside = plat::JoinPath(folder_, "pics2");
    plat::CreateDir(outside);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    const std::string pic = plat::JoinPath(outside, "stamp.bmp");
    ASSERT_TRUE(image.save(QString::fromStdString(pic), "BMP"));
    presenter.dialogHandler = [&](QDialog& dialog, const std::string&) {
        static_cast<QFileDialog&>(dialog).selectFile(QString::fromStdString(pic));
        return int(QDialog::Accepted);
    };
    ClickCell(0, 0);
    {
        // A write that fails as on a full or read-only disk (permissions do not bind root).
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit tiny = old;
        tiny.rlim_cur = 64;
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &tiny);
        Click("SpeedButton18");
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, previous);
    }
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text.rfind("图片文件不能复制到程序目录：", 0), 0u);
    EXPECT_EQ(Cell(0, 0)->PicturePath, "");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(plat::JoinPath(folder_, "stamp.bmp"))));
}

TEST_F(DesignWindow, ZoomBox) {
    Open();
    d->cmb_scan->setFocus();
    d->cmb_scan->setCurrentIndex(5);  // 75
    QTest::keyClick(d->cmb_scan, Qt::Key_Up);
    EXPECT_EQ(grid().Zoom, 100);
    QTest::keyClick(d->cmb_scan, Qt::Key_Home);
    EXPECT_EQ(grid().Zoom, 200);
    QTest::keyClick(d->cmb_scan, Qt::Key_End);
    EXPECT_EQ(grid().Zoom, 25);
}

TEST_F(DesignWindow, ClosingAsksOnlyWhenTheGridChanged) {
    Open();
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(presenter.messages.empty());
    Show();
    Cell(0, 0)->SetCellText("x");
    presenter.boxAnswers = {plat::IDCANCEL};
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible()) << "cancel keeps the window and the edit";
    EXPECT_EQ(Messages(), std::vector<std::string>{"当前报表已经修改，是否保存修改？"});
    // Esc in the cell editor ends the editing and leaves the window open.
    QTest::mouseDClick(d->Main_RPT, Qt::LeftButton, {}, CenterOf(Cell(1, 1)));
    ASSERT_TRUE(grid().MyMemo->isVisible());
    QTest::keyClick(grid().MyMemo, Qt::Key_Escape);
    EXPECT_FALSE(grid().MyMemo->isVisible());
    EXPECT_TRUE(d->isVisible());
    // The close button: No drops the edit.
    presenter.boxAnswers = {plat::IDNO};
    Click("spb_exit");
    EXPECT_FALSE(d->isVisible());
}

TEST_F(DesignWindow, RulerImageAt96Dpi) {
    TKD_Ruler ruler;
    ruler.resize(200, 15);
    ruler.SetLengthCM(128);
    ruler.SetLengthMM(5);
    ruler.SetLineColor(QColor(0x80, 0, 0));
    ruler.SetOffSet(0);
    ruler.SetStartOffset(0);
    ruler.SetRulerLength(20);
    ruler.SetOrientation(roBottom);
    const QImage image = ruler.grab().toImage();
    const QColor tick(0x80, 0, 0);
    auto column = [&](int x, QColor c) {
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) == c) return true;
        return false;
    };
    EXPECT_EQ(ruler.TickPosition(10), 38);
    EXPECT_TRUE(column(38, tick)) << "the 10 mm tick";
    EXPECT_EQ(image.pixelColor(38, 0), tick) << "a centimetre tick crosses the ruler";
    EXPECT_FALSE(column(37, tick));
    EXPECT_FALSE(column(39, tick));
    EXPECT_EQ(image.pixelColor(34, 14), tick) << "9 mm";
    EXPECT_NE(image.pixelColor(34, 5), tick) << "millimetre ticks are 5 pixels";
    // The number "1" starts 40 pixels in: nothing of it left of that.
    bool textRight = false;
    for (int x = 40; x < 47; ++x)
        for (int y = 0; y < 12; ++y) {
            const QColor c = image.pixelColor(x, y);
            textRight |= c != Qt::white && c != tick;
        }
    EXPECT_TRUE(textRight);
    for (int y = 0; y < image.height(); ++y) EXPECT_EQ(image.pixelColor(39, y), QColor(Qt::white)) << y;
    // Offsets shift the scale.
    ruler.SetStartOffset(-500);
    EXPECT_EQ(ruler.TickPosition(0), -500);
    // The marker: hidden with RiskVisible false, MouseView kept until Orientation resets it.
    ruler.SetStartOffset(0);
    ruler.SetMouseView(25);
    ASSERT_NE(ruler.Marker(), nullptr);
    EXPECT_EQ(ruler.Marker()->geometry(), QRect(25, 0, 1, 15));
    ruler.SetRiskVisible(false);
    EXPECT_EQ(ruler.Marker()->pos(), QPoint(-47, -47));
    ruler.SetRiskVisible(true);
    EXPECT_EQ(ruler.MouseView(), 0);
}

TEST_F(DesignWindow, RulersFollowTheMouseAndTheScrollBars) {
    Open();
    QTest::mouseMove(d->Main_RPT, QPoint(120, 70));
    EXPECT_EQ(d->HRuler->MouseView(), 120);
    EXPECT_EQ(d->VRuler->MouseView(), 70);
    EXPECT_EQ(d->HRuler->Marker()->x(), d->HRuler->StartOffset() + 120);
    EXPECT_EQ(d->VRuler->Marker()->y(), d->VRuler->StartOffset() + 70);
    const int zero = d->HRuler->StartOffset();
    EXPECT_EQ(zero, d->Panel1->width() + d->VRuler->width()) << "above the grid's left edge";
    EXPECT_EQ(d->HRuler->mapTo(d, QPoint(zero, 0)).x(), d->Main_RPT->mapTo(d, QPoint(0, 0)).x());
    d->cmb_scan->setFocus();
    QTest::keyClick(d->cmb_scan, Qt::Key_Home);  // 200 %: the page outgrows the window
    QApplication::processEvents();
    QScrollBar* h = d->ScrollBox2->horizontalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    QTest::mouseClick(h, Qt::LeftButton, {}, QPoint(h->width() - 30, h->height() / 2));  // a page to the right
    ASSERT_GT(h->value(), 0);
    EXPECT_EQ(d->HRuler->StartOffset(), zero - h->value());
    QScrollBar* v = d->ScrollBox2->verticalScrollBar();
    QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(v->width() / 2, v->height() - 30));
    ASSERT_GT(v->value(), 0);
    EXPECT_EQ(d->VRuler->StartOffset(), -v->value());
}

TEST_F(DesignWindow, OpensWithoutAnyPrinter) {
    testing_support::NoPrinters none;
    FreeDesignForm();
    d = CreateDesignForm();
    Open();
    EXPECT_EQ(d->HRuler->DisplayDevice(), DScreen);
    EXPECT_EQ(d->HRuler->RulerLength(), 210);
    EXPECT_EQ(Status(0), "纸张名称：A4");
}

TEST_F(DesignWindow, Screenshot) {
    Open("样式截图.KFL");
    d->resize(1032, 748);
    QApplication::processEvents();
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(d->grab().save(folder + "/designer.png"));
    // Every caption fits its button.
    for (QToolButton* b : d->findChildren<QToolButton*>()) {
        if (!b->isVisible()) continue;
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
    }
    for (QLabel* l : d->StatusBar->findChildren<QLabel*>())
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text())) << l->text().toStdString();
}

// A 1024 x 768 screen holds the whole window: the tool bar's items that do not fit in one row
// go onto a second row, and every item, the grid's scroll bars and 关闭 lie inside the window.
// At a width that holds the bar it stays one row, as it was.
TEST_F(DesignWindow, FitsA1024By768Screen) {
    Open("样式截图.KFL");
    const char* const barItems[] = {"SpeedButton6", "btn_open", "Toolsave", "btn_saveOther", "Toolpreview",
                                    "SpeedButton15", "SpeedButton4", "fontbox", "fontsize", "bold", "italic",
                                    "underline", "left1", "center1", "right1", "top1", "medium1", "bottom1",
                                    "cmb_scan", "Cmb_printMod", "spb_exit"};
    const auto settle = [] {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    };
    const auto inWindow = [&](QWidget* w) { return d->rect().contains(QRect(w->mapTo(d, QPoint(0, 0)), w->size())); };
    const auto geometries = [&] {
        std::vector<QRect> at;
        for (const char* name : barItems) {
            QWidget* w = d->findChild<QWidget*>(name);
            at.push_back(QRect(w->mapTo(d, QPoint(0, 0)), w->size()));
        }
        return at;
    };
    d->resize(1280, 1024);
    settle();
    for (const char* name : barItems) EXPECT_EQ(d->findChild<QWidget*>(name)->parentWidget(), d->MainPanel) << name;
    const std::vector<QRect> wide = geometries();

    EXPECT_LE(d->minimumSizeHint().width(), 1024);
    d->resize(1024, 768);
    settle();
    ASSERT_EQ(d->size(), QSize(1024, 768));
    for (const char* name : barItems) {
        QWidget* w = d->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_TRUE(inWindow(w)) << name;
    }
    // The left tool bar scrolls with the grid; none of its buttons lies beyond the window's right.
    for (QToolButton* b : d->Panel1->findChildren<QToolButton*>())
        if (!b->isHidden()) {
            EXPECT_LE(b->mapTo(d, QPoint(b->width(), 0)).x(), d->width()) << b->objectName().toStdString();
        }
    for (QScrollBar* bar : {d->ScrollBox2->verticalScrollBar(), d->KDScrollBox1->verticalScrollBar()})
        if (bar->isVisible()) {
            EXPECT_TRUE(inWindow(bar));
        }
    EXPECT_TRUE(d->ScrollBox2->verticalScrollBar()->isVisible()) << "an A4 page is taller than the window";
    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    d->grab().save(folder + "/designer-1024x768.png");

    // Back at the wider size, the bar is one row again, as it was.
    d->resize(1280, 1024);
    settle();
    EXPECT_EQ(geometries(), wide);
}

namespace {
// A mouse click on a control of a shown dialog (check boxes on their box).
void ClickIn(QDialog& dialog, const char* name) {
    auto* w = dialog.findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    if (qobject_cast<QCheckBox*>(w)) QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    else QTest::mouseClick(w, Qt::LeftButton);
}
// Replaces a spin box's or line edit's text as the user types it.
void TypeInto(QDialog& dialog, const char* name, const char* text) {
    auto* w = dialog.findChild<QWidget*>(name);
    ASSERT_NE(w, nullptr) << name;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        spin->selectAll();
        QTest::keyClicks(spin, text);
        spin->interpretText();
    } else {
        auto* edit = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(edit, nullptr) << name;
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
}
}  // namespace

TEST_F(DesignWindow, CellPropertyDialogWritesIntoTheSelectedCells) {
    Open();
    DragCells(1, 0, 1, 1);
    ASSERT_EQ(grid().SelectedCellCount(), 2);
    ASSERT_EQ(grid().FocusCell, Cell(1, 1));
    const auto untouched = TemplateBytes();
    // Cancel, and an expression tail that does not parse, write nothing.
    std::vector<std::string> steps;
    presenter.dialogHandler = [&](QDialog& dialog, const std::string& name) {
        steps.push_back(name);
        dialog.show();
        dialog.findChild<QComboBox*>("HorzAlign")->setCurrentIndex(2);
        TypeInto(dialog, "Edt_Express", "*");
        ClickIn(dialog, "BitBtn1");
        steps.push_back(dialog.isVisible() ? "kept open" : "closed");
        ClickIn(dialog, "BitBtn2");
        return dialog.result();
    };
    Click("SpeedButton14");
    EXPECT_EQ(steps, (std::vector<std::string>{"TPropertyForm", "kept open"}));
    ASSERT_EQ(presenter.messages.size(), 1u) << "the parser's reason";
    EXPECT_EQ(TemplateBytes(), untouched);

    // OK: borders, diagonals and alignment go to both cells; format and symbol to the focus cell.
    presenter.messages.clear();
    presenter.dialogHandler = [&](QDialog& dialog, const std::string&) {
        dialog.show();
        ClickIn(dialog, "LeftLine");
        ClickIn(dialog, "RightDiagonal1");
        dialog.findChild<QComboBox*>("HorzAlign")->setCurrentIndex(2);
        dialog.findChild<QComboBox*>("VertAlign")->setCurrentIndex(0);
        TypeInto(dialog, "decimal", "2");
        TypeInto(dialog, "Edit_moneyFlag", "$");
        ClickIn(dialog, "BitBtn1");
        return dialog.result();
    };
    QTest::keyClick(d, Qt::Key_T, Qt::ControlModifier);  // act_CellProperty
    EXPECT_TRUE(presenter.messages.empty());
    for (TReportCell* c : {Cell(1, 0), Cell(1, 1)}) {
        EXPECT_FALSE(c->LeftLine);
        EXPECT_EQ(c->Diagonals, 256u);
        EXPECT_EQ(c->HorzAlign, 2);
        EXPECT_EQ(c->VertAlign, 0);
    }
    EXPECT_EQ(Cell(1, 1)->NumberFormat, 2);
    EXPECT_EQ(Cell(1, 1)->SymbolPrefix, "$");
    EXPECT_EQ(Cell(1, 0)->NumberFormat, -1);
    EXPECT_EQ(Cell(1, 0)->SymbolPrefix, "");
    EXPECT_TRUE(Cell(1, 2)->LeftLine) << "a cell outside the selection";
    EXPECT_EQ(Cell(1, 2)->Diagonals, 0u);
    EXPECT_TRUE(d->GridChanged());
}

TEST_F(DesignWindow, BorderDialogWritesIntoTheSelectedCells) {
    Open();
    DragCells(2, 0, 2, 2);
    ASSERT_EQ(grid().SelectedCellCount(), 3);
    // Cancel writes nothing.
    const auto untouched = TemplateBytes();
    presenter.dialogHandler = [](QDialog& dialog, const std::string& name) {
        EXPECT_EQ(name, "TBorderForm");
        dialog.show();
        ClickIn(dialog, "Button1");  // 全部取消
        ClickIn(dialog, "BitBtn2");
        return dialog.result();
    };
    Click("SpeedButton3");
    EXPECT_EQ(TemplateBytes(), untouched);
    // OK: only the top edge, 3 pixels wide, in the third line style.
    presenter.dialogHandler = [](QDialog& dialog, const std::string&) {
        dialog.show();
        ClickIn(dialog, "Button1");
        ClickIn(dialog, "TopLine");
        TypeInto(dialog, "TopLineWidth", "3");
        dialog.findChild<QComboBox*>("toplinestyle")->setCurrentIndex(2);
        ClickIn(dialog, "BitBtn1");
        return dialog.result();
    };
    Click("SpeedButton3");
    EXPECT_TRUE(presenter.messages.empty());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TReportCell* c = Cell(2, i);
        EXPECT_FALSE(c->LeftLine);
        EXPECT_FALSE(c->RightLine);
        EXPECT_FALSE(c->BottomLine);
        EXPECT_TRUE(c->TopLine);
        EXPECT_EQ(c->TopLineWidth, 3);
        EXPECT_EQ(c->TopLineStyle, TReportControl::IndexToPenStyle(2));
    }
    EXPECT_TRUE(Cell(2, 3)->LeftLine && Cell(2, 3)->BottomLine) << "a cell outside the selection";
    EXPECT_EQ(Cell(2, 3)->TopLineWidth, 1);
}

TEST_F(DesignWindow, OpenTemplateFileCommand) {
    Open("t.KFL");
    const std::string caption = d->windowTitle().toStdString();
    const auto before = TemplateBytes();
    std::string typed;
    presenter.dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "TFrmSetFilePath" || typed.empty()) return int(QDialog::Rejected);
        dialog.show();
        TypeInto(dialog, "Edt_path", typed.c_str());
        ClickIn(dialog, "BitBtn1");
        return dialog.result();
    };
    // Cancel: nothing changes, nothing is said.
    Click("btn_open");
    EXPECT_EQ(presenter.dialogs, std::vector<std::string>{"TFrmSetFilePath"});
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_EQ(d->windowTitle().toStdString(), caption);
    EXPECT_EQ(TemplateBytes(), before);
    // A path that names no file.
    typed = plat::JoinPath(folder_, "nofile.KFL");
    QTest::keyClick(d, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(Messages(), std::vector<std::string>{typed + " 文件不存在！"});
    EXPECT_EQ(d->windowTitle().toStdString(), caption);
    EXPECT_EQ(TemplateBytes(), before);

    // A template file: shown, named in the caption, saved back into itself; the style box and
    // save-as-style wait until the style is reloaded.
    const std::string file = plat::JoinPath(folder_, "three.KFL");
    {
        TReportControl other;
        other.NewTable(2, 3);
        ASSERT_TRUE(other.SaveToFile(file));
    }
    typed = file;
    presenter.messages.clear();
    Click("btn_open");
    EXPECT_TRUE(presenter.messages.empty());
    ASSERT_EQ(Lines(), 3);
    EXPECT_EQ(CellsIn(0), 2);
    EXPECT_EQ(d->windowTitle().toStdString(), "Velora打印管理器，当前报表名称：【" + file + "】");
    EXPECT_EQ(d->OpenedFile(), file);
    EXPECT_FALSE(d->Cmb_printMod->isEnabled());
    EXPECT_FALSE(d->btn_saveOther->isEnabled());
    ClickCell(0, 0);
    Click("spb_addline");
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(d->GridChanged());
    {
        TReportControl reread;
        ASSERT_TRUE(reread.LoadFromFile(file));
        EXPECT_EQ(reread.Printlines.size(), 4u);
    }
    // The style comes back as it was stored, with its caption and list.
    Click("SpeedButton4");
    EXPECT_EQ(Lines(), 5);
    EXPECT_EQ(d->windowTitle().toStdString(), caption);
    EXPECT_TRUE(d->Cmb_printMod->isEnabled());
    EXPECT_TRUE(d->OpenedFile().empty());
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(DesignWindow, OpeningAFileAsksFirstWhenTheGridChanged) {
    Open();
    Cell(0, 0)->SetCellText("edit");
    presenter.boxAnswers = {plat::IDCANCEL};
    Click("btn_open");
    EXPECT_EQ(Messages(), std::vector<std::string>{"当前报表已经修改，是否保存修改？"});
    EXPECT_TRUE(presenter.dialogs.empty()) << "no path is asked";
    EXPECT_EQ(Cell(0, 0)->CellText, "edit");
}

namespace {

const char kReport[] = "销售单.KFL";
const char kNotRead[] = "当前样式没有读到打印模板，不能保存！";
// The box for the report's style 1 when it holds the bill cut in half.
const char kHalfBillFailed[] = "读取模板文件出错！销售单02.KFL\r模板数据已损坏：Invalid cell count";

// Opens the style database beside the designer's, as another program would.
std::unique_ptr<plat::SqliteDatabase> OtherConnection() {
    auto db = std::make_unique<plat::SqliteDatabase>();
    db->Open(plat::NativeName(TStyleDatabase().DatabaseFile()), 0);
    return db;
}

// The blob stored for a style of the report (0 the basic style).
std::vector<uint8_t> StoredBlob(int style) {
    auto db = OtherConnection();
    plat::SqliteStatement q(*db, style == 0 ? "SELECT FStream FROM printkfl"
                                            : "SELECT FStream FROM printmode WHERE FtypeID=" + std::to_string(style));
    EXPECT_TRUE(q.Step());
    return q.ColumnBlob("FStream");
}

int64_t StoredLastStyle() {
    auto db = OtherConnection();
    plat::SqliteStatement q(*db, "SELECT FSetId FROM printkfl");
    EXPECT_TRUE(q.Step());
    return q.ColumnInt("FSetId");
}

// The sample bill as the report's basic style and, as its style 1, the bill cut in half: the
// blob unpacks, the template inside ends early. The basic style is the one used last.
void StoreBillAndAHalfBill() {
    TMemoryStream bill;
    sample::WriteBillTemplate(bill);
    TMemoryStream half(std::vector<uint8_t>(bill.Bytes().begin(), bill.Bytes().begin() + bill.Bytes().size() / 2));
    TStyleDatabase db;
    EXPECT_TRUE(db.WriteRPTMode(0, G(kReport), "", bill));
    EXPECT_TRUE(db.WriteRPTMode(1, MakeStyleFileName(G(kReport), "KFL", 1), G("2:半张"), half));
    EXPECT_TRUE(db.SetLastUsedStyle(G(kReport), 0));
}

// A presenter that also lets the test act when a message box comes up.
class WatchingPresenter : public testing_support::RecordingPresenter {
public:
    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override {
        const int answer = RecordingPresenter::MessageBox(text, title, style);
        if (onMessage) onMessage(messages.back().text);
        return answer;
    }
    std::function<void(const std::string&)> onMessage;
};

}  // namespace

// A style that could not be read (the database locked by another program beyond the wait, or
// a blob that does not unpack) is never stored over: save, save-as-style and the printer
// command refuse until a new table is made on purpose.
TEST_F(DesignWindow, AStyleThatWasNotReadIsNeverStoredOver) {
    WriteConfig("CANSAVETO1=YES");
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "damaged blob");
        FreeDesignForm();
        plat::DeleteFile(plat::NativeName(TStyleDatabase().DatabaseFile()));
        d = CreateDesignForm();
        StoreBillAndAHalfBill();
        std::unique_ptr<plat::SqliteDatabase> holder = OtherConnection();
        if (locked) {
            holder->Execute("BEGIN EXCLUSIVE");
        } else {
            const std::vector<uint8_t> packed = StoredBlob(0);
            plat::SqliteStatement u(*holder, "UPDATE printkfl SET FStream=:b");
            u.BindBlob("b", packed.data(), packed.size() / 2);
            u.Run();
        }
        const std::vector<uint8_t> stored = locked ? std::vector<uint8_t>{} : StoredBlob(0);
        WatchingPresenter boxes;
        // The other program lets go once the designer has given up reading.
        boxes.onMessage = [&](const std::string& text) {
            if (text.rfind("ReadRPTMode", 0) == 0) holder.reset();
        };
        ASSERT_TRUE(d->OpenReport(nullptr, nullptr, G(kReport), true));
        Show();
        ASSERT_FALSE(holder);
        EXPECT_EQ(StoredLastStyle(), 0);
        const std::vector<uint8_t> before = StoredBlob(0);
        if (!locked) {
            EXPECT_EQ(before, stored);
        }
        boxes.messages.clear();

        QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
        Click("btn_saveOther");
        Click("SpeedButton22");
        std::vector<std::string> texts;
        for (const auto& m : boxes.messages) texts.push_back(m.text);
        EXPECT_EQ(texts, (std::vector<std::string>{kNotRead, kNotRead, kNotRead}));
        EXPECT_TRUE(boxes.dialogs.empty()) << "neither the save dialog nor the printer dialog";
        EXPECT_EQ(StoredBlob(0), before);
        EXPECT_TRUE(d->isVisible());

        // A new table made on purpose may be stored over it.
        Click("SpeedButton6");
        ASSERT_EQ(Lines(), 1);
        boxes.messages.clear();
        QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(boxes.messages.empty());
        EXPECT_NE(StoredBlob(0), before);
        EXPECT_FALSE(d->GridChanged());
    }
}

// Choosing a style whose template is cut short says what failed; the window, the grid, the
// style box, CurStyle and everything stored stay on the style the grid holds.
TEST_F(DesignWindow, AFailedStyleSwitchStaysOnTheStyleTheGridHolds) {
    WriteConfig("CANSAVETO1=YES");
    StoreBillAndAHalfBill();
    Open(G(kReport).c_str());
    ASSERT_EQ(d->Cmb_printMod->count(), 2);
    ASSERT_EQ(d->Cmb_printMod->currentIndex(), 0);
    const auto shown = TemplateBytes();
    const QString caption = d->windowTitle();
    const std::vector<uint8_t> half = StoredBlob(1);
    ASSERT_FALSE(half.empty());

    d->Cmb_printMod->setFocus();
    QTest::keyClick(d->Cmb_printMod, Qt::Key_Down);
    ASSERT_EQ(presenter.messages.size(), 1u);
    const std::string failed = "读取模板文件出错！销售单02.KFL";
    EXPECT_EQ(presenter.messages[0].text, kHalfBillFailed);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Cmb_printMod->currentIndex(), 0);
    EXPECT_EQ(d->GetCurStyle(), 0);
    EXPECT_EQ(d->windowTitle(), caption);
    EXPECT_EQ(TemplateBytes(), shown);
    EXPECT_EQ(StoredLastStyle(), 0);

    // The reload button brings back the style shown; save stores into it, not into style 1.
    const std::string first = Cell(0, 0)->CellText;
    Cell(0, 0)->SetCellText("edited");
    Click("SpeedButton4");
    EXPECT_EQ(Cell(0, 0)->CellText, first);
    Cell(0, 0)->SetCellText("edited");
    presenter.messages.clear();
    QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_FALSE(d->GridChanged());
    EXPECT_EQ(StoredBlob(1), half);
    EXPECT_EQ(StoredLastStyle(), 0);
    {
        TStyleDatabase db;
        TMemoryStream basic;
        ASSERT_EQ(db.ReadRPTMode(0, G(kReport), nullptr, basic), TStyleRead::Found);
        EXPECT_EQ(basic.Bytes(), TemplateBytes());
    }

    // Opened on the cut-short style without loading it, the reload button says what failed
    // and keeps the grid.
    FreeDesignForm();
    ASSERT_TRUE(TStyleDatabase().SetLastUsedStyle(G(kReport), 1));
    d = CreateDesignForm();
    ASSERT_TRUE(d->OpenReport(nullptr, nullptr, G(kReport), false));
    Show();
    presenter.messages.clear();
    Click("SpeedButton4");
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text.rfind(failed, 0), 0u) << presenter.messages[0].text;
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(Lines(), 0);
}

// The style used last cannot be read: the box names it and says why in words, and the window
// still opens, on an empty page that is never stored over the style. Choosing another style in
// the style box, or a new table stored on purpose, gets the user on.
TEST_F(DesignWindow, AnUnreadableLastUsedStyleOpensOnAnEmptyPage) {
    WriteConfig("CANSAVETO1=YES");
    for (const bool mend : {false, true}) {
        SCOPED_TRACE(mend ? "new table stored" : "another style chosen");
        FreeDesignForm();
        plat::DeleteFile(plat::NativeName(TStyleDatabase().DatabaseFile()));
        d = CreateDesignForm();
        StoreBillAndAHalfBill();
        ASSERT_TRUE(TStyleDatabase().SetLastUsedStyle(G(kReport), 1));
        const std::vector<uint8_t> half = StoredBlob(1);
        presenter.messages.clear();

        ASSERT_TRUE(d->OpenReport(nullptr, nullptr, G(kReport), true));
        Show();
        EXPECT_EQ(Messages(), std::vector<std::string>{kHalfBillFailed});
        EXPECT_TRUE(d->TemplateFailed());
        EXPECT_EQ(Lines(), 0);
        EXPECT_EQ(d->Cmb_printMod->currentIndex(), 1);
        EXPECT_FALSE(d->GridChanged());

        // Neither stored over nor handed to the run: save refuses, preview and reload say why.
        presenter.messages.clear();
        QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
        Click("Toolpreview");
        Click("SpeedButton4");
        EXPECT_EQ(Messages(), (std::vector<std::string>{kNotRead, kHalfBillFailed, kHalfBillFailed}));
        EXPECT_TRUE(presenter.dialogs.empty()) << "no preview";
        EXPECT_EQ(StoredBlob(1), half);
        EXPECT_EQ(StoredLastStyle(), 1);
        EXPECT_TRUE(d->isVisible());

        presenter.messages.clear();
        if (mend) {
            Click("SpeedButton6");
            ASSERT_EQ(Lines(), 1);
            Cell(0, 0)->SetCellText("mended");
            QTest::keyClick(d, Qt::Key_S, Qt::ControlModifier);
            EXPECT_TRUE(presenter.messages.empty()) << presenter.messages[0].text;
            EXPECT_NE(StoredBlob(1), half);
            // The style reads again.
            FreeDesignForm();
            d = CreateDesignForm();
            ASSERT_TRUE(d->OpenReport(nullptr, nullptr, G(kReport), true));
            EXPECT_FALSE(d->TemplateFailed());
            ASSERT_EQ(Lines(), 1);
            EXPECT_EQ(Cell(0, 0)->CellText, "mended");
        } else {
            d->Cmb_printMod->setFocus();
            QTest::keyClick(d->Cmb_printMod, Qt::Key_Up);
            EXPECT_TRUE(presenter.messages.empty()) << presenter.messages[0].text;
            EXPECT_EQ(d->GetCurStyle(), 0);
            EXPECT_GT(Lines(), 0);
            EXPECT_EQ(StoredLastStyle(), 0);
            EXPECT_EQ(StoredBlob(1), half);
        }
    }
}

// After 新建 the page is drawn at the zoom the box shows, and lines added afterwards are drawn
// where the grid has them, the selection band included.
TEST_F(DesignWindow, NewTableIsDrawnAtTheZoomShown) {
    Open();
    presenter.boxAnswers = {plat::IDOK};  // close the table being edited
    Click("SpeedButton6");
    ASSERT_EQ(Lines(), 1);
    EXPECT_EQ(d->cmb_scan->currentText().toStdString(), "100");
    EXPECT_EQ(grid().Zoom, 100);
    EXPECT_EQ(d->Main_RPT->size(), QSize(grid().PageWidth, grid().Pageheight));
    for (int i = 0; i < 3; ++i) {
        ClickCell(Lines() - 1, 0);
        Click("spb_addline");
    }
    ASSERT_EQ(Lines(), 4);
    ClickCell(2, 0);
    QApplication::processEvents();
    const QImage image = d->Main_RPT->grab().toImage();
    auto dark = [&](QPoint p) { return qGray(image.pixel(p)) < 128; };
    for (int line = 0; line < Lines(); ++line) {
        const QRect r = grid().PageToClient(Cell(line, 0)->CellRect);
        const int midY = r.center().y();
        // The selected cell is drawn inverted, its edges included.
        EXPECT_EQ(dark({r.left(), midY}), line != 2) << "left edge of line " << line;
        EXPECT_FALSE(dark({r.left() - 2, midY})) << "outside line " << line;
        EXPECT_EQ(dark({r.left() + 5, midY}), line == 2) << "inside line " << line;
        EXPECT_EQ(dark({r.left() + 5, r.top() + 2}), line == 2) << "top of line " << line;
        EXPECT_EQ(dark({r.left() + 5, r.bottom() - 2}), line == 2) << "bottom of line " << line;
    }
}
