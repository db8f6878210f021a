// The control as a person meets it: its window's size in a host, help, the version text and the
// about box, and the sample bill's layout and configuration.
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "control/designer/C_design.h"
#include "control_fixture.h"
#include "engine/formats/TemplateFormat.h"
#include "engine/support/Config.h"
#include "engine/support/Utils.h"
#include "platform/base/stream.h"
#include "platform/gdi/gdi.h"
#include "sample/SampleBill.h"

using namespace controltest;

namespace {

// Points the desktop's file-type settings at an empty folder for the life of the object, so
// that no program is found to open any file.
class NoDesktopHandlers {
public:
    // Records each variable's current value, or that it was unset, and then points all four at the
    // empty folder.
    explicit NoDesktopHandlers(const std::string& empty) {
        for (const char* name : kNames) {
            const char* v = getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            setenv(name, empty.c_str(), 1);
        }
    }
    // Goes through saved_ in the same order as kNames, so a variable that was unset before is
    // unset again rather than left as an empty string.
    ~NoDesktopHandlers() {
        for (size_t i = 0; i < saved_.size(); ++i)
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
    }

private:
    // These are the standard XDG locations where desktop programs and the file-type associations
    // that pick them are looked up.
    static constexpr const char* kNames[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};
    std::vector<std::optional<std::string>> saved_;
};

// The value after "key:" in the version text's line that starts with key.
std::string LineValue(const std::string& text, const std::string& key) {
    // Matches the key anywhere in the text and returns "(missing)" when it is absent, so a failed
    // check prints a readable value. For example, with "内部版本号:1.0\r\n" and the key "内部版本号:", the
    // result starts just after the key's bytes and stops at the '\r', giving "1.0".
    const size_t at = text.find(key);
    if (at == std::string::npos) return "(missing)";
    const size_t end = text.find_first_of("\r\n", at);
    // When no line end follows the key, the value runs to the end of the text.
    return text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

}  // namespace

TEST_F(ControlTest, TheFormTellsItsSizeAndAHostLaysItOutAtThatSize) {
    Page& p = Create();
    EXPECT_EQ(p.window->sizeHint(), QSize(182, 226));
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // With zero layout margins the host must come out exactly the form's size.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(p.window);
    host.show();
    // Lets the layout apply the sizes before they are compared.
    QApplication::processEvents();
    EXPECT_EQ(host.size(), QSize(182, 226));
    EXPECT_EQ(p.window->size(), QSize(182, 226));
    // every button lies inside the form
    for (QPushButton* b : p.window->findChildren<QPushButton*>())
        EXPECT_TRUE(p.window->rect().contains(QRect(b->mapTo(p.window, QPoint(0, 0)), b->size())))
            << b->objectName().toStdString();
    // The host is a local that deletes its children when destroyed, so the form is taken out first
    // to keep the fixture's page the form's owner.
    layout->removeWidget(p.window);
    p.window->setParent(nullptr);
}

TEST_F(ControlTest, HelpSaysSoWhenTheFileOrAProgramForItIsMissing) {
    Page& p = Create();
    const std::string empty = JoinPath(dir, "no-desktop");
    CreateDir(empty);
    // Must outlive both clicks: the second message depends on no program being found for the help
    // file.
    NoDesktopHandlers none(empty);
    p.Button("Btnhelp")->click();
    ASSERT_EQ(boxes->messages.size(), 1u);
    EXPECT_NE(boxes->messages[0].text.find("找不到帮助文件"), std::string::npos) << boxes->messages[0].text;
    EXPECT_NE(boxes->messages[0].text.find("PRINTHLP.CHM"), std::string::npos);
    EXPECT_EQ(boxes->messages[0].title, "Velora系统提示！");
    { std::ofstream(JoinPath(dir, "PRINTHLP.CHM")) << "ITSF"; }
    p.Button("Btnhelp")->click();
    ASSERT_EQ(boxes->messages.size(), 2u);
    EXPECT_NE(boxes->messages[1].text.find("没有能打开帮助文件"), std::string::npos) << boxes->messages[1].text;
}

TEST_F(ControlTest, VersionTextAndAboutBoxShowTheLibrarysTimeAndVersionOnFourLines) {
    Page& p = Create();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A double-click on this panel shows the version text in a message box.
    QApplication::sendEvent(p.window->findChild<QWidget*>("CWBackPanel1"), &click);
    ASSERT_EQ(boxes->messages.size(), 1u);
    const std::string text = boxes->messages[0].text;
    // The build time changes from build to build, so only its length is checked.
    EXPECT_GE(LineValue(text, "文件创建时间:").size(), 10u) << text;  // a date and a time
    EXPECT_EQ(LineValue(text, "内部版本号:"), "1.0") << text;
    EXPECT_EQ(LineValue(text, "建立次数:"), "0") << text;
    EXPECT_EQ(LineValue(text, "发行次数:"), "1") << text;

    std::string shown;
    bool allVisible = false;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        EXPECT_EQ(name, "TPendrelAbout");
        auto* info = dialog.findChild<QLabel*>("lb_info");
        if (info) {
            shown = info->text().toStdString();
            const int lines = static_cast<int>(info->text().count('\n')) + 1;
            allVisible = lines == 4 && info->height() >= 4 * info->fontMetrics().lineSpacing() &&
                         info->geometry().bottom() < dialog.findChild<QWidget*>("Copyright")->geometry().top();
        }
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(CallMethod(p.control.Get(), "AboutBox", {}), S_OK);
    EXPECT_EQ(LineValue(shown, "内部版本号:"), "1.0") << shown;
    // Both the box and the about dialog must show the same build time.
    EXPECT_EQ(LineValue(shown, "文件创建时间:"), LineValue(text, "文件创建时间:"));
    EXPECT_TRUE(allVisible) << shown;
}

// Reads the written template back through the template reader and checks its ten lines, each
// line's cell widths adding up to 616.
TEST(SampleBill, EveryLineIsAsWideAsTheTableAndTheTextsFitTheirCells) {
    TMemoryStream stream;
    sample::WriteBillTemplate(stream);
    stream.SetPosition(0);
    std::unique_ptr<TemplateDocument> doc = ReadTemplateStream(stream);
    ASSERT_EQ(doc->Lines.size(), 10u);
    auto dc = plat::CreateScreenDC();
    for (const auto& line : doc->Lines) {
        int32_t width = 0;
        for (const TReportCell* c : line->Cells) width += c->CellWidth;
        EXPECT_EQ(width, 616) << FromGbk(line->Cells[0]->CellText);
    }
    // the customer's cell holds the sample's 8-character name within its text insets
    const TReportCell* customer = doc->Lines[2]->Cells[3];
    ASSERT_EQ(customer->CellText, G("@客户"));
    dc->SelectFont(customer->CellFont);
    // The usable width leaves TextInset plus one on each side. For example, an inset of 2 leaves
    // the cell width minus 6.
    EXPECT_LE(dc->GetTextExtent(G("华东办公设备公司")).cx, customer->CellWidth - 2 * (customer->TextInset + 1));
    // totals right-aligned like the amounts; six capital boxes 仟 .. 分 under their units
    for (size_t c : {1, 3, 5}) EXPECT_EQ(doc->Lines[6]->Cells[c]->HorzAlign, 2);
    EXPECT_EQ(doc->Lines[4]->Cells[4]->HorzAlign, 2);
    const char* units[] = {"仟", "佰", "拾", "元", "角", "分"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(FromGbk(doc->Lines[7]->Cells[i + 2]->CellText), units[i]);
        EXPECT_EQ(FromGbk(doc->Lines[8]->Cells[i + 2]->CellText), "\\~amount" + std::to_string(5 - i));
        EXPECT_EQ(doc->Lines[7]->Cells[i + 2]->CellWidth, doc->Lines[8]->Cells[i + 2]->CellWidth);
    }
}

TEST_F(ControlTest, SampleConfigurationLetsTheDesignerSaveTheBasicStyle) {
    const std::string config = JoinPath(dir, "CONFIG.CFG");
    sample::WriteConfigFile(config);
    AnsiString value;
    // An empty default means "YES" can only come from the file just written, and no message box
    // may be raised while reading it.
    GetConfig("CANSAVETO1", "", value);  // the module folder's file
    EXPECT_EQ(value, "YES");
    EXPECT_TRUE(boxes->messages.empty());
}
