// What printing leaves on disk: a PDF is published whole or not at all, also when the disk fills
// up, and with the mode a plain new file gets; a job for a print server leaves no file behind,
// however it ends; the built-in printer's folder when HOME is not set.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/printer/CPrinters.h"
#include "engine/printer/printer_fixture.h"
#include "platform/base/files.h"
#include "platform/base/qtext.h"
#include "platform/base/registry.h"
#include "platform/print/printing.h"
#include "common/cups_queue.h"
#include "common/file_age.h"
#include "common/fuse_folder.h"
#include "common/recording_presenter.h"
#include "common/refusing_filesystem.h"
#include "common/small_filesystem.h"

namespace {

using testing_support::SmallFileSystem;

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

QStringList EntriesOf(const std::string& folder) {
    return QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Row n's goods name: three of the first thousand CJK ideographs, so that a dozen pages use
// hundreds of them and the embedded font alone takes tens of kilobytes, written at the end.
AnsiString GoodsName(int n) {
    QString name;
    for (int i = 0; i < 3; ++i) name += QChar(0x4E00 + (n * 3 + i) * 7 % 1000);
    return plat::FromQ(name);
}

// A page of forty rows of text, as a bill's detail rows print.
void PaintRows(plat::DeviceContext& dc, int width, int height, int page) {
    dc.SaveDC();
    dc.SetIsotropicMapping(768, 1058, 0, 0, width, height);
    LOGFONT font;
    font.lfHeight = -14;
    font.lfWeight = 400;
    font.lfCharSet = 134;
    SetFaceName(font, G("宋体"));
    dc.SelectFont(font);
    for (int row = 0; row < 40; ++row) {
        const int n = page * 100 + row;
        AnsiString text = GoodsName(n) + std::to_string(n * 7919 % 100000) + G(" 数量 ") + std::to_string(n % 97) +
                          G(" 金额 ") + std::to_string(n * 104729 % 1000000) + "." + std::to_string(n % 100);
        TRect r = Rect(30, 30 + row * 25, 740, 52 + row * 25);
        dc.DrawText(text, r, plat::DT_SINGLELINE | plat::DT_LEFT);
    }
    dc.RestoreDC(-1);
}

// Prints pages of rows on the printer's selected printer; returns the message of the failure
// that ended the job, empty when the job was printed.
std::string PrintRows(TPrinter& p, const std::string& title, int pages) {
    p.Title = title;
    try {
        p.BeginDoc();
        for (int page = 1; page <= pages; ++page) {
            if (page > 1) p.NewPage();
            PaintRows(p.GetHandle(), p.GetPageWidth(), p.GetPageHeight(), page);
        }
        p.EndDoc();
    } catch (const Exception& e) {
        if (p.Printing()) p.Abort();
        return plat::FromGbk(e.what());
    }
    return {};
}

using printer_test::IndexOf;

// ---- the built-in PDF printer ----

// The folder holds the last PDF printed and nothing else, and that PDF is whole.
void ExpectOneWholePdfIn(const std::string& folder) {
    const QString pdf = QString::fromStdString(plat::LastPdfOutputFile());
    EXPECT_EQ(QFileInfo(pdf).absolutePath().toStdString(), folder);
    EXPECT_EQ(EntriesOf(folder).join(' ').toStdString(), QFileInfo(pdf).fileName().toStdString());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << pdf.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-")) << bytes.left(16).toStdString();
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF")) << bytes.right(16).toStdString();
}

class PdfOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(out.isValid());
        UseFolder(out.path().toStdString());
        plat::SetCupsServer(out.path().toStdString() + "/no-server.sock");  // no CUPS printers
    }
    void TearDown() override {
        FreePrinter();
        plat::SetCupsServer("");
    }
    // The built-in printer writes into folder, and is the printer of a fresh printer object.
    void UseFolder(const std::string& folder) {
        plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", folder);
        FreePrinter();
    }
    QTemporaryDir out;
    testing_support::RecordingPresenter presenter;
};

// With too little space in the PDF folder the writes stop short at some point of the document
// (its first pages, its fonts, or only its last bytes): the job fails with the cause named, and
// neither the PDF nor its part file stays.
TEST_F(PdfOutput, AFullDiskPublishesNothingAndNamesTheCause) {
    constexpr int kPages = 12;
    ASSERT_EQ(PrintRows(*Printer(), "whole", kPages), "");
    const qint64 whole = QFileInfo(QString::fromStdString(plat::LastPdfOutputFile())).size();
    ASSERT_GT(whole, 64 * 1024);
    const std::string noSpace = plat::FromGbk(SystemErrorText(ENOSPC));
    // tmpfs counts whole pages of 4 KB: half the document, and the most that is still too little.
    const int half = static_cast<int>(whole / 2 / 4096) * 4, justShort = static_cast<int>((whole - 1) / 4096) * 4;
    for (int kilobytes : {4, 8, 16, 24, half, justShort}) {
        SmallFileSystem disk(kilobytes);
        if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
        UseFolder(disk.Path());
        const std::string message = PrintRows(*Printer(), "full", kPages);
        EXPECT_NE(message.find(noSpace), std::string::npos) << kilobytes << " KB free: \"" << message << "\"";
        EXPECT_TRUE(EntriesOf(disk.Path()).isEmpty())
            << kilobytes << " KB free: " << EntriesOf(disk.Path()).join(' ').toStdString();
        FreePrinter();
    }
}

// The finished PDF has the mode a plain new file gets: 0666 less the umask.
TEST_F(PdfOutput, ThePdfTakesTheModeOfTheUmask) {
    struct {
        mode_t umask, mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
    for (const auto& c : cases) {
        const mode_t previous = ::umask(c.umask);
        const std::string message = PrintRows(*Printer(), "mode", 1);
        ::umask(previous);
        ASSERT_EQ(message, "");
        struct stat st{};
        ASSERT_EQ(::stat(plat::LastPdfOutputFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << "umask " << c.umask;
    }
}

// The PDF folder on a FUSE file system (as sshfs or a bindfs share), which refuses renameat2's
// no-replace flag and unnamed files: the print gives one whole PDF and leaves nothing else.
TEST_F(PdfOutput, APdfFolderOnAFuseMountGetsOneWholePdf) {
    testing_support::FuseFolder fuse;
    if (!fuse.Why().empty()) GTEST_SKIP() << fuse.Why();
    UseFolder(fuse.Path());
    ASSERT_EQ(PrintRows(*Printer(), "fuse", 3), "");
    FreePrinter();
    ExpectOneWholePdfIn(fuse.Path());
}

// Each way of naming a file that the PDF folder's file system may refuse (NFS and FUSE refuse
// renameat2's no-replace flag, vfat and SMB hard links too): the print still gives one whole PDF.
// Only when every way fails does it fail, with the cause of the last way in words, and it leaves
// nothing.
TEST_F(PdfOutput, APdfTakesItsNameWhateverWaysTheFolderRefuses) {
    using testing_support::Refusals;
    struct Case {
        const char* what;
        Refusals refusals;
        int error;
    };
    const Case cases[] = {
        {"a local disk", {}, 0},
        {"unnamed files, but no way to link one (no /proc)", {0, 0, 0, 0, ENOENT}, 0},
        {"NFS, FUSE: no unnamed files, no RENAME_NOREPLACE", {EOPNOTSUPP, EINVAL}, 0},
        {"no RENAME_NOREPLACE (EOPNOTSUPP)", {EOPNOTSUPP, EOPNOTSUPP}, 0},
        {"vfat: no hard links either", {EOPNOTSUPP, EINVAL, EPERM}, 0},
        {"SMB: no hard links either", {EOPNOTSUPP, ENOTSUP, EOPNOTSUPP}, 0},
        {"every way fails", {EOPNOTSUPP, EINVAL, EPERM, EIO}, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        UseFolder(folder);
        std::string message;
        {
            testing_support::RefusingFileSystem refusing(c.refusals);
            message = PrintRows(*Printer(), "named", 2);
        }
        FreePrinter();
        if (c.error == 0) {
            EXPECT_EQ(message, "");
            ExpectOneWholePdfIn(folder);
        } else {
            EXPECT_NE(message.find(plat::FromGbk(SystemErrorText(c.error))), std::string::npos) << message;
            EXPECT_EQ(message.find(plat::FromGbk(SystemErrorText(EINVAL))), std::string::npos) << message;
            EXPECT_TRUE(EntriesOf(folder).isEmpty()) << EntriesOf(folder).join(' ').toStdString();
        }
    }
}

// A PDF job of the built-in printer, with a page drawn.
std::unique_ptr<plat::PrintJob> StartPdfPrinterJob() {
    std::unique_ptr<plat::PrintJob> job =
        plat::MakeSystemPrinterBackend()->StartJob(plat::kPdfPrinterName, plat::JobSettings{});
    PaintRows(job->Canvas(), 4960, 7016, 1);
    return job;
}

// A print killed while its document is written, on a file system with files without a name:
// nothing of it stays.
TEST_F(PdfOutput, AKilledPrintLeavesNothing) {
    EXPECT_EXIT(
        {
            auto job = StartPdfPrinterJob();
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(EntriesOf(out.path().toStdString()).isEmpty())
        << EntriesOf(out.path().toStdString()).join(' ').toStdString();
}

// Where the file system has no files without a name (NFS, FUSE, vfat), a print killed while its
// document is written leaves its part file; once that has lain there untouched for a while, a
// later print removes it. The part file of a live print stays, however old it looks.
TEST_F(PdfOutput, AKilledPrintsPartFileGoesWithALaterPrint) {
    const std::string folder = out.path().toStdString();
    testing_support::RefusingFileSystem noUnnamedFiles(testing_support::Refusals{EOPNOTSUPP});
    auto startJob = StartPdfPrinterJob;
    EXPECT_EXIT(
        {
            auto job = startJob();
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const QStringList left = EntriesOf(folder);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    ASSERT_TRUE(left[0].startsWith(".velora-") && left[0].endsWith(".part")) << left[0].toStdString();
    const std::string abandoned = plat::JoinPath(folder, left[0].toStdString());

    // A print whose writer is alive, in another process.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::close(ready[0]);
        auto job = startJob();
        if (::write(ready[1], "r", 1) != 1) _exit(1);
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    QStringList parts = EntriesOf(folder);
    parts.removeAll(left[0]);
    ASSERT_EQ(parts.size(), 1) << parts.join(' ').toStdString();
    const std::string held = plat::JoinPath(folder, parts[0].toStdString());

    ASSERT_TRUE(testing_support::MakeOlder(abandoned, 3600));
    ASSERT_TRUE(testing_support::MakeOlder(held, 3600));
    ASSERT_EQ(PrintRows(*Printer(), "after", 1), "");
    EXPECT_FALSE(plat::FileExists(abandoned));
    EXPECT_TRUE(plat::FileExists(held));
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    QStringList expected{QFileInfo(QString::fromStdString(plat::LastPdfOutputFile())).fileName(), parts[0]};
    expected.sort();
    EXPECT_EQ(EntriesOf(folder).join(' ').toStdString(), expected.join(' ').toStdString());
}

// ---- jobs for a print server ----

// However a job for a print server ends (dropped, refused when handed over, or its program
// killed while the job is open), nothing of it stays in the temporary folder.
TEST(PrintSpool, AJobForAPrintServerLeavesNoFile) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ScopedEnv tmpdir("TMPDIR", temp.path().toStdString());
    plat::SetCupsServer(temp.path().toStdString() + "/no-server.sock");
    const std::unique_ptr<plat::PrinterBackend> backend = plat::MakeSystemPrinterBackend();
    auto start = [&] {
        std::unique_ptr<plat::PrintJob> job = backend->StartJob("VeloraNoQueue", plat::JobSettings{});
        PaintRows(job->Canvas(), 4960, 7016, 1);
        return job;
    };

    start()->Abort();
    EXPECT_TRUE(EntriesOf(temp.path().toStdString()).isEmpty())
        << "dropped: " << EntriesOf(temp.path().toStdString()).join(' ').toStdString();

    EXPECT_THROW(start()->Finish({}), plat::EPrintFailure);  // the server is not there
    EXPECT_TRUE(EntriesOf(temp.path().toStdString()).isEmpty())
        << "refused: " << EntriesOf(temp.path().toStdString()).join(' ').toStdString();

    EXPECT_EXIT(
        {
            auto job = start();
            raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(EntriesOf(temp.path().toStdString()).isEmpty())
        << "killed: " << EntriesOf(temp.path().toStdString()).join(' ').toStdString();
    plat::SetCupsServer("");
}

// The temporary folder full: the job fails with the cause named before it reaches the queue,
// and leaves nothing there. A job printed before it shows that the queue lists the jobs it got.
TEST(CupsSpool, AFullDiskQueuesNothingAndNamesTheCause) {
    auto env = testing_support::ReadCupsEnv();
    if (const std::string why = testing_support::UseCupsQueue(env); !why.empty()) GTEST_SKIP() << why;
    SmallFileSystem disk(16);
    if (!disk.Why().empty()) {
        plat::SetCupsServer("");
        GTEST_SKIP() << disk.Why();
    }
    const AnsiString queue = env["VELORA_CUPS_QUEUE"];
    testing_support::RecordingPresenter presenter;
    FreePrinter();
    TPrinter* p = Printer();
    p->SetPrinterIndex(IndexOf(*p, queue));
    const std::string stamp = std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::string whole = "velora-spool-whole-" + stamp, full = "velora-spool-full-" + stamp;
    EXPECT_EQ(PrintRows(*p, whole, 1), "");
    std::string message;
    {
        ScopedEnv tmpdir("TMPDIR", disk.Path());
        message = PrintRows(*p, full, 12);
    }
    EXPECT_NE(message.find(plat::FromGbk(SystemErrorText(ENOSPC))), std::string::npos) << message;
    const std::string jobs = testing_support::CupsJobNames(env["CUPS_SERVER"], queue);
    EXPECT_NE(jobs.find(whole), std::string::npos) << jobs;
    EXPECT_EQ(jobs.find(full), std::string::npos) << jobs;
    EXPECT_TRUE(EntriesOf(disk.Path()).isEmpty()) << EntriesOf(disk.Path()).join(' ').toStdString();
    FreePrinter();
    plat::SetCupsServer("");
}

// ---- the built-in printer's folder ----

// Without HOME (or with it empty) the PDFs go under the home folder of the user database.
TEST(PdfFolder, WithoutHomeTheUserDatabaseNamesTheHomeFolder) {
    plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "PdfOutputFolder");
    const passwd* user = getpwuid(getuid());
    if (!user || !user->pw_dir || !*user->pw_dir) GTEST_SKIP() << "this user has no home folder in the user database";
    const std::string expected = std::string(user->pw_dir) + "/Velora-PDF";
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv env("HOME", home);
        EXPECT_EQ(plat::PdfOutputFolder(), expected) << (home ? "HOME empty" : "HOME unset");
    }
}

// A user with no home folder at all and no folder set: the built-in printer says so and writes
// nothing (run as a user id that the user database does not know).
TEST(PdfFolder, WithNoHomeFolderAtAllThePdfPrinterSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "taking a user id that has no entry needs root";
    plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "PdfOutputFolder");
    uid_t stranger = 4000000;
    while (getpwuid(stranger)) ++stranger;
    EXPECT_EXIT(
        {
            unsetenv("HOME");
            if (setgid(stranger) != 0 || setuid(stranger) != 0) _exit(2);
            try {
                plat::MakeSystemPrinterBackend()->StartJob(plat::kPdfPrinterName, plat::JobSettings{});
            } catch (const Exception& e) {
                std::fprintf(stderr, "%s\n", plat::FromGbk(e.what()).c_str());
                _exit(0);
            }
            _exit(1);
        },
        ::testing::ExitedWithCode(0), "用户没有主文件夹");
}

}  // namespace
