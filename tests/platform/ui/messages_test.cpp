#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>

#include "platform/base/files.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui.h"
#include "common/recording_presenter.h"

namespace {

// A fresh folder under the test's module folder.
std::string MakeFolder(const std::string& name) {
    const std::string dir = plat::ModuleFolder() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

TEST(MessageBoxes, TitleStylesAndAnswers) {
    testing_support::RecordingPresenter presenter;
    presenter.boxAnswers = {plat::IDOK, plat::IDOK, plat::IDOK, plat::IDCANCEL};
    ShowInfo(G("完成"));
    ShowMsg(G("出错"), 16);
    EXPECT_TRUE(AskConfirm(G("继续吗？")));
    EXPECT_FALSE(AskConfirm(G("继续吗？")));
    ASSERT_EQ(presenter.messages.size(), 4u);
    EXPECT_EQ(presenter.messages[0].text, "完成");
    EXPECT_EQ(presenter.messages[0].title, "Velora系统提示！");
    EXPECT_EQ(presenter.messages[0].style, 64u);
    EXPECT_EQ(presenter.messages[1].style, 16u);
    EXPECT_EQ(presenter.messages[2].style, 33u);
}

// Without a user a box goes to the error output, each line of its text on a line of its own:
// the system's CR, a CR LF and an LF all end a line there, and no CR is left to write a line
// over the one before.
TEST(MessageBoxes, TheBatchPresenterWritesEachLineOnItsOwnLine) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"读取模板文件出错！\r模板数据已损坏", "[系统提示] 读取模板文件出错！\n模板数据已损坏\n"},
        {"one\r\ntwo\nthree", "[系统提示] one\ntwo\nthree\n"},
        {"one\r\rthree\r", "[系统提示] one\n\nthree\n\n"},
        {"\n\rtwo", "[系统提示] \n\ntwo\n"},
        {"one line", "[系统提示] one line\n"},
    };
    plat::BatchPresenter batch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        const int answer = batch.MessageBox(G(c.text), G("系统提示"), plat::MB_OK | plat::MB_ICONSTOP);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written);
        EXPECT_EQ(answer, plat::IDOK);
    }
}

TEST(FolderDialog, SelectFolderGoesThroughThePresenter) {
    testing_support::RecordingPresenter presenter;
    const std::string dir = MakeFolder("pick");
    const std::string chosen = MakeFolder("pick/目标");
    AnsiString folder = plat::ToGbk(dir);
    EXPECT_FALSE(SelectFolder(G("请选择导出文件的存放路径："), "", folder));
    EXPECT_EQ(folder, plat::ToGbk(dir));
    ASSERT_EQ(presenter.dialogs.size(), 1u);
    EXPECT_EQ(presenter.dialogs[0], "SelectFolder");

    presenter.dialogHandler = [&](QDialog& dialog, const std::string&) {
        auto& files = static_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.windowTitle().toStdString(), "请选择导出文件的存放路径：");
        EXPECT_EQ(files.fileMode(), QFileDialog::Directory);
        files.selectFile(QString::fromStdString(chosen));
        return static_cast<int>(QDialog::Accepted);
    };
    folder = G("/no/such/folder");
    EXPECT_TRUE(SelectFolder(G("请选择导出文件的存放路径："), "", folder));
    EXPECT_EQ(folder, plat::ToGbk(chosen));
}

namespace {

// Ends every modal window that opens while it lives and counts them: a box that opened one would
// give this test a failure instead of a wait for an answer.
class OpenedWindows {
public:
    OpenedWindows() {
        timer_.callOnTimeout([this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            ++count;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(-1);
            else modal->close();
        });
        timer_.start(50);
    }
    int count = 0;

private:
    QTimer timer_;
};

// What the statements under EXPECT_NONFATAL_FAILURE give back (they may not touch locals).
int g_answer = 0;
bool g_chosen = false;
AnsiString g_folder;

}  // namespace

// A test without a presenter of its own that meets a message box fails at once, the box named by
// its title and text (each line on a line of its own); the box is answered as closing it would
// answer, and no window opens. A test's own presenter answers while it lives, and then boxes fail
// the test again.
TEST(UnansweredBoxes, ABoxFailsTheTestAtOnceAndOpensNoWindow) {
    OpenedWindows windows;
    static unsigned style;
    const struct {
        unsigned style;
        int answer;
    } cases[] = {
        {plat::MB_OK | plat::MB_ICONSTOP, plat::IDOK},
        {plat::MB_OKCANCEL | plat::MB_ICONQUESTION, plat::IDCANCEL},
        {plat::MB_YESNO | plat::MB_ICONQUESTION, plat::IDNO},
        {plat::MB_YESNOCANCEL, plat::IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        style = c.style;
        g_answer = 0;
        EXPECT_NONFATAL_FAILURE(
            g_answer = plat::CurrentPresenter().MessageBox(G("写入样式数据库出错"), G("Velora系统提示！"), style),
            "[Velora系统提示！] 写入样式数据库出错");
        EXPECT_EQ(g_answer, c.answer);
    }
    EXPECT_NONFATAL_FAILURE(ShowMsg(G("WriteRPTMode Error!\rdatabase is locked"), 16),
                            "] WriteRPTMode Error!\ndatabase is locked");
    {
        testing_support::RecordingPresenter presenter;
        ShowInfo(G("完成"));
        EXPECT_EQ(presenter.messages.size(), 1u);
    }
    EXPECT_NONFATAL_FAILURE(ShowInfo(G("完成")), "[Velora系统提示！] 完成");
    EXPECT_EQ(windows.count, 0) << "a box opened a window";
}

// A modal dialog without a presenter of the test fails it at once, named with its title, and is
// rejected without being shown.
TEST(UnansweredBoxes, ADialogFailsTheTestAtOnceAndIsNeverShown) {
    OpenedWindows windows;
    const AnsiString folder = plat::ToGbk(MakeFolder("unanswered"));
    g_folder = folder;
    g_chosen = true;
    EXPECT_NONFATAL_FAILURE(g_chosen = SelectFolder(G("请选择导出文件的存放路径："), "", g_folder),
                            "SelectFolder \"请选择导出文件的存放路径：\"");
    EXPECT_FALSE(g_chosen);
    EXPECT_EQ(g_folder, folder);
    EXPECT_EQ(windows.count, 0) << "the dialog was shown";
}
