// The field picker: every kind of reference it builds, mode 2, empty lists, double click, Esc.
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "control/designer/SelectField.h"
#include "dialog_helpers.h"

using namespace dialog_test;
using testing_support::RecordingPresenter;

namespace {

const std::vector<AnsiString> kMaster = {G("单号"), G("客户")};
const std::vector<AnsiString> kDetail = {G("品名"), G("金额")};

// Picks the row of the list by name (a click as the user makes it).
void ClickName(QListWidget* list, const char* name) {
    // Exact matching and the single-item assertion make a missing or duplicated name fail here,
    // with the name printed, instead of clicking the wrong row.
    const auto items = list->findItems(QString::fromUtf8(name), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name;
    // The click lands on the centre of the row through the viewport, so the list's own mouse
    // handling and selection signals run as for a user, not just a changed current row.
    QRect r = list->visualItemRect(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

void ClickRadio(QDialog& d, const char* name) { ClickWidget(Find<QRadioButton>(d, name)); }

// Runs the picker with a handler that prepares the choice; returns the text, UTF-8.
std::string Pick(RecordingPresenter& presenter, int mode, const std::function<void(QDialog&)>& choose,
                 const std::vector<AnsiString>& detail = kDetail) {
    // The handler replaces any earlier one on the shared presenter. It shows the dialog before
    // `choose` runs, because `isVisible` reports false for widgets of a dialog that was never
    // shown.
    presenter.dialogHandler = [&](QDialog& d, const std::string& name) {
        EXPECT_EQ(name, "Tselectfield");
        d.show();
        choose(d);
        // OK is clicked only when the choice left the dialog open; a double click, Esc or Cancel
        // has already closed it and set the result.
        if (d.isVisible()) QTest::mouseClick(Find<QPushButton>(d, "BtOK"), Qt::LeftButton);
        return d.result();
    };
    // The seed shows whether SelectField wrote the text. The cancel cases below expect an empty
    // string, so cancelling overwrites the seed rather than keeping it.
    AnsiString text = "unchanged";
    SelectField(mode, text, kMaster, detail);
    // The result is turned back into UTF-8 so it can be compared with the UTF-8 literals of the
    // cases.
    return plat::FromGbk(text);
}

TEST(FieldPicker, EveryKindOfReference) {
    RecordingPresenter presenter;
    struct Case {
        const char* group;  // RadioButton1..3
        const char* kind;   // value-kind radio, or nullptr
        const char* box;    // ListBox_money item, or nullptr
        const char* name;
        const char* expected;
    } cases[] = {
        {"RadioButton1", nullptr, nullptr, "客户", "@客户"},
        {"RadioButton3", nullptr, nullptr, "总页码", "`总页码"},
        {"RadioButton3", nullptr, nullptr, "日期时间", "`日期时间"},
        {"RadioButton2", "Radiodetail", nullptr, "金额", "#金额"},
        {"RadioButton2", "Radioper", nullptr, "金额", "!金额"},
        {"RadioButton2", "RadioperUpper", nullptr, "金额", "!!金额"},
        {"RadioButton2", "RadioperUpper", "分", "金额", "\\!金额0"},
        {"RadioButton2", "Radiototal", nullptr, "金额", "^金额"},
        {"RadioButton2", "Radioda", nullptr, "金额", "~金额"},
        {"RadioButton2", "Radioda", "元", "金额", "\\~金额2"},
        {"RadioButton2", "Radioda", "百万", "金额", "\\~金额8"},
        {"RadioButton2", "Radioda", "", "金额", "~金额"},  // the tenth, empty item
        {"RadioButton2", "Radioto", nullptr, "品名", "*品名"},
        {"RadioButton2", "Radiofen", nullptr, "金额", "**金额"},
        {"RadioButton2", "Radiofen", "十万", "金额", "\\*金额7"},
    };
    // Each case builds a fresh dialog through Pick. The group radio is clicked first, since it
    // decides what systemList holds. The kind radio comes before the box list, because that list
    // appears only after certain kinds.
    for (const Case& c : cases) {
        std::string got = Pick(presenter, 1, [&](QDialog& d) {
            ClickRadio(d, c.group);
            if (c.kind) ClickRadio(d, c.kind);
            auto* money = Find<QListWidget>(d, "ListBox_money");
            if (c.box) {
                // Only the kinds RadioperUpper, Radioda and Radiofen are paired with a box item
                // here. The check keeps a case from clicking a row of a hidden list.
                EXPECT_TRUE(money->isVisible());
                ClickName(money, c.box);
            }
            // The field name is clicked last. Its row is looked up after the group has refilled
            // the list.
            ClickName(Find<QListWidget>(d, "systemList"), c.name);
        });
        // The group, kind and box are printed so a failing row of the table can be told apart from
        // the others.
        EXPECT_EQ(got, c.expected) << c.group << " " << (c.kind ? c.kind : "") << " " << (c.box ? c.box : "");
    }
}

// Mode 1 opens on RadioButton2 with Radiodetail ticked and the box list hidden. The box list holds
// ten items; the tenth is empty and, per the cases above, adds nothing to the text.
TEST(FieldPicker, StartsOnTheFirstDetailFieldAndListsTheThirteenSystemItems) {
    RecordingPresenter presenter;
    std::string got = Pick(presenter, 1, [](QDialog& d) {
        Shoot(d, "Tselectfield");
        EXPECT_EQ(Utf8(d.windowTitle()), "请选择字段");
        EXPECT_TRUE(Find<QRadioButton>(d, "RadioButton2")->isChecked());
        EXPECT_TRUE(Find<QRadioButton>(d, "Radiodetail")->isChecked());
        EXPECT_FALSE(Find<QListWidget>(d, "ListBox_money")->isVisible());
        auto* money = Find<QListWidget>(d, "ListBox_money");
        ASSERT_EQ(money->count(), 10);
        EXPECT_EQ(Utf8(money->item(9)->text()), "");
        // Switching to RadioButton3 refills systemList with 13 system items, from 页码 to 日期时间, and
        // hides the value-kind group.
        ClickRadio(d, "RadioButton3");
        auto* list = Find<QListWidget>(d, "systemList");
        ASSERT_EQ(list->count(), 13);
        EXPECT_EQ(Utf8(list->item(0)->text()), "页码");
        EXPECT_EQ(Utf8(list->item(12)->text()), "日期时间");
        EXPECT_FALSE(Find<QGroupBox>(d, "GropBox_valueFlag")->isVisible());
        ClickRadio(d, "RadioButton2");
        EXPECT_TRUE(Find<QGroupBox>(d, "GropBox_valueFlag")->isVisible());
        // Back on the detail fields nothing is selected: OK cannot build a bare mark.
        EXPECT_FALSE(Find<QPushButton>(d, "BtOK")->isEnabled());
        // OK is disabled, so the click does nothing and the dialog stays open.
        QTest::mouseClick(Find<QPushButton>(d, "BtOK"), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        // `list` still points at systemList, which now holds the detail fields again. The default
        // kind turns 品名 into "#品名".
        ClickName(list, "品名");
    });
    EXPECT_EQ(got, "#品名");
}

TEST(FieldPicker, BoxListHiddenAgainAfterAnotherKindOrGroup) {
    RecordingPresenter presenter;
    EXPECT_EQ(Pick(presenter, 1,
                   [](QDialog& d) {
                       // 十万 is picked under Radioda. Switching to Radiototal then hides the box
                       // list and drops that choice, so the text carries neither the backslash nor
                       // the digit.
                       ClickRadio(d, "Radioda");
                       ClickName(Find<QListWidget>(d, "ListBox_money"), "十万");
                       ClickRadio(d, "Radiototal");
                       EXPECT_FALSE(Find<QListWidget>(d, "ListBox_money")->isVisible());
                       ClickName(Find<QListWidget>(d, "systemList"), "金额");
                   }),
              "^金额");
    EXPECT_EQ(Pick(presenter, 1,
                   [](QDialog& d) {
                       ClickRadio(d, "Radiofen");
                       ClickName(Find<QListWidget>(d, "ListBox_money"), "元");
                       // Leaving the detail group and coming back also hides the box list. The
                       // kind radio stays on Radiofen, which gives "**" without the box suffix.
                       ClickRadio(d, "RadioButton1");
                       EXPECT_FALSE(Find<QListWidget>(d, "ListBox_money")->isVisible());
                       ClickRadio(d, "RadioButton2");
                       EXPECT_FALSE(Find<QListWidget>(d, "ListBox_money")->isVisible());
                       ClickName(Find<QListWidget>(d, "systemList"), "金额");
                   }),
              "**金额");
}

TEST(FieldPicker, ModeTwoOffersDetailValuesOnly) {
    RecordingPresenter presenter;
    EXPECT_EQ(Pick(presenter, 2,
                   [](QDialog& d) {
                       // In mode 2 the value-kind group is hidden and the content group is
                       // disabled, so only the plain detail reference "#" can be built.
                       EXPECT_FALSE(Find<QGroupBox>(d, "GropBox_valueFlag")->isVisible());
                       EXPECT_FALSE(Find<QGroupBox>(d, "groupBox_content")->isEnabled());
                       ClickName(Find<QListWidget>(d, "systemList"), "金额");
                   }),
              "#金额");
    // The first detail field stays selected when nothing else is clicked.
    EXPECT_EQ(Pick(presenter, 2, [](QDialog&) {}), "#品名");
}

// Both modes are run with an empty detail list, passed as the `{}` argument.
TEST(FieldPicker, EmptyDetailListLeavesOnlyCancel) {
    RecordingPresenter presenter;
    for (int mode : {1, 2}) {
        std::string got = Pick(
            presenter, mode,
            [](QDialog& d) {
                EXPECT_EQ(Find<QListWidget>(d, "systemList")->count(), 0);
                EXPECT_FALSE(Find<QPushButton>(d, "BtOK")->isEnabled());
                QTest::keyClick(&d, Qt::Key_Return);  // the default button is disabled too
                EXPECT_TRUE(d.isVisible());
                // Cancel replaces the "unchanged" seed with an empty string in both modes.
                QTest::mouseClick(Find<QPushButton>(d, "BtCacel"), Qt::LeftButton);
            },
            {});
        EXPECT_EQ(got, "") << mode;
    }
}

TEST(FieldPicker, DoubleClickIsOkAndEscIsCancel) {
    RecordingPresenter presenter;
    EXPECT_EQ(Pick(presenter, 1,
                   [](QDialog& d) {
                       ClickRadio(d, "Radioda");
                       ClickName(Find<QListWidget>(d, "ListBox_money"), "元");
                       auto* list = Find<QListWidget>(d, "systemList");
                       // Row 1 is 金额, the second detail field. With Radioda and 元 chosen, the
                       // double click must build "\\~金额2", just as OK would.
                       const QRect r = list->visualItemRect(list->item(1));
                       // A double click as the system delivers it: a click, then the double click.
                       QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
                       // The double click accepts and closes the dialog, so Pick does not click OK
                       // afterwards.
                       QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
                       EXPECT_FALSE(d.isVisible());
                   }),
              "\\~金额2");
    EXPECT_EQ(Pick(presenter, 1,
                   [](QDialog& d) {
                       // Esc rejects the dialog, and the text is cleared as with Cancel.
                       QTest::keyClick(&d, Qt::Key_Escape);
                       EXPECT_FALSE(d.isVisible());
                   }),
              "");
}

}  // namespace
