// The designer opened through the control (F9) as a page opens it: Esc, editing, saving a style
// and printing it.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QDir>
#include <QScreen>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cstdio>

#include "common/cups_queue.h"
#include "control/control_fixture.h"
#include "control/designer/C_design.h"

using namespace controltest;

namespace {

// The window system answers in its own time, slowly on a loaded machine: each wait is for the
// very thing checked next, and its deadline only stops a hang.
constexpr int kWindowSystemMs = 30000;

// Whether the window system maximises a window: the offscreen platform does; on X a window
// manager does, which scripts/run-on-xvfb.sh names in VELORA_X11_WINDOW_MANAGER once it has taken
// the screen. Without one a window keeps its geometry.
bool WindowsMaximise() {
    return QGuiApplication::platformName() != QLatin1String("xcb") || getenv("VELORA_X11_WINDOW_MANAGER");
}

// "x,y wxh", for failure messages.
std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Presses Esc where the user would: through the X server when keys are grabbed there (so a
// grab that still held the key would take it), else as a key event of the focused window.
//
// On X the window is given the input focus first and the key is sent only once the server
// reports it there, as a window manager would focus a new window before the user types: Qt
// counts a dialog active while its owner has the focus, so waiting for Qt alone may send the
// key before the dialog is mapped, to its owner, which a modal dialog blocks. A key that does
// not take effect is a failure, and a modal dialog it should have ended is ended with -1, so
// the test cannot hang.
void PressEscape(QWidget* fallback) {
    if (HotKeysSystemWide()) {
        QWidget* window = fallback->window();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kWindowSystemMs));
        QDir().mkpath(SCREENSHOT_DIR);
        const QString shot = QStringLiteral(SCREENSHOT_DIR "/x11-esc-%1-%2.png")
                                 .arg(window->objectName(), fallback == window ? "window" : fallback->objectName());
        window->repaint();  // painted and flushed to the server before its picture is taken
        window->screen()->grabWindow(window->winId()).save(shot);
        const std::string command =
            "timeout " + std::to_string(kWindowSystemMs / 1000) + " xdotool windowfocus --sync " +
            std::to_string(window->winId()) + " key Escape";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // The key comes back through the X server: wait until it has been handled (what is still
        // open after the deadline is judged below, or by the caller).
        const bool handled =
            QTest::qWaitFor([&] { return !window->isVisible() || !fallback->isVisible(); }, kWindowSystemMs);
        if (window == fallback && !handled) {
            ADD_FAILURE() << "Esc did not reach " << window->objectName().toStdString();
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isModal()) dialog->done(-1);
        }
        return;
    }
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != fallback->window()) target = fallback;
    QTest::keyClick(target, Qt::Key_Escape);
}

class DesignerThroughControl : public BillControlTest {
protected:
    DesignerThroughControl() : BillControlTest(12) {}
    // Shows the designer the control hands to the presenter, as its modal loop would.
    static void ShowDesigner(QDialog& designer) {
        designer.show();
        designer.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&designer, kWindowSystemMs));
    }
    // Opens the in-place editor on the cell at a point of the grid.
    static QPlainTextEdit* EditAt(QDialog& designer, QPoint at) {
        QWidget* grid = designer.findChild<QWidget*>("Main_RPT");
        QTest::mouseDClick(grid, Qt::LeftButton, {}, at);
        auto* memo = grid->findChild<QPlainTextEdit*>("MyMemo");
        return memo && memo->isVisible() ? memo : nullptr;
    }
    // Opens the editor on the bill's title cell ("销售单"), looking for it down the page.
    static QPlainTextEdit* EditTitle(QDialog& designer) {
        for (int y = 40; y < 300; y += 4) {
            QPlainTextEdit* memo = EditAt(designer, QPoint(200, y));
            if (!memo) continue;
            if (memo->toPlainText() == QStringLiteral("销售单")) return memo;
            QTest::keyClick(memo, Qt::Key_Escape);
        }
        return nullptr;
    }
};

// A bill of several pages: F7 asks the page range first.
class WindowsOfTheControl : public BillControlTest {
protected:
    WindowsOfTheControl() : BillControlTest(45) {}
};

}  // namespace

TEST_F(WindowsOfTheControl, EscInThePreviewAndInThePageRangeDialogLeavesTheHostOpen) {
    if (getenv("VELORA_EXPECT_X11")) {
        ASSERT_TRUE(HotKeysSystemWide());
    }
    Page& p = Create();
    ASSERT_TRUE(HotKeyRegistered(VK_ESCAPE));
    std::vector<std::string> steps;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        // A real modal loop, left by Esc.
        QTimer::singleShot(0, &dialog, [&dialog] { PressEscape(&dialog); });
        const int result = dialog.exec();
        steps.push_back(name + (result == QDialog::Rejected ? " cancelled" : " accepted"));
        return result;
    };
    EXPECT_TRUE(InjectHotKey(VK_F8));
    steps.push_back(p.closes ? "host closed" : "host open");
    EXPECT_TRUE(InjectHotKey(VK_F7));
    steps.push_back(p.closes ? "host closed" : "host open");
    EXPECT_EQ(Call(p, "AboutBox", {}), S_OK);
    steps.push_back(p.closes ? "host closed" : "host open");
    // A message box of a button's handler has Esc too.
    boxes->whileBoxShown = [&](const testing_support::ShownMessage&) {
        steps.push_back(HotKeyRegistered(VK_ESCAPE) ? "box: Esc held by the control" : "box: Esc free");
    };
    p.Button("Btnhelp")->click();
    boxes->whileBoxShown = nullptr;
    EXPECT_EQ(steps, (std::vector<std::string>{"TPreviewForm cancelled", "host open", "TDlgPageRange cancelled",
                                               "host open", "TPendrelAbout cancelled", "host open", "box: Esc free"}));
    EXPECT_EQ(PdfCount(), 0u);
    EXPECT_TRUE(p.ActionButtonsEnabled());
    // No window of the control is open: Esc is the control's again and closes the host.
    EXPECT_TRUE(HotKeyRegistered(VK_ESCAPE));
    EXPECT_TRUE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(p.closes, 1);
}

TEST_F(DesignerThroughControl, EscBelongsToTheWindowThatHasIt) {
    // On the private X server of scripts/run-on-xvfb.sh the keys must come through the display.
    if (getenv("VELORA_EXPECT_X11")) {
        ASSERT_TRUE(HotKeysSystemWide());
    }
    Page& p = Create();
    ASSERT_TRUE(HotKeyRegistered(VK_ESCAPE));
    std::vector<std::string> steps;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name == "TsaveForm") {
            // A real modal loop, left by Esc.
            QTimer::singleShot(0, &dialog, [&dialog] { PressEscape(&dialog); });
            const int result = dialog.exec();
            steps.push_back(result == QDialog::Rejected ? "dialog cancelled" : "dialog accepted");
            return result;
        }
        if (name != "TdesignForm") return int(QDialog::Rejected);
        ShowDesigner(dialog);
        QTest::mouseClick(dialog.findChild<QToolButton*>("btn_saveOther"), Qt::LeftButton);
        if (dialog.isVisible()) steps.push_back("designer open");
        if (QPlainTextEdit* memo = EditTitle(dialog)) {
            PressEscape(memo);
            steps.push_back(memo->isVisible() ? "still editing" : "editing ended");
        } else {
            steps.push_back("no editor");
        }
        if (dialog.isVisible()) steps.push_back("designer open");
        boxes->boxAnswers = {IDNO};  // a changed grid: do not save
        PressEscape(&dialog);
        steps.push_back(dialog.isVisible() ? "designer open" : "designer closed");
        return dialog.result();
    };
    EXPECT_TRUE(InjectHotKey(VK_F9));
    EXPECT_EQ(steps, (std::vector<std::string>{"dialog cancelled", "designer open", "editing ended", "designer open",
                                               "designer closed"}));
    EXPECT_EQ(p.closes, 0) << "Esc never reached the host";
    // The control has its Esc again.
    EXPECT_TRUE(HotKeyRegistered(VK_ESCAPE));
    EXPECT_TRUE(InjectHotKey(VK_ESCAPE));
    EXPECT_EQ(p.closes, 1);
}

TEST_F(DesignerThroughControl, EditSaveAsStylePrintAndReopen) {
    Page& p = Create();
    bool edited = false;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name == "TsaveForm") {
            QList<QRadioButton*> choices = dialog.findChild<QWidget*>("RadioGroup")->findChildren<QRadioButton*>();
            EXPECT_GE(choices.size(), 2);
            if (choices.size() >= 2) choices[1]->click();  // 样式2
            dialog.findChild<QLineEdit*>("Edt_type")->setText(QStringLiteral("改版"));
            dialog.findChild<QPushButton*>("Btnok")->click();
            return dialog.result();
        }
        if (name != "TdesignForm") return int(QDialog::Rejected);
        ShowDesigner(dialog);
        // The bill's title cell: write a word of our own into it.
        QPlainTextEdit* memo = EditTitle(dialog);
        if (!memo) return int(QDialog::Rejected);
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(memo, "ZEBRA42");
        QTest::keyClick(memo, Qt::Key_Escape);
        edited = true;
        QTest::mouseClick(dialog.findChild<QToolButton*>("btn_saveOther"), Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible()) << "saved: closes without asking";
        return dialog.result();
    };
    ASSERT_TRUE(InjectHotKey(VK_F9));
    ASSERT_TRUE(edited);
    EXPECT_EQ(p.ComboItems(), (std::vector<std::string>{"1:基本样式", "2:改版"}));

    // F7 prints the style last used: the edit is on the page.
    boxes->dialogHandler = [](QDialog&, const std::string&) { return int(QDialog::Accepted); };
    ASSERT_TRUE(InjectHotKey(VK_F7));
    const std::string text = OnlyPdfText();
    EXPECT_NE(text.find("ZEBRA42"), std::string::npos) << text;
    EXPECT_EQ(p.closes, 0);

    // The next F9 opens style 2.
    std::string shownStyle;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name == "TdesignForm") shownStyle = dialog.findChild<QComboBox*>("Cmb_printMod")->currentText().toStdString();
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(InjectHotKey(VK_F9));
    EXPECT_EQ(shownStyle, "2:改版");
}

// The designer opens maximised; restored, its frame lies on the screen's available area too: at
// its design size where the area holds it (frame included), else as large as the area allows.
// Restored twice, it keeps that. The screen is the platform's; the test is run on several.
//
// On X the window manager places and frames the window after Qt has asked, in steps (the size
// first, the place and the frame later): each step waits for the whole state it checks. The
// state is read from the window (QWindow), which holds what the window system said last; the
// widget's copy follows only its own move and resize events and may keep a place the window
// has left.
TEST_F(DesignerThroughControl, TheRestoredDesignerFitsTheScreen) {
    Create();
    bool shown = false, tooSmall = false;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "TdesignForm") return int(QDialog::Rejected);
        shown = true;
        ShowDesigner(dialog);
        const QWindow& window = *dialog.windowHandle();
        const QRect area = window.screen()->availableGeometry();
        const bool maximises = WindowsMaximise();
        const auto onArea = [&] { return area.contains(window.frameGeometry()); };
        const auto frameMargins = [&] { return window.frameGeometry().size() - window.size(); };
        const auto nothingFits = [&] {
            const QSize least = dialog.minimumSize() + frameMargins();
            return least.width() > area.width() || least.height() > area.height();
        };
        const QSize design(TdesignForm::kDesignWidth, TdesignForm::kDesignHeight);
        const auto restoredSize = [&] { return design.boundedTo(area.size() - frameMargins()); };
        const auto settle = [](const auto& state) { return QTest::qWaitFor(state, kWindowSystemMs); };

        // Maximised: the frame is the area (without a window manager the window stays as it is).
        // Until then the window has its design size, whose frame fills none of the screens tested.
        EXPECT_TRUE(settle([&] { return !maximises || window.frameGeometry() == area; })) << "not maximised";
        EXPECT_TRUE(onArea()) << "maximised" << ": frame " << Text(window.frameGeometry()) << ", area " << Text(area);
        const QSize maximised = window.size();
        // Restored: no longer the maximised size, on the area at the size the area allows.
        const auto restore = [&] {
            dialog.showNormal();
            EXPECT_TRUE(settle([&] {
                return (!maximises || window.size() != maximised) &&
                       (nothingFits() || (onArea() && window.size() == restoredSize()));
            })) << "not restored onto the screen's area";
        };
        restore();
        const QRect frame = window.frameGeometry(), inner = window.geometry();
        if (nothingFits()) {
            tooSmall = true;  // nothing could fit: there is nothing to check
            return int(QDialog::Rejected);
        }
        EXPECT_TRUE(onArea()) << "restored" << ": frame " << Text(window.frameGeometry()) << ", area " << Text(area);
        const QSize room = area.size() - (frame.size() - inner.size());
        EXPECT_EQ(inner.size(), design.boundedTo(room));
        // Maximised and restored again: the same size, on the screen. (A frame that fills the area
        // is no sign of it: a restored window the area bounds has one too.)
        dialog.showMaximized();
        EXPECT_TRUE(settle([&] { return window.size() == maximised && onArea(); })) << "not maximised again";
        EXPECT_TRUE(onArea()) << "maximised again" << ": frame " << Text(window.frameGeometry()) << ", area " << Text(area);
        EXPECT_EQ(window.size(), maximised);
        restore();
        EXPECT_TRUE(onArea()) << "restored again" << ": frame " << Text(window.frameGeometry()) << ", area " << Text(area);
        EXPECT_EQ(window.size(), inner.size());
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(InjectHotKey(VK_F9));
    EXPECT_TRUE(shown);
    if (tooSmall) GTEST_SKIP() << "the screen's area is smaller than the designer's least size with its frame";
}

TEST_F(DesignerThroughControl, TheDesignerOpensMaximised) {
    Create();
    bool shown = false;
    boxes->dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "TdesignForm") return int(QDialog::Rejected);
        shown = true;
        EXPECT_TRUE(dialog.windowState() & Qt::WindowMaximized);
        ShowDesigner(dialog);
        EXPECT_TRUE(dialog.isMaximized());
        EXPECT_EQ(dialog.frameGeometry(), dialog.screen()->availableGeometry());
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(InjectHotKey(VK_F9));
    EXPECT_TRUE(shown);
}
