// The designer's action list, context menu and the commands that need no dialog of their own.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "control/designer/C_design.h"
#include "control/designer/Pictures.h"
#include "engine/grid/ReportControl.h"
#include "engine/support/Config.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/numfmt.h"
#include "platform/ui/handler.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "platform/base/qtext.h"

namespace {
// Shown by CheckCell whenever no cell of the grid is selected.
const char kNoCell[] = "请选择单元格!!!";
}  // namespace

// Creates each action with its caption, shortcut and handler, wires toolbar buttons either to
// those actions or straight to handlers, and builds the grid's context menu from the same actions,
// so a menu entry, its shortcut and its button all run one handler.
void TdesignForm::BuildActions() {
    // Each action is added to the form itself, so with Qt::WindowShortcut its key works anywhere
    // in this window; a null caption leaves the action without text or tooltip, and a null
    // shortcut leaves it without a key.
    auto make = [this](const char* name, const char* caption, const char* shortcut, void (TdesignForm::*handler)()) {
        auto* action = new QAction(this);
        action->setObjectName(name);
        if (caption) {
            action->setText(QString::fromUtf8(caption));
            action->setToolTip(QString::fromUtf8(caption));
        }
        if (shortcut) {
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        addAction(action);
        connect(action, &QAction::triggered, this, plat::Handler([this, handler] { (this->*handler)(); }));
        return action;
    };
    // No caption here, so bind below gives SpeedButton6 no tooltip.
    act_NewTable = make("act_NewTable", nullptr, nullptr, &TdesignForm::act_NewTableExecute);
    act_openFile = make("act_openFile", "打开文件", "Ctrl+O", &TdesignForm::act_openFileExecute);
    act_Save = make("act_Save", "保存报表", "Ctrl+S", &TdesignForm::act_SaveExecute);
    act_previw = make("act_previw", "打印预览", "Ctrl+P", &TdesignForm::act_previwExecute);
    act_close = make("act_close", "关闭窗口", "Esc", &TdesignForm::act_closeExecute);
    act_setField = make("act_setField", "选择字段", "Ctrl+F", &TdesignForm::act_setFieldExecute);
    act_setPrinter = make("act_setPrinter", "打印机属性设置", "Ctrl+G", &TdesignForm::act_setPrinterExecute);
    act_property = make("act_property", "报表属性设置", "Ctrl+U", &TdesignForm::act_propertyExecute);
    act_Add = make("act_Add", "添加一行", "Ctrl+Ins", &TdesignForm::act_AddExecute);
    Act_Delete = make("Act_Delete", "删除行", "Ctrl+Del", &TdesignForm::Act_DeleteExecute);
    act_insert = make("act_insert", "插入行", "Alt+Ins", &TdesignForm::act_insertExecute);
    Act_addCell = make("Act_addCell", "添加单元格", nullptr, &TdesignForm::Act_addCellExecute);
    Act_DelCell = make("Act_DelCell", "删除单元格", nullptr, &TdesignForm::Act_DelCellExecute);
    act_insertCell = make("act_insertCell", "插入单元格", nullptr, &TdesignForm::act_insertCellExecute);
    act_CellProperty = make("act_CellProperty", "单元格属性", "Ctrl+T", &TdesignForm::act_CellPropertyExecute);
    act_CombineCell = make("act_CombineCell", "合并单元格", nullptr, &TdesignForm::act_CombineCellExecute);
    act_VSplitCell = make("act_VSplitCell", "横向拆分单元格", nullptr, &TdesignForm::act_VSplitCellExecute);
    act_HSpitCell = make("act_HSpitCell", "纵向拆分单元格", nullptr, &TdesignForm::act_HSpitCellExecute);
    act_AutoResize = make("act_AutoResize", "自动调整单元格", nullptr, &TdesignForm::act_AutoResizeExecute);

    // Buttons that run an action carry its hint.
    auto bind = [](QToolButton* button, QAction* action) {
        // Only an action with text lends its caption to the button as a tooltip.
        if (!action->text().isEmpty()) button->setToolTip(action->text());
        // The button triggers the action rather than the handler, so button and shortcut share one
        // path.
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
    };
    bind(SpeedButton6, act_NewTable);
    bind(btn_open, act_openFile);
    bind(Toolsave, act_Save);
    bind(Toolpreview, act_previw);
    bind(spb_exit, act_close);
    bind(SpeedButton2, act_setField);
    bind(spb_addline, act_Add);
    bind(spb_insertLine, act_insert);
    bind(spb_delLine, Act_Delete);
    bind(spb_DellCell, Act_DelCell);
    bind(Spb_AddCell, Act_addCell);
    bind(spb_VSplitCell, act_VSplitCell);
    bind(spb_HsplitCell, act_HSpitCell);
    bind(spb_combine_cell, act_CombineCell);
    bind(SpeedButton14, act_CellProperty);
    bind(SpeedButton21, act_property);
    bind(SpeedButton22, act_setPrinter);

    // Buttons without an action call their handler directly through the same plat::Handler
    // wrapper.
    auto click = [this](QToolButton* button, void (TdesignForm::*handler)()) {
        connect(button, &QToolButton::clicked, this, plat::Handler([this, handler] { (this->*handler)(); }));
    };
    click(btn_saveOther, &TdesignForm::btn_saveOtherClick);
    click(SpeedButton15, &TdesignForm::SpeedButton15Click);
    click(SpeedButton4, &TdesignForm::SpeedButton4Click);
    click(spb_lockGrid, &TdesignForm::spb_lockGridClick);
    click(spb_inc_lineHeight, &TdesignForm::spb_inc_lineHeightClick);
    click(spb_dec_lineHeight, &TdesignForm::spb_dec_lineHeightClick);
    click(spb_avgWidth, &TdesignForm::spb_avgWidthClick);
    click(spb_avgheight, &TdesignForm::spb_avgheightClick);
    click(SpeedButton19, &TdesignForm::SpeedButton19Click);
    click(SpeedButton18, &TdesignForm::SpeedButton18Click);
    click(SpeedButton20, &TdesignForm::SpeedButton20Click);
    click(SpeedButton3, &TdesignForm::SpeedButton3Click);
    click(SpeedButton1, &TdesignForm::SpeedButton1Click);
    click(SpeedButton5, &TdesignForm::SpeedButton5Click);
    click(SpeedButton9, &TdesignForm::SpeedButton9Click);
    // activated fires only on a user choice, not on setCurrentIndex, so the index changes made in
    // code do not re-enter these handlers.
    connect(Cmb_printMod, QOverload<int>::of(&QComboBox::activated), this,
            plat::Handler([this](int index) { Cmb_printModChange(index); }));
    connect(cmb_scan, QOverload<int>::of(&QComboBox::activated), this, plat::Handler([this] { cmb_scanChange(); }));

    // The menu groups line, cell, merge and split, property and resize commands between
    // separators, reusing the action objects themselves.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    for (QAction* a : {act_insert, act_Add, Act_Delete}) PopupMenu1->addAction(a);
    PopupMenu1->addSeparator();
    for (QAction* a : {act_insertCell, Act_addCell, Act_DelCell}) PopupMenu1->addAction(a);
    PopupMenu1->addSeparator();
    for (QAction* a : {act_CombineCell, act_HSpitCell, act_VSplitCell}) PopupMenu1->addAction(a);
    PopupMenu1->addSeparator();
    for (QAction* a : {act_CellProperty, act_setField}) PopupMenu1->addAction(a);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(act_AutoResize);
    // Handing the menu to the grid lets the grid show it on a right click.
    Main_RPT->PopupMenu = PopupMenu1;
}

// ---- preconditions ----

bool TdesignForm::CheckCell() {
    // Shows the no-selection message and returns false when nothing is selected.
    if (Main_RPT->SelectedCellCount() > 0) return true;
    ShowInfo(G(kNoCell));
    return false;
}

// The && short-circuits: when the name check fails, the cell check and its message are skipped.
bool TdesignForm::CheckNameAndCell() { return CheckNameIsEmppty(Main_RPT->ReportFileName) && CheckCell(); }

// ---- commands ----

void TdesignForm::act_NewTableExecute() {
    // Unsaved changes are dealt with first; refusing leaves the current table in place.
    if (!CanDropChanges()) return;
    if (!Main_RPT->NewTable(1, 1)) return;
    // Made on purpose: this table may be stored over the style.
    templateRead_ = true;
    // Brings the zoom box in line with the new table's zoom.
    ShowZoom();
}

void TdesignForm::ShowZoom() {
    // The item is matched by its exact text, e.g. Zoom 100 finds the item "100"; a zoom without an
    // item leaves the box as it is.
    const int item = cmb_scan->findText(QString::number(Main_RPT->Zoom), Qt::MatchExactly);
    if (item < 0) return;
    // Blocking signals keeps this index change from being handled as a user choice.
    const QSignalBlocker block(cmb_scan);
    cmb_scan->setCurrentIndex(item);
}

void TdesignForm::act_closeExecute() {
    // Esc in the cell editor ends the editing; elsewhere it closes the window.
    if (Main_RPT->MyMemo && Main_RPT->MyMemo->isVisible()) {
        Main_RPT->EditorExit();
        return;
    }
    reject();
}

void TdesignForm::act_AddExecute() {
    // These line and cell commands run only when CheckNameIsEmppty passes; unlike inserting a cell
    // they do not require a selected cell.
    if (CheckNameIsEmppty(Main_RPT->ReportFileName)) Main_RPT->AppendLine();
}

void TdesignForm::Act_DeleteExecute() {
    if (CheckNameIsEmppty(Main_RPT->ReportFileName)) Main_RPT->DeleteLines();
}

void TdesignForm::act_insertExecute() {
    if (CheckNameIsEmppty(Main_RPT->ReportFileName)) Main_RPT->InsertLine();
}

void TdesignForm::Act_addCellExecute() {
    if (CheckNameIsEmppty(Main_RPT->ReportFileName)) Main_RPT->AppendCell();
}

void TdesignForm::Act_DelCellExecute() {
    if (CheckNameIsEmppty(Main_RPT->ReportFileName)) Main_RPT->DeleteCells();
}

void TdesignForm::act_insertCellExecute() {
    // Inserting a cell needs a selected cell as well as a report name.
    if (CheckNameAndCell()) Main_RPT->InsertCell();
}

void TdesignForm::act_CombineCellExecute() {
    if (CheckNameIsEmppty(Main_RPT->ReportFileName)) Main_RPT->MergeCells();
}

void TdesignForm::act_VSplitCellExecute() {
    if (!CheckNameAndCell()) return;
    // Only a cell that CanSplitCell accepts is split; otherwise the message explains why nothing
    // happened.
    if (Main_RPT->CanSplitCell()) Main_RPT->SplitMergedCell();
    else ShowInfo(G("没有经过横向合并后的单元格不能执行横向拆分！"));
}

void TdesignForm::act_AutoResizeExecute() {
    // Line sizes are recomputed, then the zoom is reset to 100 before the repaint.
    Main_RPT->UpdateLineSize(true);
    Main_RPT->SetZoom(100);
    Main_RPT->update();
}

void TdesignForm::SpeedButton15Click() { Main_RPT->PrintGrid(); }

void TdesignForm::SpeedButton4Click() {
    // A non-empty openedFile_ means a template file replaced the style: report name, caption and
    // the style controls are restored before the style is reloaded.
    if (!openedFile_.empty()) {
        // Back from a template file to the style it replaced.
        Main_RPT->ReportFileName = styleReportName_;
        openedFile_.clear();
        SetCaption(MakeStyleFileName(styleReportName_, "KFL", CurStyle));
        Cmb_printMod->setEnabled(true);
        btn_saveOther->setEnabled(true);
    }
    // The style held in FileMemory is reloaded only when it has data; a successful load marks the
    // grid stored and allows storing over the style again. With no data only the repaint happens.
    if (FileMemory && FileMemory->Size() > 0 && LoadStyleTemplate(*FileMemory, ShownStyleName())) {
        MarkStored();
        templateRead_ = true;
    }
    Main_RPT->update();
}

void TdesignForm::OpenTemplateFile(const AnsiString& path) {
    if (!path.empty() && QFileInfo(plat::ToQ(path)).isFile()) {
        const AnsiString report = Main_RPT->ReportFileName;
        if (Main_RPT->LoadFromFile(path)) {
            // styleReportName_ is taken only when the first file is opened over the style; opening
            // a second file keeps it, so SpeedButton4Click returns to the style and not to the
            // earlier file.
            if (openedFile_.empty()) styleReportName_ = report;
            openedFile_ = path;
            SetCaption(path);
            // The style list and save-as-style belong to the report's styles, not to the file.
            Cmb_printMod->setEnabled(false);
            btn_saveOther->setEnabled(false);
            Main_RPT->update();
            Main_RPT->SetZoom(100);
            MarkStored();
        }
    } else if (!path.empty()) {
        // An empty path shows nothing; a path that is not a file is shown with the not-found
        // message.
        ShowInfo(path + G(" 文件不存在！"));
    }
    // The page info is refreshed whatever the outcome.
    ShowPageInfo();
}

// The grid's lock follows the button's checked state after the click.
void TdesignForm::spb_lockGridClick() { Main_RPT->SetLockGrid(spb_lockGrid->isChecked()); }
// Steps of +1 and -1 are handed to the grid's ChangeLinesHeight.
void TdesignForm::spb_inc_lineHeightClick() { Main_RPT->ChangeLinesHeight(1); }
void TdesignForm::spb_dec_lineHeightClick() { Main_RPT->ChangeLinesHeight(-1); }
void TdesignForm::spb_avgWidthClick() { Main_RPT->AverageCellWidths(); }
void TdesignForm::spb_avgheightClick() { Main_RPT->AverageLineHeights(); }

void TdesignForm::act_setPrinterExecute() {
    // The new paper is stored at once: not over a style that was not read.
    if (openedFile_.empty() && !CanStoreStyle()) return;
    // Cancelling the page setup changes nothing.
    if (!Main_RPT->PageSetupDialog()) return;
    // Page size, lines and line sizes are recomputed in this order, then the zoom returns to 100.
    Main_RPT->UpdatePageSize();
    Main_RPT->UpdateLines();
    Main_RPT->UpdateLineSize(true);
    Main_RPT->SetZoom(100);
    Main_RPT->update();
    ShowPageInfo();
    // The new paper and the widths fitted to it are stored together, where this style may be
    // stored; otherwise they wait for a save like any other edit.
    const int32_t style = Cmb_printMod->currentIndex();
    const AnsiString& report = Main_RPT->ReportFileName;
    AnsiString permission;
    if (style == 0) GetConfig("CANSAVETO1", "", permission);
    if (!openedFile_.empty() || report.empty() || style < 0 || (style == 0 && permission != "YES")) return;
    // MarkStored runs only when WriteRPTMode reports success, so a failed write keeps the grid
    // marked changed.
    if (WriteRPTMode(style, MakeStyleFileName(report, "KFL", style), plat::FromQ(Cmb_printMod->currentText()))) MarkStored();
}

void TdesignForm::SpeedButton18Click() {
    if (!CheckNameAndCell()) return;
    const QString module = plat::ToQ(GetModulePath());
    // The dialog starts in the module folder and offers only .bmp files.
    QFileDialog dialog(this);
    dialog.setObjectName("OpenPictureDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(module);
    dialog.setNameFilter(QStringLiteral("*.bmp"));
    // Cancelling or choosing nothing returns without touching the cell.
    if (plat::CurrentPresenter().ExecDialog(dialog, "OpenPictureDialog") != QDialog::Accepted ||
        dialog.selectedFiles().isEmpty())
        return;
    AnsiString name;
    // The name that TakePictureIntoModule returns goes to the focus cell; without a focus cell
    // nothing is stored.
    if (TakePictureIntoModule(dialog.selectedFiles().first().toStdString(), name) && Main_RPT->FocusCell)
        Main_RPT->FocusCell->PicturePath = name;
}

void TdesignForm::SpeedButton1Click() {
    const AnsiString data = GetDataPath();
    // The export keeps the report file's name; with no report name the default name below is used.
    AnsiString name = plat::FromQ(QFileInfo(plat::ToQ(Main_RPT->ReportFileName)).fileName());
    if (name.empty()) name = G("报表打印导出文件格式.kfl");
    AnsiString folder = data;
    // The folder choice starts at the data path; cancelling ends the export.
    if (!SelectFolder(G("请选择导出文件的存放路径："), AnsiString(), folder)) return;
    const AnsiString path = folder + "/" + name;
    // An existing file is replaced only after confirmation.
    if (QFileInfo::exists(plat::ToQ(path)) && !AskConfirm(path + G(" 文件已经存在，是否替换？")))
        return;
    Main_RPT->SaveToFile(path);
}

void TdesignForm::Cmb_printModChange(int index) {
    // The style shown is the one chosen last (after save-as-style it is no longer CurStyle).
    const int shown = shownStyle_;
    // Choosing the style already shown only restores the box.
    if (index == shown) {
        const QSignalBlocker block(Cmb_printMod);
        Cmb_printMod->setCurrentIndex(shown);
        return;
    }
    {
        // A save offered first goes to the style shown, not to the one chosen.
        const QSignalBlocker block(Cmb_printMod);
        Cmb_printMod->setCurrentIndex(shown);
    }
    // Refusing to drop changes leaves the box on the shown style, as just set.
    if (!CanDropChanges()) return;
    SelectStyle(index);
}

void TdesignForm::cmb_scanChange() {
    const QString text = cmb_scan->currentText();
    // An empty text leaves the zoom unchanged.
    if (text.isEmpty()) return;
    bool ok = false;
    int zoom = text.toInt(&ok);
    // Text that is not a whole number or lies outside 1 to 200 becomes 100: "250" or "abc" give
    // 100, "75" gives 75.
    if (!ok || zoom < 1 || zoom > 200) zoom = 100;
    Main_RPT->SetZoom(zoom);
    Main_RPT->update();
}
