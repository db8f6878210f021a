// A step of the designer that fails is told in a message box and the window stays open with
// what it holds: a template file that cannot be read, a print job that fails.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fake_printers.h"
#include "common/permission_bits.h"
#include "common/recording_presenter.h"
#include "control/designer/C_design.h"
#include "engine/grid/ReportControl.h"
#include "engine/printer/CPrinters.h"
#include "engine/support/Utils.h"
#include "platform/base/errors.h"
#include "platform/base/files.h"

namespace {

// Makes a file unreadable to this process as another user's 0600 file is. Root reads any file
// through its capabilities, so as root the file is given to the user nobody and, for as long as
// this object lives, the permission bits hold for the calling thread too.
class OtherUsersFile {
public:
    explicit OtherUsersFile(const std::string& path) {
        if (geteuid() == 0) {
            EXPECT_EQ(chown(path.c_str(), 65534, 65534), 0);
            EXPECT_EQ(chmod(path.c_str(), 0600), 0);
            bits_.emplace();
            EXPECT_TRUE(bits_->Held());
        } else {
            EXPECT_EQ(chmod(path.c_str(), 0), 0);
        }
    }

private:
    std::optional<testing_support::ScopedPermissionBits> bits_;
};

class DesignerErrors : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        parent_ = getenv("VELORA_MODULE_DIR");
        folder_ = plat::JoinPath(parent_, "errors" + std::to_string(++n));
        plat::CreateDir(folder_);
        setenv("VELORA_MODULE_DIR", folder_.c_str(), 1);
        plat::CreateDir(plat::NativeName(GetDataPath()));
        printers.printers = {"Fake"};
        printers.defaultPrinter = "Fake";
        plat::PrinterPapers papers;
        papers.papers.push_back(testing_support::FakePaper(9, "A4", 2100, 2970, "iso_a4_210x297mm"));
        papers.defaultIndex = 0;
        papers.dpi = 96;
        printers.papers["Fake"] = papers;
        FreePrinter();
        d = CreateDesignForm();
        ASSERT_TRUE(d->OpenReport(nullptr, nullptr, "t.KFL", true));
        d->show();
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    }
    void TearDown() override {
        FreeDesignForm();
        FreePrinter();
        setenv("VELORA_MODULE_DIR", parent_.c_str(), 1);
    }
    std::vector<uint8_t> TemplateBytes() {
        TMemoryStream s;
        EXPECT_TRUE(d->Main_RPT->SaveToStream(s));
        std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
        s.SetPosition(0);
        s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        return bytes;
    }

    std::string parent_, folder_;
    testing_support::FakePrinters printers;
    testing_support::RecordingPresenter presenter;
    TdesignForm* d = nullptr;
};

}  // namespace

TEST_F(DesignerErrors, OpeningATemplateFileThatCannotBeReadSaysSoAndKeepsTheGrid) {
    const std::string file = plat::JoinPath(folder_, "other.KFL");
    ASSERT_TRUE(d->Main_RPT->SaveToFile(plat::ToGbk(file)));
    d->Main_RPT->AppendLine();  // an edit that must survive
    const std::vector<uint8_t> before = TemplateBytes();
    const QString caption = d->windowTitle();

    const OtherUsersFile unreadable(file);
    const int fd = open(file.c_str(), O_RDONLY);
    ASSERT_LT(fd, 0) << "the file can still be read";
    ASSERT_EQ(errno, EACCES);

    presenter.boxAnswers = {plat::IDNO};  // the edited grid: do not save first
    presenter.dialogHandler = [&](QDialog& dialog, const std::string& name) {
        if (name != "TFrmSetFilePath") return int(QDialog::Rejected);
        dialog.findChild<QLineEdit*>("Edt_path")->setText(QString::fromStdString(file));
        return int(QDialog::Accepted);
    };
    QTest::keyClick(d, Qt::Key_O, Qt::ControlModifier);

    ASSERT_EQ(presenter.messages.size(), 2u);
    const std::string& told = presenter.messages[1].text;
    EXPECT_EQ(told.rfind("读取文件数据出错：other.KFL", 0), 0u) << told;
    EXPECT_NE(told.find(file), std::string::npos) << told;
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(TemplateBytes(), before);
    EXPECT_EQ(d->windowTitle(), caption);
    EXPECT_EQ(d->OpenedFile(), "");
}

TEST_F(DesignerErrors, PrintingTheTemplateOnAFailingJobSaysSoAndTheWindowGoesOn) {
    auto* button = d->findChild<QToolButton*>("SpeedButton15");  // "打印格式"
    ASSERT_NE(button, nullptr);
    printers.failFinish = true;  // the spooler refuses the job
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "打印失败：spooler failed");
    EXPECT_EQ(presenter.messages[0].style, plat::MB_ICONSTOP);
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(printers.Finished().empty());
    // The next print goes through.
    printers.failFinish = false;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(printers.Finished().size(), 1u);
    EXPECT_EQ(presenter.messages.size(), 1u);
}

// An error inside one of the designer's handlers (here: the box it shows fails) ends in that
// handler: it is shown in the application's box after the handler's own, the window stays open
// with its edits, and nothing reaches the application's event dispatch (the test main checks).
TEST_F(DesignerErrors, AnErrorInsideAHandlerIsShownAndTheWindowStays) {
    const struct {
        const char* way;
        std::function<void(TdesignForm&)> act;
        std::string firstBox;
    } cases[] = {
        {"a tool button's command",
         [](TdesignForm& f) { QTest::mouseClick(f.findChild<QToolButton*>("spb_VSplitCell"), Qt::LeftButton); },
         "请选择单元格!!!"},
        {"the close box", [](TdesignForm& f) { f.close(); }, "当前报表已经修改，是否保存修改？"},
        {"Esc", [](TdesignForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, "当前报表已经修改，是否保存修改？"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        d->Main_RPT->ClearSelection();
        d->Main_RPT->AppendLine();  // an edit, so that closing asks first
        presenter.messages.clear();
        bool failed = false;
        presenter.whileBoxShown = [&](const testing_support::ShownMessage&) {
            if (failed) return;
            failed = true;
            throw Exception("the box failed");
        };
        c.act(*d);
        ASSERT_EQ(presenter.messages.size(), 2u);
        EXPECT_EQ(presenter.messages[0].text, c.firstBox);
        EXPECT_EQ(presenter.messages[1].text, "the box failed");
        EXPECT_EQ(presenter.messages[1].title, QCoreApplication::applicationName().toStdString());
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->GridChanged());
    }
}
