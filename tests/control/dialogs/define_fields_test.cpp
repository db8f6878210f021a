// The expression-field dialog: adding with its checks, changing, deleting, the operator
// buttons, working copies, and a field added in the designer printed end to end.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "control/designer/C_design.h"
#include "control/designer_pdf.h"
#include "control/designer/DefineFields.h"
#include "control/designer/SmallDialogs.h"
#include "dialog_helpers.h"
#include "engine/printer/CPrinters.h"
#include "engine/run/Capital.h"
#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "sample/SampleBill.h"

using namespace dialog_test;
using testing_support::RecordingPresenter;

namespace {

// Local shorthand so every click in this file goes through ClickWidget, which aims at the box of
// check boxes and radio buttons.
void Click(QWidget* w) { ClickWidget(w); }

// Types a definition into the dialog and presses 添加(&A).
void Add(Tfrm_define& f, const char* name, const char* expression, int type) {
    // The type argument is the combo index and not the stored DataType; passing -1 leaves no type
    // chosen. The tests below map index 0, 1, 2 and 3 to DataType 1, 3, 6 and 5.
    f.edt_fieldname->setText(QString::fromUtf8(name));
    f.Mm_express->setPlainText(QString::fromUtf8(expression));
    f.cmb_FieldType->setCurrentIndex(type);
    Click(f.btn_add);
}

// Reads the names shown in the field list, top to bottom, so a test can compare the dialog's lines
// with a plain vector.
std::vector<std::string> Lines(Tfrm_define& f) {
    std::vector<std::string> out;
    for (int i = 0; i < f.lsb_FieldlLst->count(); ++i) out.push_back(Utf8(f.lsb_FieldlLst->item(i)->text()));
    return out;
}

// Builds a list with one owned entry, in the form EditDefineFields edits in place.
std::vector<std::unique_ptr<TExpressInfo>> OneEntry(const char* name, const char* expression, int32_t type) {
    std::vector<std::unique_ptr<TExpressInfo>> list;
    list.push_back(std::make_unique<TExpressInfo>(TExpressInfo{G(name), G(expression), type}));
    return list;
}

// Detail field names handed to the dialog. Expressions may use them, as "qty*price" does, and a
// new field may not take one of these names.
const std::vector<AnsiString> kDetail = {"qty", "price", G("金额")};

class DefineDialog : public ::testing::Test {
protected:
    // Runs EditDefineFields on list with `edit` answering the dialog.
    bool Run(std::vector<std::unique_ptr<TExpressInfo>>& list, const std::function<void(Tfrm_define&)>& edit,
             const std::function<bool()>& save = [] { return true; }) {
        // Every other dialog is refused. The expression dialog is shown first so that isVisible
        // afterwards tells whether `edit` closed it; one left open counts as Rejected.
        presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
            if (name != "Tfrm_define") return int(QDialog::Rejected);
            d.show();
            edit(static_cast<Tfrm_define&>(d));
            return d.isVisible() ? int(QDialog::Rejected) : d.result();
        };
        // The save callback is passed on unchanged; the closing-message test depends on that.
        return EditDefineFields(list, kDetail, save);
    }
    // Records each message box and answers question boxes from boxAnswers in order.
    RecordingPresenter presenter;
};

TEST_F(DefineDialog, AddChecksInOrder) {
    auto list = OneEntry("合计", "qty*price", 6);
    ASSERT_TRUE(Run(list, [this](Tfrm_define& f) {
        Shoot(f, "Tfrm_define");
        EXPECT_EQ(Utf8(f.windowTitle()), "自定义字段定义");
        // The type combo opens with nothing selected, so an add without choosing a type reaches
        // the type check.
        EXPECT_EQ(f.cmb_FieldType->currentIndex(), -1);
        // The cases follow the order of the checks: blank name, blank expression, no type, a name
        // already in the list, a detail field's name, then an expression the parser refuses. A
        // null message only requires the parser's text to be non-empty.
        struct Case {
            const char *name, *expression;
            int type;
            const char* message;
        } refused[] = {
            {"  \t", "qty", 0, "字段名称不能为空！请输入"},
            {"x", " \r\n ", 0, "表达式内容不能为空！请输入"},
            {"x", "qty", -1, "请选择字段类型"},
            {"合计", "qty", 0, "相同名称的字段名已存在！"},
            {" QTY ", "price", 2, "相同名称的字段名已存在！"},  // a detail field, any case
            {"x", "qty +", 2, nullptr},                      // the parser's message
            {"x", "nosuch*2", 2, nullptr},
        };
        // Messages are cleared for each case, so exactly one message proves that the add stopped
        // at its first failing check.
        for (const Case& c : refused) {
            presenter.messages.clear();
            Add(f, c.name, c.expression, c.type);
            ASSERT_EQ(presenter.messages.size(), 1u) << c.name << c.expression;
            if (c.message) EXPECT_EQ(presenter.messages[0].text, c.message);
            else EXPECT_FALSE(presenter.messages[0].text.empty());
        }
        // No refused add reached the list; only the starting entry is shown.
        EXPECT_EQ(Lines(f), std::vector<std::string>{"合计"});
        presenter.messages.clear();
        // The name is stored trimmed, as list[1] shows after OK, and the expression may use the
        // non-ASCII detail field 金额.
        Add(f, "  金额2 ", "金额 * 2", 2);
        // This add and the next are refused as duplicates of 金额2. They are the two messages
        // counted below.
        Add(f, "金额2", "qty", 0);
        Add(f, " 金额2", "qty", 0);  // trimmed first: the same name
        // 合计 is an expression field, not a detail field, and the parser still accepts it.
        Add(f, "标记", "合计 > 10", 3);  // another expression field may be used
        Add(f, "件数", "qty + 1", 1);
        Add(f, "说明", "'A'", 0);
        EXPECT_EQ(presenter.messages.size(), 2u);
        EXPECT_EQ(Lines(f), (std::vector<std::string>{"合计", "金额2", "标记", "件数", "说明"}));
        presenter.messages.clear();
        // Clearing before OK leaves the closing success message as the only one recorded after
        // Run.
        Click(f.OkBtn);
    }));
    // After OK the caller's list holds the dialog's five entries in the order they were added.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1]->FieldName, G("金额2"));
    EXPECT_EQ(list[1]->Expression, G("金额 * 2"));
    // Index 2 was chosen for 金额2 and is stored as DataType 6. The lines below confirm 3→5, 1→3 and
    // 0→1.
    EXPECT_EQ(list[1]->DataType, 6);
    EXPECT_EQ(list[2]->DataType, 5);
    EXPECT_EQ(list[3]->DataType, 3);
    EXPECT_EQ(list[4]->DataType, 1);
    // The default save callback returns true, which is what lets the success message appear.
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "添加字段成功！你需要退出报表设计器，再次运行打印任务，新增的字段才会生效！");
}

// Each Chinese character takes two GBK bytes, so a 31-byte limit fits 15 of them (30 bytes) and
// refuses the 16th, which would make 32.
TEST_F(DefineDialog, NameLimitedToThirtyOneGbkBytes) {
    auto list = OneEntry("a", "qty", 3);
    Run(list, [](Tfrm_define& f) {
        f.edt_fieldname->clear();
        // TypeText sends one key event per character, so the limit is applied as the user types
        // and not through setText.
        TypeText(f.edt_fieldname, QStringLiteral("一二三四五六七八九十一二三四五六七"));
        EXPECT_EQ(Utf8(f.edt_fieldname->text()), "一二三四五六七八九十一二三四五");  // 30 bytes
        // 'x' brings the name to 31 bytes and is kept. 'y' would make 32 and is dropped.
        QTest::keyClicks(f.edt_fieldname, "xy");
        EXPECT_EQ(Utf8(f.edt_fieldname->text()), "一二三四五六七八九十一二三四五x");  // 31 bytes
        // The dialog is cancelled and the Run result is ignored; only the edit box's behaviour is
        // checked.
        Click(f.CancelBtn);
    });
}

TEST_F(DefineDialog, ModifyChecksAndRefreshesTheLine) {
    auto list = OneEntry("a", "qty", 3);
    list.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"b", "price", 6}));
    ASSERT_TRUE(Run(list, [this](Tfrm_define& f) {
        // The current row is set and the click handler is called directly, which fills the boxes
        // from entry "b". Its DataType 6 appears as combo index 2.
        f.lsb_FieldlLst->setCurrentRow(1);
        f.lsb_FieldlLstClick();
        EXPECT_EQ(Utf8(f.edt_fieldname->text()), "b");
        EXPECT_EQ(Utf8(f.Mm_express->toPlainText()), "price");
        EXPECT_EQ(f.cmb_FieldType->currentIndex(), 2);
        presenter.messages.clear();
        // Three refused modifies follow, one message each: an empty name, then "A", which clashes
        // with entry "a" regardless of case.
        f.edt_fieldname->setText("");
        Click(f.btn_modify);
        f.edt_fieldname->setText("A");  // another entry's name
        Click(f.btn_modify);
        f.edt_fieldname->setText("b");  // its own name is fine
        // Entry "b" keeps its own name, which passes the clash check, but "price *" fails to
        // parse. That is the third message.
        f.Mm_express->setPlainText("price *");
        Click(f.btn_modify);
        EXPECT_EQ(presenter.messages.size(), 3u);
        // The blanks around " c " are trimmed and index 3 is stored as DataType 5. A successful
        // modify adds no message.
        f.edt_fieldname->setText(" c ");
        f.Mm_express->setPlainText("price * qty");
        f.cmb_FieldType->setCurrentIndex(3);
        Click(f.btn_modify);
        EXPECT_EQ(presenter.messages.size(), 3u);
        EXPECT_EQ(Lines(f), (std::vector<std::string>{"a", "c"}));
        Click(f.OkBtn);
    }));
    EXPECT_EQ(list[1]->FieldName, "c");
    EXPECT_EQ(list[1]->Expression, "price * qty");
    EXPECT_EQ(list[1]->DataType, 5);
}

// The edit boxes show the current line however it became current, and 修改(&M) writes into
// that line only: after the arrow keys and after a deletion.
TEST_F(DefineDialog, BoxesFollowTheCurrentLine) {
    auto list = OneEntry("a", "qty", 3);
    list.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"b", "price", 6}));
    list.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"c", "qty * price", 6}));
    // Captures the name box, the expression box and the combo index as strings, so one comparison
    // checks all three.
    auto shown = [](Tfrm_define& f) {
        return std::vector<std::string>{Utf8(f.edt_fieldname->text()), Utf8(f.Mm_express->toPlainText()),
                                        std::to_string(f.cmb_FieldType->currentIndex())};
    };
    ASSERT_TRUE(Run(list, [&](Tfrm_define& f) {
        QListWidget* lines = f.lsb_FieldlLst;
        // A real mouse click on the first row's rectangle in the viewport, as opposed to calling
        // the click handler directly.
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, lines->visualItemRect(lines->item(0)).center());
        EXPECT_EQ(shown(f), (std::vector<std::string>{"a", "qty", "1"}));
        // Arrow-key navigation must refresh the boxes too, not only mouse clicks.
        QTest::keyClick(lines, Qt::Key_Down);
        ASSERT_EQ(lines->currentRow(), 1);
        EXPECT_EQ(shown(f), (std::vector<std::string>{"b", "price", "2"}));
        f.Mm_express->setPlainText("price * 2");
        Click(f.btn_modify);
        // Work holds the dialog's working copies. Only row 1 changed, which shows that modify
        // writes into the current line only.
        EXPECT_EQ(f.Work[0].Expression, "qty");
        EXPECT_EQ(f.Work[1].Expression, "price * 2");
        QTest::keyClick(lines, Qt::Key_Up);
        EXPECT_EQ(shown(f), (std::vector<std::string>{"a", "qty", "1"}));
        QTest::keyClick(lines, Qt::Key_End);
        EXPECT_EQ(shown(f), (std::vector<std::string>{"c", "qty * price", "2"}));

        // Deleting b leaves the line after it current, and the boxes show that line.
        QTest::keyClick(lines, Qt::Key_Up);
        // The delete button asks for confirmation; the queued IDOK answers it.
        presenter.boxAnswers = {plat::IDOK};
        Click(f.btn_del);
        ASSERT_EQ(Lines(f), (std::vector<std::string>{"a", "c"}));
        // After deleting row 1, "c" moves up into row 1 and stays current.
        ASSERT_EQ(lines->currentRow(), 1);
        EXPECT_EQ(shown(f), (std::vector<std::string>{"c", "qty * price", "2"}));
        // Modifying without edits writes the boxes back. Work[1] still reading "c" proves the
        // boxes held c and not the deleted b.
        Click(f.btn_modify);
        EXPECT_EQ(f.Work[1].FieldName, "c");
        EXPECT_EQ(f.Work[1].Expression, "qty * price");
        // Deleting the last line leaves the one before it.
        presenter.boxAnswers = {plat::IDOK};
        // "c" is the last line here, so deleting it leaves "a", the line before it, current.
        Click(f.btn_del);
        ASSERT_EQ(Lines(f), (std::vector<std::string>{"a"}));
        EXPECT_EQ(shown(f), (std::vector<std::string>{"a", "qty", "1"}));
        // A line added becomes the current one, the line the boxes show.
        Add(f, "d", "qty + 1", 1);
        // The new line goes to the end of the list.
        EXPECT_EQ(lines->currentRow(), 1);
        EXPECT_EQ(shown(f), (std::vector<std::string>{"d", "qty + 1", "1"}));
        Click(f.OkBtn);
    }));
    // OK copies Work back to the caller. "a" is unchanged by the earlier modify of b, which was
    // then deleted.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->FieldName, "a");
    EXPECT_EQ(list[0]->Expression, "qty");
    EXPECT_EQ(list[0]->DataType, 3);
    EXPECT_EQ(list[1]->FieldName, "d");
    EXPECT_EQ(list[1]->Expression, "qty + 1");
}

TEST_F(DefineDialog, OperatorsReplaceTheSelectionAndClearEmpties) {
    auto list = OneEntry("a", "qty", 3);
    Run(list, [](Tfrm_define& f) {
        // "a" is selected by anchoring the cursor at position 1 and extending it to position 2.
        f.Mm_express->setPlainText("xa");
        QTextCursor c = f.Mm_express->textCursor();
        c.setPosition(1);
        c.setPosition(2, QTextCursor::KeepAnchor);  // "a" selected
        f.Mm_express->setTextCursor(c);
        // Clicks every button captioned "<=". The selected "a" is replaced by the operator with a
        // space on each side.
        for (QPushButton* b : f.findChildren<QPushButton*>())
            if (b->text() == "<=") Click(b);
        EXPECT_EQ(Utf8(f.Mm_express->toPlainText()), "x <= ");
        EXPECT_FALSE(f.Mm_express->textCursor().hasSelection());
        // With no selection, " And " is inserted at the cursor. It follows the trailing space of "
        // <= ", which gives the double space.
        for (QPushButton* b : f.findChildren<QPushButton*>())
            if (b->text() == "And") Click(b);
        EXPECT_EQ(Utf8(f.Mm_express->toPlainText()), "x <=  And ");
        // The hidden buttons stay hidden and do nothing.
        for (const char* caption : {"数据字段", "系统字段", "函数", "验证表达式"}) {
            int found = 0;
            for (QPushButton* b : f.findChildren<QPushButton*>())
                if (Utf8(b->text()) == caption) {
                    ++found;
                    EXPECT_FALSE(b->isVisible());
                }
            EXPECT_EQ(found, 1) << caption;
        }
        // Button16 empties the expression box completely.
        Click(f.Button16);
        EXPECT_EQ(f.Mm_express->toPlainText(), "");
        Click(f.CancelBtn);
    });
}

TEST_F(DefineDialog, CancelKeepsTheListOkReplacesIt) {
    auto list = OneEntry("a", "qty", 3);
    list.push_back(std::make_unique<TExpressInfo>(TExpressInfo{"b", "price", 6}));
    // The pointer is kept to prove that Cancel leaves the caller's very same objects in place, not
    // equal copies.
    const TExpressInfo* firstBefore = list[0].get();
    EXPECT_FALSE(Run(list, [this](Tfrm_define& f) {
        presenter.boxAnswers = {plat::IDOK};
        f.lsb_FieldlLst->setCurrentRow(0);
        Click(f.btn_del);
        EXPECT_EQ(Lines(f), std::vector<std::string>{"b"});
        presenter.boxAnswers = {plat::IDOK};
        // Button18 deletes every line after its own confirmation, answered OK again.
        Click(f.Button18);
        EXPECT_TRUE(Lines(f).empty());
        Click(f.CancelBtn);
    }));
    ASSERT_EQ(list.size(), 2u);
    // Deleting "a" and then everything in the dialog touched only its working copies.
    EXPECT_EQ(list[0].get(), firstBefore);
    EXPECT_EQ(list[0]->FieldName, "a");
    // The two confirmation questions appear in the order they were asked.
    EXPECT_EQ(presenter.messages[0].text, "该操作将删除这个自定义字段，你确定吗？");
    EXPECT_EQ(presenter.messages[1].text, "该操作将删除所有的自定义字段，你确定吗？");

    // A question answered with Cancel deletes nothing; OK without changes keeps equal copies.
    presenter.messages.clear();
    ASSERT_TRUE(Run(list, [this](Tfrm_define& f) {
        // Answering Cancel to the question keeps both lines.
        presenter.boxAnswers = {plat::IDCANCEL};
        f.lsb_FieldlLst->setCurrentRow(0);
        Click(f.btn_del);
        EXPECT_EQ(Lines(f).size(), 2u);
        Click(f.OkBtn);
    }));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->Expression, "price");
    EXPECT_EQ(list[1]->DataType, 6);
}

TEST_F(DefineDialog, ClosingMessageOnlyAfterTheStyleWasStored) {
    auto list = OneEntry("a", "qty", 3);
    presenter.messages.clear();
    // A save that returns false still lets OK return true, but no success message is shown.
    ASSERT_TRUE(Run(list, [](Tfrm_define& f) { Click(f.OkBtn); }, [] { return false; }));
    EXPECT_TRUE(presenter.messages.empty());
    // An empty save callback likewise ends without the success message.
    ASSERT_TRUE(Run(list, [](Tfrm_define& f) { Click(f.OkBtn); }, {}));
    EXPECT_TRUE(presenter.messages.empty());
}

// ---- end to end: the sample bill on the built-in PDF printer ----


class PrintedThroughTheDesigner : public designer_pdf::DesignerPdfTest {
protected:
    // The argument names this fixture's own output for the PDF tests.
    PrintedThroughTheDesigner() : DesignerPdfTest("dialogs-pdf") {}
    // Removes the filler value chosen in the dialog, so a choice made in one test does not reach
    // the next.
    void TearDown() override {
        DesignerPdfTest::TearDown();
        plat::Registry::DeleteValue(kFillerKey, "RegUnicode");
    }
    // Prints the stored style with one detail row (amount 4.50); returns the PDF's text.
    std::string PrintOneRow() { return PdfText(PrintStored(1)); }
    // Registry location of the box filler choice that the RegUnicode dialog writes.
    static constexpr const char* kFillerKey =
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RegUnicode";
};

TEST_F(PrintedThroughTheDesigner, ExpressionFieldAddedInTheDesignerIsPrinted) {
    const TDataPacketBytes master = sample::MasterPacket();
    const TDataPacketBytes detail = sample::DetailPacket(1);
    // Opens the report in the designer over one master and one detail packet. The detail row's
    // amount is 4.50.
    TdesignForm* d = CreateDesignForm();
    ASSERT_TRUE(d->OpenReport(&master, &detail, Report(), true));
    // The remark cell of the detail row shows the new field.
    d->Main_RPT->Printlines[5]->Cells[0]->SetCellText(G("#金额2"));
    // No d.show() is called here. The handler adds one valid and one refused field and closes with
    // OK.
    presenter.dialogHandler = [](QDialog& dialog, const std::string& name) {
        if (name != "Tfrm_define") return int(QDialog::Rejected);
        auto& f = static_cast<Tfrm_define&>(dialog);
        Add(f, "金额2", "amount * 100 + 0.07", 2);
        Add(f, "坏", "amount *", 2);  // refused
        Click(f.OkBtn);
        return f.result();
    };
    // Edits the report's own expression list against the run's detail fields. Saving writes the
    // report through WriteRPTMode, so the later print reads the stored style.
    ASSERT_TRUE(EditDefineFields(d->Main_RPT->ExpressionList, DetailDataFields(*d->Main_run),
                                 [&] { return d->WriteRPTMode(0, Report(), AnsiString()); }));
    // Only 金额2 was stored; "amount *" did not parse.
    ASSERT_EQ(d->Main_RPT->ExpressionList.size(), 1u);
    ASSERT_EQ(presenter.messages.size(), 2u);
    // The first message is the refusal of 坏. The second starts with the success text, checked as a
    // prefix by rfind at position 0.
    EXPECT_EQ(presenter.messages[1].text.rfind("添加字段成功！", 0), 0u);

    const std::string text = PrintOneRow();
    // For the one row, 4.50 * 100 + 0.07 gives 450.07.
    EXPECT_NE(text.find("450.07"), std::string::npos) << text;
    // The run read the rows through a copy of its own: the data folder's files are the caller's.
    const std::string cds = plat::NativeName(GetDataPath() + "/table_m.cds");
    EXPECT_FALSE(plat::FileExists(cds));
}

TEST_F(PrintedThroughTheDesigner, BoxFillerChosenInTheDialogFillsEmptyCapitalBoxes) {
    // Deleting the value first means "before" prints with the default filler, whatever an earlier
    // run stored.
    plat::Registry::DeleteValue(kFillerKey, "RegUnicode");
    std::string before = PrintOneRow();
    EXPECT_EQ(before.find("⊕"), std::string::npos);
    // With no stored choice, empty capital boxes print as ※.
    EXPECT_NE(before.find("※"), std::string::npos) << before;
    presenter.dialogHandler = [](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "Tfrm_RegUnicode");
        // BitBtn1 confirms the choice the dialog opens with. The print after it shows ⊕ in place
        // of ※.
        Click(Find<QPushButton>(d, "BitBtn1"));
        return d.result();
    };
    ShowRegUnicodeDialog();
    const std::string after = PrintOneRow();
    EXPECT_NE(after.find("⊕"), std::string::npos) << after;
    EXPECT_EQ(after.find("※"), std::string::npos);
}

}  // namespace
