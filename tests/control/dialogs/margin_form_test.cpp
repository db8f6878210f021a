// The report settings dialog: its one instance, the rules between its controls, the split-bill
// page with the picker, the close checks, and the transfer from and to the grid.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "control/designer/MarginForm.h"
#include "dialog_helpers.h"

using namespace dialog_test;
using testing_support::RecordingPresenter;

namespace {

// Row 1 of the picker's list yields "#部门", the second detail name with '#' prefixed.
const std::vector<AnsiString> kMaster = {G("单号")};
const std::vector<AnsiString> kDetail = {G("品名"), G("部门")};

// Clicks a control as the user does: on its page.
void Click(QWidget* w) {
    // Walks up to the nearest enclosing tab widget, selects the page holding the control, then
    // stops at the break. Only one tab level is handled.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w)) tabs->setCurrentIndex(i);
            break;
        }
    }
    ClickWidget(w);
}
// Radio buttons are named RG_FendanMode0 to RG_FendanMode3; item 2, for example, clicks
// RG_FendanMode2.
void ClickMode(QDialog& d, int item) { Click(Find<QRadioButton>(d, ("RG_FendanMode" + std::to_string(item)).c_str())); }

class ReportSettings : public ::testing::Test {
protected:
    // Runs the dialog over grid with `edit`; returns EditReportSettings' result.
    bool Run(TReportControl& grid, const std::function<void(TMarginForm&)>& edit) {
        // Other dialogs are refused. A dialog still visible after `edit` counts as Rejected, so a
        // refused OK that leaves the form open is seen as a failed run.
        presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
            if (name != "TMarginForm") return int(QDialog::Rejected);
            d.show();
            edit(static_cast<TMarginForm&>(d));
            return d.isVisible() ? int(QDialog::Rejected) : d.result();
        };
        return EditReportSettings(grid, kMaster, kDetail);
    }
    // Information boxes shown (the grid's question on new margins aside).
    int InfoCount() const {
        int n = 0;
        // Counts only messages of style 64, the style the close checks use.
        for (const auto& m : presenter.messages) n += m.style == 64;
        return n;
    }
    RecordingPresenter presenter;
};

TEST_F(ReportSettings, OneInstanceOpeningOnTheSplitPageFirstAndKeepingThePage) {
    auto grid = MakeGrid(2, 2);
    // Taken before the first Run. An earlier test may already have created the single form, and
    // then the opening page is not checked.
    const bool firstUse = MarginForm == nullptr;
    ASSERT_FALSE(Run(*grid, [&](TMarginForm& f) {
        if (firstUse) {
            EXPECT_EQ(f.PageControl->currentWidget(), f.TabS_fenDan);
        }
        Shoot(f, "TMarginForm-split");
        EXPECT_EQ(Utf8(f.windowTitle()), "报表属性设置");
        EXPECT_EQ(Utf8(f.PageControl->tabText(0)), "报表属性");
        EXPECT_EQ(Utf8(f.PageControl->tabText(1)), "分单打印");
        f.PageControl->setCurrentIndex(0);
        Shoot(f, "TMarginForm-report");
        Click(f.BitBtn2);
    }));
    // MarginForm points at the one form, and the second Run must hand back that same object.
    TMarginForm* first = MarginForm;
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(Run(*grid, [&](TMarginForm& f) {
        EXPECT_EQ(&f, first);
        // The page last shown, "报表属性", is kept across runs.
        EXPECT_EQ(f.PageControl->currentWidget(), f.TabSheet1);
        // Escape closes like Cancel, so Run returns false.
        QTest::keyClick(&f, Qt::Key_Escape);
    }));
}

TEST_F(ReportSettings, CheckBoxRules) {
    auto grid = MakeGrid(1, 1);
    Run(*grid, [](TMarginForm& f) {
        // 固定行数, 连续打印 and 分单打印＋连续打印 exclude each other.
        Click(f.Checkfendan);
        Click(f.Checkfixrow);
        Click(f.chb_FendanAndOnePager);
        EXPECT_FALSE(f.Checkfixrow->isChecked());
        // setChecked skips the click rules, so fixrow is ticked again before 连续打印 is clicked.
        f.Checkfixrow->setChecked(true);
        Click(f.Checkonepaper);
        EXPECT_TRUE(f.Checkonepaper->isChecked());
        EXPECT_FALSE(f.Checkfixrow->isChecked());
        EXPECT_FALSE(f.chb_FendanAndOnePager->isChecked());
        Click(f.Checkonepaper);  // unticking changes nothing else
        EXPECT_FALSE(f.Checkfixrow->isChecked());
        // One-row mode: one data line, not editable; unticking keeps the 1.
        f.LineCountEdit->setValue(40);
        // With LineCountEdit at 40, one-row mode forces it to 1 and disables it.
        Click(f.CheckOneRow);
        EXPECT_EQ(f.LineCountEdit->value(), 1);
        EXPECT_FALSE(f.LineCountEdit->isEnabled());
        Click(f.CheckOneRow);
        EXPECT_EQ(f.LineCountEdit->value(), 1);
        EXPECT_TRUE(f.LineCountEdit->isEnabled());
        // Spin edits clamp.
        f.LeftMargin->setValue(80);
        EXPECT_EQ(f.LeftMargin->value(), 50);
        f.TableCountEdit->setValue(0);
        EXPECT_EQ(f.TableCountEdit->value(), 1);
        Click(f.BitBtn2);
    });
}

TEST_F(ReportSettings, SplitControlsFollowTheTickAndTheCondition) {
    auto grid = MakeGrid(1, 1);
    Run(*grid, [this](TMarginForm& f) {
        f.PageControl->setCurrentWidget(f.TabS_fenDan);
        // Before split printing is ticked, the picker button and the mode group are disabled.
        EXPECT_FALSE(f.SpeedButton->isEnabled());
        EXPECT_FALSE(f.RG_FendanMode->isEnabled());
        Click(f.Checkfendan);
        EXPECT_TRUE(f.SpeedButton->isEnabled());
        EXPECT_TRUE(f.RG_FendanMode->isEnabled());
        EXPECT_TRUE(f.chb_FendanAndOnePager->isEnabled());
        // A null caption is not checked. Each mode click empties both position edits, which were
        // refilled with "9" beforehand.
        struct Layout {
            int item;
            bool left, right;
            const char *leftCaption, *rightCaption;
        } layouts[] = {{1, true, false, "左边第几位", nullptr},
                       {2, false, true, nullptr, "右边第几位"},
                       {3, true, true, "从左边第几位", "到右边第几位"},
                       {0, false, false, nullptr, nullptr}};
        for (const Layout& l : layouts) {
            f.Editl->setText("9");
            f.Editr->setText("9");
            ClickMode(f, l.item);
            EXPECT_EQ(f.Editl->isVisible(), l.left) << l.item;
            EXPECT_EQ(f.Labell->isVisible(), l.left);
            EXPECT_EQ(f.Editr->isVisible(), l.right);
            EXPECT_EQ(f.Labelr->isVisible(), l.right);
            if (l.leftCaption) {
                EXPECT_EQ(Utf8(f.Labell->text()), l.leftCaption);
            }
            if (l.rightCaption) {
                EXPECT_EQ(Utf8(f.Labelr->text()), l.rightCaption);
            }
            EXPECT_EQ(f.Editl->text(), "");
            EXPECT_EQ(f.Editr->text(), "");
        }
        // The picker in mode 2 fills the split field; cancelling it empties the field.
        presenter.dialogHandler = [](QDialog& d, const std::string& name) {
            EXPECT_EQ(name, "Tselectfield");
            EXPECT_FALSE(Find<QGroupBox>(d, "groupBox_content")->isEnabled());
            auto* list = Find<QListWidget>(d, "systemList");
            list->setCurrentRow(1);
            Click(Find<QPushButton>(d, "BtOK"));
            return d.result();
        };
        // No condition is chosen before picking, so the pick itself selects condition 0.
        f.SetFendanModeIndex(-1);
        Click(f.SpeedButton);
        EXPECT_EQ(Utf8(f.Editfenfield->text()), "#部门");
        EXPECT_EQ(f.FendanModeIndex(), 0);  // a condition is chosen with the field
        // A rejected picker empties the field rather than keeping the earlier choice.
        presenter.dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Rejected); };
        Click(f.SpeedButton);
        EXPECT_EQ(f.Editfenfield->text(), "");
        f.Editfenfield->setText("#x");
        f.chb_FendanAndOnePager->setChecked(true);
        Click(f.Checkfendan);  // unticking clears the field and the combined switch
        EXPECT_EQ(f.Editfenfield->text(), "");
        EXPECT_FALSE(f.chb_FendanAndOnePager->isChecked());
        EXPECT_FALSE(f.SpeedButton->isEnabled());
        Click(f.BitBtn2);
    });
}

// Each case is refused with one style-64 message, and the dialog stays open. Cancel then closes
// it, so every Run returns false.
TEST_F(ReportSettings, CloseChecksKeepTheDialogOpen) {
    auto grid = MakeGrid(1, 1);
    struct Case {
        int item;
        const char *field, *left, *right, *message;
    } cases[] = {
        {0, "", "", "", "分单字段不能为空"},
        {1, "", "3", "", "分单字段不能为空"},  // the field is needed for every condition
        {3, "", "3", "4", "分单字段不能为空"},
        {1, "#部门", "0", "", "左边第几位不能为0!"},
        {2, "#部门", "", "abc", "右边第几位不能为0!"},
        {3, "#部门", "2", "", "从左边第几位和到右边第几位必须都大于0!"},
        {3, "#部门", "x", "2", "从左边第几位和到右边第几位必须都大于0!"},
    };
    for (const Case& c : cases) {
        presenter.messages.clear();
        bool ok = Run(*grid, [&](TMarginForm& f) {
            // The tick is tested before clicking, so the click never unticks split printing,
            // whatever the form opens with.
            if (!f.Checkfendan->isChecked()) Click(f.Checkfendan);
            ClickMode(f, c.item);
            f.Editfenfield->setText(QString::fromUtf8(c.field));
            f.Editl->setText(c.left);
            f.Editr->setText(c.right);
            Click(f.BtnOk);
            EXPECT_TRUE(f.isVisible()) << c.message;
            // Cancel closes without checks.
            Click(f.BitBtn2);
        });
        EXPECT_FALSE(ok);
        ASSERT_EQ(presenter.messages.size(), 1u) << c.message;
        EXPECT_EQ(presenter.messages[0].text, c.message);
        EXPECT_EQ(presenter.messages[0].style, 64u);
    }
    // Right position "3" passes; unticked split printing is never checked.
    grid->FenDan = 0;
    presenter.messages.clear();
    EXPECT_TRUE(Run(*grid, [](TMarginForm& f) {
        Click(f.Checkfendan);
        // Radio item 2 is stored as FenMode 3, the item plus one; the right position 3 goes to
        // FenEnd.
        ClickMode(f, 2);
        f.Editfenfield->setText("#部门");
        f.Editr->setText("3");
        Click(f.BtnOk);
    }));
    EXPECT_EQ(grid->FenMode, 3);
    EXPECT_EQ(grid->FenEnd, 3);
    EXPECT_EQ(grid->FenField, G("#部门"));
    // The previous OK stored split printing as ticked, so this click unticks it. The invalid "abc"
    // is then not checked, and FenDan is stored as 0.
    EXPECT_TRUE(Run(*grid, [](TMarginForm& f) {
        Click(f.Checkfendan);
        f.Editl->setText("abc");
        Click(f.BtnOk);
    }));
    EXPECT_EQ(grid->FenDan, 0);
    EXPECT_EQ(InfoCount(), 0);
}

// The start page is read once, as a whole number with blanks around it and an optional plus
// sign; what the dialog was filled with always confirms; above 1000 counts as 1000.
TEST_F(ReportSettings, StartPageTextIsReadOnce) {
    const char kRefused[] = "起始页码必须是不小于0的整数";
    struct Case {
        const char* text;  // nullptr: left as the dialog was filled
        bool accepted;
        int32_t stored;
    } cases[] = {
        {"1", true, 0},   {"+5", true, 4},    {" 5", true, 4},     {nullptr, true, -1}, {"0", true, -1},
        {"abc", false, -1}, {"2000", true, 999}, {"", false, -1},  {"3x", false, -1},   {"-2", false, -1},
        {"5 5", false, -1}, {"99999999999", true, 999},
    };
    for (const Case& c : cases) {
        const std::string label = c.text ? c.text : "(as filled)";
        auto grid = MakeGrid(1, 1);
        // StartPage -1 shows as "0". The edit shows the stored value plus one, and OK stores the
        // typed value minus one; "+5", for example, stores 4.
        grid->StartPage = -1;
        presenter.messages.clear();
        const bool ok = Run(*grid, [&](TMarginForm& f) {
            EXPECT_EQ(Utf8(f.startpageedit->text()), "0") << label;
            if (c.text) {
                f.startpageedit->clear();
                // TypeText goes through the edit's key handling, so the text reaches OK exactly as
                // a user would type it.
                TypeText(f.startpageedit, QString::fromUtf8(c.text));
            }
            Click(f.BtnOk);
            EXPECT_EQ(f.isVisible(), !c.accepted) << label;
            // A refused start page leaves the form open; Cancel closes it so Run can return.
            if (f.isVisible()) Click(f.BitBtn2);
        });
        EXPECT_EQ(ok, c.accepted) << label;
        EXPECT_EQ(grid->StartPage, c.stored) << label;
        if (c.accepted) {
            EXPECT_EQ(InfoCount(), 0) << label;
        } else {
            ASSERT_EQ(presenter.messages.size(), 1u) << label;
            EXPECT_EQ(presenter.messages[0].text, kRefused) << label;
        }
    }
    // A stored value the dialog would not take from the keyboard still confirms unchanged.
    auto grid = MakeGrid(1, 1);
    // -7 is shown as "-6", which would be refused if typed, yet confirming it untouched stores -7
    // again.
    grid->StartPage = -7;
    presenter.messages.clear();
    EXPECT_TRUE(Run(*grid, [](TMarginForm& f) {
        EXPECT_EQ(Utf8(f.startpageedit->text()), "-6");
        Click(f.BtnOk);
    }));
    EXPECT_EQ(grid->StartPage, -7);
    EXPECT_EQ(InfoCount(), 0);
}

TEST_F(ReportSettings, GridValuesInAndOut) {
    auto grid = MakeGrid(1, 1);
    // The bottom margin of 80 is shown as 50, and OK stores 50.
    grid->SetMargins(5, 6, 7, 80);
    grid->RepeatHead = false;
    // 5000 rows appear in the edit as 5000 but are stored as 1000, and 80 tables per page are
    // stored as 50.
    grid->RowsPerPage = 5000;
    grid->TablesPerPage = 80;
    grid->FixRow = true;
    grid->UsePos = true;
    grid->QuickPrint = true;
    grid->OneRow = 1;
    grid->EveryAllTotal = true;
    ASSERT_TRUE(Run(*grid, [](TMarginForm& f) {
        EXPECT_EQ(f.LeftMargin->value(), 5);
        EXPECT_EQ(f.BottomMargin->value(), 50);
        EXPECT_FALSE(f.NewTableBox->isChecked());
        EXPECT_EQ(f.LineCountEdit->value(), 5000);
        EXPECT_FALSE(f.LineCountEdit->isEnabled());  // one-row mode
        EXPECT_TRUE(f.Checkfixrow->isChecked());
        EXPECT_TRUE(f.CheckOneRow->isChecked());
        Click(f.BtnOk);
    }));
    EXPECT_EQ(grid->RowsPerPage, 1000);
    EXPECT_EQ(grid->TablesPerPage, 50);
    EXPECT_EQ(grid->BottomMarginMM, 50);
    EXPECT_EQ(grid->TopMarginMM, 6);
    EXPECT_FALSE(grid->RepeatHead);
    EXPECT_TRUE(grid->UsePos && grid->QuickPrint && grid->FixRow && grid->EveryAllTotal);
    EXPECT_EQ(grid->OneRow, 1);
    EXPECT_EQ(grid->StartPage, 0);

    // Cancel writes nothing.
    grid->RowsPerPage = 7;
    // Cancel writes nothing back, so RowsPerPage keeps 7 even though the edit was changed to 3.
    EXPECT_FALSE(Run(*grid, [](TMarginForm& f) {
        f.LineCountEdit->setValue(3);
        Click(f.BitBtn2);
    }));
    EXPECT_EQ(grid->RowsPerPage, 7);
}

TEST_F(ReportSettings, OneReportsSplitSettingsNeverReachAnother) {
    auto a = MakeGrid(1, 1);
    auto b = MakeGrid(1, 1);
    a->FenDan = 1;
    a->FenField = G("#部门");
    a->FenMode = 4;
    a->FenBegin = 2;
    a->FenEnd = 3;
    a->FendanAndOnePager = true;
    b->PaperName = "";  // a grid without paper name is refilled as well
    // FenMode 4 appears as radio index 3, the stored value minus one, and the positions as "2" and
    // "3".
    ASSERT_TRUE(Run(*a, [](TMarginForm& f) {
        EXPECT_TRUE(f.Checkfendan->isChecked());
        EXPECT_EQ(f.FendanModeIndex(), 3);
        EXPECT_EQ(Utf8(f.Editl->text()), "2");
        EXPECT_EQ(Utf8(f.Editr->text()), "3");
        Click(f.BtnOk);
    }));
    // The same form now shows grid b's empty split settings, not a's.
    ASSERT_TRUE(Run(*b, [](TMarginForm& f) {
        EXPECT_FALSE(f.Checkfendan->isChecked());
        EXPECT_EQ(f.Editfenfield->text(), "");
        EXPECT_EQ(f.FendanModeIndex(), -1);
        EXPECT_FALSE(f.RG_FendanMode->isEnabled());
        Click(f.BtnOk);
    }));
    // OK on b stores zeros and an empty field; a keeps its own FenMode.
    EXPECT_EQ(b->FenDan, 0);
    EXPECT_EQ(b->FenField, "");
    EXPECT_EQ(b->FenMode, 0);
    EXPECT_EQ(b->FenBegin, 0);
    EXPECT_FALSE(b->FendanAndOnePager);
    EXPECT_EQ(a->FenMode, 4);
}

}  // namespace
