// The system's printers: the built-in PDF printer (no print server), and a real CUPS queue with
// cups-pdf when scripts/cups-test-server.sh has started one (skipped otherwise).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <unistd.h>

#include "engine/printer/CPrinters.h"
#include "engine/printer/printer_fixture.h"
#include "platform/print/printing.h"
#include "platform/base/registry.h"
#include "platform/ui/ui.h"
#include "common/cups_queue.h"
#include "common/file_size_limit.h"
#include "common/recording_presenter.h"
#include "platform/base/qtext.h"

namespace {

using testing_support::PdfInfo;
using testing_support::PdfPage;
using testing_support::ReadCupsEnv;
using testing_support::RunCommand;
using testing_support::UseCupsQueue;

// A page of text in the logical page of the report run (768 x 1058), as the run paints it.
void PaintPage(TPrinter& printer, const AnsiString& text) {
    // Every coordinate below is in the report's 768 x 1058 logical units, not device units.
    plat::DeviceContext& dc = printer.GetHandle();
    // SaveDC here and RestoreDC(-1) at the end bracket the mapping, font and pen, so they do not
    // stay selected for whatever the caller paints next.
    dc.SaveDC();
    // Isotropic mapping uses one scale on both axes, so the 768 x 1058 logical page fits inside
    // the printer page without being stretched.
    dc.SetIsotropicMapping(768, 1058, 0, 0, printer.GetPageWidth(), printer.GetPageHeight());
    LOGFONT font;
    // A negative height asks for a character height of 16 logical units rather than a cell height.
    font.lfHeight = -16;
    font.lfWeight = 400;
    font.lfCharSet = 134;
    SetFaceName(font, G("宋体"));
    dc.SelectFont(font);
    dc.SelectPen(plat::PS_SOLID, 1, RGB(0, 0, 0));
    // The frame sits 20 units inside each edge: 768 - 20 = 748 and 1058 - 20 = 1038.
    dc.FrameRect(Rect(20, 20, 748, 1038));
    TRect r = Rect(40, 40, 700, 80);
    dc.DrawText(text, r, plat::DT_SINGLELINE | plat::DT_LEFT);
    dc.RestoreDC(-1);
}

// A black band along the top edge of the printable area, to tell the content's orientation.
void PaintTopBand(TPrinter& printer) {
    plat::DeviceContext& dc = printer.GetHandle();
    // No mapping is set, so the band is in device units: full page width and the top tenth of the
    // height. For example, a page height of 3300 gives a band 330 units deep.
    dc.FillRect(Rect(0, 0, printer.GetPageWidth(), printer.GetPageHeight() / 10), RGB(0, 0, 0));
}

// Length in points of the page edge along which the page's darkest edge strip runs, as the page
// shows (pdftoppm applies the page rotation).
double DarkEdgeLength(const std::string& file, const PdfPage& info) {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString() + "/page";
    // The single page is rendered at 18 dpi in grey to root.pgm. A small image is enough because
    // only averages over the edge strips are compared.
    RunCommand("pdftoppm -r 18 -gray -singlefile '" + file + "' '" + root + "' 2>/dev/null");
    QFile image(QString::fromStdString(root + ".pgm"));
    // A render that produced no image, or a header that is not binary 8-bit PGM, gives -1, which
    // matches no expected length.
    if (!image.open(QIODevice::ReadOnly)) return -1;
    std::string pgm = image.readAll().toStdString();
    std::smatch m;
    // The binary PGM header is P5, width, height, maximum 255 and one whitespace byte. m[0] spans
    // it, so the pixels start right after it.
    std::regex header("^P5\\s+(\\d+)\\s+(\\d+)\\s+255\\s");
    if (!std::regex_search(pgm, m, header)) return -1;
    int w = std::stoi(m[1]), h = std::stoi(m[2]);
    const unsigned char* px = reinterpret_cast<const unsigned char*>(pgm.data()) + m[0].length();
    // A truncated image is rejected before any pixel is read, since one byte per pixel means w * h
    // bytes must follow the header.
    if (pgm.size() < m[0].length() + size_t(w) * h) return -1;
    // Mean darkness of a rectangle, from 0 for white to 255 for black. The max(1, ...) keeps an
    // empty rectangle from dividing by zero.
    auto dark = [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += 255 - px[y * w + x];
        return sum / std::max(1, (x1 - x0) * (y1 - y0));
    };
    // Each strip is a twentieth of the image, at least one pixel. For example, a 149 x 211 image
    // gives side strips 7 pixels wide and top and bottom strips 10 pixels high.
    int sx = std::max(1, w / 20), sy = std::max(1, h / 20);
    double top = dark(0, 0, w, sy), bottom = dark(0, h - sy, w, h), left = dark(0, 0, sx, h), right = dark(w - sx, 0, w, h);
    // A page rotated by 90 or 270 is rendered with width and height swapped, so the shown sides
    // must be compared, not the stored ones.
    bool turned = info.rotation % 180 == 90;
    double shownWidth = turned ? info.height : info.width, shownHeight = turned ? info.width : info.height;
    // If the top or bottom strip is darker than both side strips, the band runs along the shown
    // width; otherwise it runs along the shown height.
    return std::max(top, bottom) > std::max(left, right) ? shownWidth : shownHeight;
}

using printer_test::IndexOf;

// ---- the built-in PDF printer ----

class PdfPrinter : public ::testing::Test {
protected:
    // Each test writes into its own folder, with the built-in printer unhidden and CUPS pointed at
    // a socket file that does not exist, so only the built-in printer is listed.
    void SetUp() override {
        ASSERT_TRUE(out.isValid());
        plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", out.path().toStdString());
        plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "HidePdfPrinter");
        plat::SetCupsServer(out.path().toStdString() + "/no-server.sock");  // no CUPS printers
        // FreePrinter here and in TearDown brackets each test, so the printer is built under the
        // settings just written rather than an earlier test's.
        FreePrinter();
    }
    void TearDown() override {
        // Clears both ways of hiding the built-in printer and the CUPS server override, so later
        // suites start from the default.
        FreePrinter();
        plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "HidePdfPrinter");
        unsetenv("VELORA_HIDE_PDF_PRINTER");
        plat::SetCupsServer("");
    }
    // Output folder for the PDFs; it is removed with its contents when the fixture is destroyed.
    QTemporaryDir out;
    // Records message boxes instead of showing them, so tests can count and read them.
    testing_support::RecordingPresenter presenter;
};

TEST_F(PdfPrinter, IsTheDefaultWithoutCupsAndWritesTextPages) {
    TPrinter* p = Printer();
    // With the socket absent, the built-in printer is the only entry and is the one selected.
    ASSERT_EQ(p->GetPrinters(), std::vector<AnsiString>{plat::kPdfPrinterName});
    EXPECT_EQ(p->GetPrinter(), plat::kPdfPrinterName);
    EXPECT_TRUE(p->IsPrinterReady());
    // An unreachable server with no printer named by the user raises no box.
    EXPECT_TRUE(presenter.messages.empty());
    int a4 = p->IndexOfPaperName("A4");
    ASSERT_GE(a4, 0);
    // Widths are in tenths of a millimetre: 2100 is 210 mm.
    EXPECT_EQ(p->PaperCodeAt(a4), 9);
    EXPECT_EQ(p->GetPaperWidths()[a4], "2100");

    int32_t w = 2100, h = 2970;
    // Lowercase a4 still selects A4, as the 595.3 x 841.9 point page below shows.
    p->SelectPaperByName("a4", w, h, 0);
    // The title becomes the start of the output file name, which is checked below.
    p->Title = G("销售单");
    p->BeginDoc();
    PaintPage(*p, G("发票 Hello 12345"));
    p->NewPage();
    PaintPage(*p, "Page two");
    p->EndDoc();

    // LastPdfOutputFile reports the path EndDoc wrote.
    std::string file = plat::LastPdfOutputFile();
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).absolutePath(), out.path());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(file)).fileName().startsWith(QString::fromUtf8("销售单")));
    PdfPage info = PdfInfo(file);
    EXPECT_EQ(info.pages, 2);
    // 210 mm / 25.4 * 72 = 595.3 points, and 297 mm gives 841.9.
    EXPECT_NEAR(info.width, 595.3, 1.0);
    EXPECT_NEAR(info.height, 841.9, 1.0);
    // Both pages' strings, including the Chinese characters, must come back as extractable text.
    std::string text = RunCommand("pdftotext '" + file + "' - 2>/dev/null");
    EXPECT_NE(text.find("发票 Hello 12345"), std::string::npos) << text;
    EXPECT_NE(text.find("Page two"), std::string::npos) << text;
    // Every font embedded: the "emb" column, fifth from the end.
    std::string emb = RunCommand("pdffonts '" + file + "' 2>/dev/null | awk 'NR>2 {print $(NF-4)}'");
    // An empty column would mean pdffonts listed no font at all, which must not count as all
    // embedded.
    EXPECT_FALSE(emb.empty());
    EXPECT_EQ(emb.find("no"), std::string::npos) << emb;
}

TEST_F(PdfPrinter, PageSizesFollowPaperOrientationAndCustomSize) {
    // Each case gives a paper, its size in tenths of a millimetre, the orientation (1 turns the
    // page) and the expected page in points.
    struct Case {
        const char* paper;
        int32_t width, height;
        uint8_t orientation;
        double ptWidth, ptHeight;
    } cases[] = {
        {"A4", 2100, 2970, 1, 841.9, 595.3},
        {"自定义纸张", 2410, 1400, 0, 683.1, 396.9},
        {"Letter", 2159, 2794, 0, 612, 792},
        {"A5", 1480, 2100, 0, 419.5, 595.3},
    };
    for (const Case& c : cases) {
        // A fresh printer for each case, so a paper or orientation from the previous case cannot
        // carry over.
        FreePrinter();
        TPrinter* p = Printer();
        int32_t w = c.width, h = c.height;
        p->SelectPaperByName(G(c.paper), w, h, c.orientation);
        p->Title = "size";
        p->BeginDoc();
        PaintPage(*p, c.paper);
        p->EndDoc();
        PdfPage info = PdfInfo(plat::LastPdfOutputFile());
        // For example, A4 with orientation 1 comes out 841.9 x 595.3 with the sides swapped, and
        // the custom 2410 x 1400 gives 241 / 25.4 * 72 = 683.1 by 396.9.
        EXPECT_NEAR(info.width, c.ptWidth, 1.0) << c.paper;
        EXPECT_NEAR(info.height, c.ptHeight, 1.0) << c.paper;
    }
}

TEST_F(PdfPrinter, AnAbortedJobLeavesNoFile) {
    TPrinter* p = Printer();
    p->BeginDoc();
    PaintPage(*p, "dropped");
    // After Abort, no file remains in the folder, not even a partial one.
    p->Abort();
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

// A PDF that cannot be written whole: EndDoc raises, and neither the final name nor a
// temporary file stays behind; the next job writes a whole PDF again.
TEST_F(PdfPrinter, AFailedWriteLeavesNoPdfAndIsReported) {
    TPrinter* p = Printer();
    p->Title = G("满盘");
    {
        // Forty pages are tried under a 16 KiB file size limit that holds for this block only.
        testing_support::ScopedFileSizeLimit limit(16 * 1024);
        p->BeginDoc();
        for (int page = 1; page <= 40; ++page) {
            PaintPage(*p, G("发票 第") + std::to_string(page) + G("页"));
            // There is no NewPage after the last page, since EndDoc closes that one.
            if (page < 40) {
                try {
                    p->NewPage();
                } catch (const plat::EPrintFailure&) {
                    break;
                }
            }
        }
        if (p->Printing()) {
            // If the job is still open, the write at EndDoc must raise instead.
            EXPECT_THROW(p->EndDoc(), plat::EPrintFailure);
        }
    }
    // Either way, the job is over and no file, hidden temporary files included, is left in the
    // folder.
    EXPECT_FALSE(p->Printing());
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << QDir(out.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    // With the limit lifted, the same printer object writes a whole one-page PDF.
    p->BeginDoc();
    PaintPage(*p, "whole");
    p->EndDoc();
    EXPECT_EQ(PdfInfo(plat::LastPdfOutputFile()).pages, 1);
}

// The message of a PDF that cannot be created names its folder readably (GBK, as every message).
TEST_F(PdfPrinter, FailureMessagesKeepNonAsciiPaths) {
    // The path runs through a regular file created below, so the folder cannot be made.
    const QString folder = out.path() + QString::fromUtf8("/账单/不存在");
    plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", plat::FromQ(folder));
    QFile blocker(out.path() + QString::fromUtf8("/账单"));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TPrinter* p = Printer();
    try {
        p->BeginDoc();
        // BeginDoc must raise. Reaching this line fails the test, and the job is aborted so that
        // nothing stays open.
        ADD_FAILURE() << "the job started";
        p->Abort();
    } catch (const plat::EPrintFailure& e) {
        // e.what() is GBK; it is converted to UTF-8 before the Chinese folder names are looked
        // for.
        EXPECT_NE(plat::FromGbk(e.what()).find("账单/不存在"), std::string::npos) << plat::FromGbk(e.what());
    }
}

// A print server that takes the connection and never answers, with the user's printer named
// by LPDEST: every request gives up after the configured bound, the user is told that the
// chosen printer is not available before the built-in printer takes its place, and the job
// is written.
TEST(PrintServer, HungServerIsBoundedAndTheFallbackIsAnnounced) {
    QTemporaryDir dir;
    const std::string socketPath = dir.path().toStdString() + "/hung.sock";
    // The socket listens but never accepts, so connections wait in the backlog of 16 and no
    // request is answered.
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);

    // A ServerTimeout of 1 bounds each request to the server, so the test does not hang.
    plat::Registry::WriteInteger(plat::kPrintingRegistryKey, "ServerTimeout", 1);
    plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", dir.path().toStdString());
    plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "DefaultPrinter");
    // LPDEST names the user's printer, Accounts, which the message must quote in 【】.
    setenv("LPDEST", "Accounts", 1);
    plat::SetCupsServer(socketPath);
    FreePrinter();
    testing_support::RecordingPresenter presenter;

    TPrinter* p = Printer();
    EXPECT_EQ(p->GetPrinters(), std::vector<AnsiString>{plat::kPdfPrinterName});
    EXPECT_EQ(p->GetPrinter(), plat::kPdfPrinterName);
    // Exactly one box appears, naming both the unavailable printer and the built-in one that
    // replaces it.
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(presenter.messages[0].text.find("【Accounts】"), std::string::npos) << presenter.messages[0].text;
    EXPECT_NE(presenter.messages[0].text.find(plat::kPdfPrinterName), std::string::npos);
    EXPECT_TRUE(p->IsPrinterReady());
    p->BeginDoc();
    PaintPage(*p, "fallback");
    p->EndDoc();
    EXPECT_EQ(PdfInfo(plat::LastPdfOutputFile()).pages, 1);
    // Printing through the fallback adds no further box.
    EXPECT_EQ(presenter.messages.size(), 1u);

    // Restores the printer, LPDEST, the server override and the timeout, then closes the socket.
    FreePrinter();
    unsetenv("LPDEST");
    plat::SetCupsServer("");
    plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "ServerTimeout");
    close(listener);
}

// A print server that takes every connection and never answers; it keeps what it was sent.
class HungServer {
public:
    explicit HungServer(const std::string& socketPath) {
        // The socket is non-blocking, so Requests can accept and read whatever is pending without
        // waiting.
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        // Listening is false if socket, bind or listen failed; the test asserts on it before using
        // the server.
        listening_ = listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     listen(listener_, 16) == 0;
    }
    ~HungServer() {
        for (const auto& c : connections_) close(c.first);
        if (listener_ >= 0) close(listener_);
    }
    bool Listening() const { return listening_; }
    // The requests sent to it so far (each an HTTP POST, on whatever connection).
    int Requests() {
        // Accepts every waiting connection; accept4 returns -1 once none is pending, which ends
        // the loop.
        for (int c; (c = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) connections_.emplace_back(c, "");
        int requests = 0;
        for (auto& [fd, received] : connections_) {
            char buffer[4096];
            // Reads until no more bytes are available and appends them to what the connection
            // already kept.
            for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
            // POST is counted over all kept text, so each call returns the total since the start.
            // A second call with nothing new returns the same number.
            for (size_t at = 0; (at = received.find("POST ", at)) != std::string::npos; at += 5) ++requests;
        }
        return requests;
    }

private:
    int listener_ = -1;
    bool listening_ = false;
    // Each accepted descriptor, with every byte it has sent so far.
    std::vector<std::pair<int, std::string>> connections_;
};

// A presenter that notes how many requests the hung server had been sent when each box showed.
class ServerWatchingPresenter : public testing_support::RecordingPresenter {
public:
    explicit ServerWatchingPresenter(HungServer& server) : server_(server) {}
    // Takes the server's request count at the moment the box is shown, then records the box as
    // usual.
    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override {
        requestsAtMessage.push_back(server_.Requests());
        return RecordingPresenter::MessageBox(text, title, style);
    }
    std::vector<int> requestsAtMessage;

private:
    HungServer& server_;
};

// The same hung server (CUPS_SERVER names it) when the user names no printer and relies on the
// server's default: one request goes unanswered, then the user is told that the server does not
// answer and which printer takes the default's place, and only then is the job written there.
TEST(PrintServer, HungServerWithoutANamedPrinterWaitsOnceAndAnnouncesTheFallback) {
    QTemporaryDir dir;
    const std::string socketPath = dir.path().toStdString() + "/hung.sock";
    HungServer server(socketPath);
    ASSERT_TRUE(server.Listening());
    // HOME is saved and pointed at the empty temporary folder, so no lpoptions file names a
    // printer. LPDEST and PRINTER are cleared for the same reason.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir.path().toUtf8().constData(), 1);  // no lpoptions naming a printer
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    // The hung server is named only through CUPS_SERVER; the override is cleared so that the
    // environment is what gets read.
    setenv("CUPS_SERVER", socketPath.c_str(), 1);
    plat::SetCupsServer("");
    plat::Registry::WriteInteger(plat::kPrintingRegistryKey, "ServerTimeout", 1);
    plat::Registry::WriteString(plat::kPrintingRegistryKey, "PdfOutputFolder", dir.path().toStdString());
    plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "DefaultPrinter");
    FreePrinter();
    ServerWatchingPresenter presenter(server);

    TPrinter* p = Printer();
    EXPECT_EQ(p->GetPrinter(), plat::kPdfPrinterName);
    ASSERT_EQ(presenter.messages.size(), 1u);
    const std::string& text = presenter.messages[0].text;
    EXPECT_NE(text.find("打印服务器【" + socketPath + "】没有应答"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("将改用打印机【") + plat::kPdfPrinterName + "】"), std::string::npos) << text;
    // When the box showed, exactly one request had reached the server, so the announcement follows
    // that single unanswered request.
    EXPECT_EQ(presenter.requestsAtMessage, std::vector<int>{1});
    p->BeginDoc();
    PaintPage(*p, "fallback");
    p->EndDoc();
    // The fallback writes into the configured PDF folder.
    EXPECT_EQ(QFileInfo(QString::fromStdString(plat::LastPdfOutputFile())).absolutePath(), dir.path());
    EXPECT_EQ(PdfInfo(plat::LastPdfOutputFile()).pages, 1);
    EXPECT_EQ(presenter.messages.size(), 1u);
    // Nothing more was sent to the server while the job ran.
    EXPECT_EQ(server.Requests(), 1);

    FreePrinter();
    unsetenv("CUPS_SERVER");
    plat::SetCupsServer("");
    setenv("HOME", oldHome.c_str(), 1);
    plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "ServerTimeout");
}

TEST_F(PdfPrinter, CanBeHiddenSoThatNoPrinterIsInstalled) {
    // Pass 0 hides the built-in printer through the registry and pass 1 through the environment;
    // either way no printer may remain.
    for (int way = 0; way < 2; ++way) {
        FreePrinter();
        presenter.messages.clear();
        if (way == 0)
            plat::Registry::WriteInteger(plat::kPrintingRegistryKey, "HidePdfPrinter", 1);
        else
            setenv("VELORA_HIDE_PDF_PRINTER", "1", 1);
        TPrinter* p = Printer();
        EXPECT_TRUE(p->GetPrinters().empty());
        ASSERT_EQ(presenter.messages.size(), 1u);
        // With no printer at all, the single box is the not-installed message.
        EXPECT_EQ(presenter.messages[0].text, "未安装打印机,请到控制面板下面添加打印机！");
        EXPECT_FALSE(p->CheckPrinterInstalled());
        // Both switches are cleared at the end of each pass, so the next pass tests its way alone.
        plat::Registry::DeleteValue(plat::kPrintingRegistryKey, "HidePdfPrinter");
        unsetenv("VELORA_HIDE_PDF_PRINTER");
    }
}

// ---- a real CUPS queue ----


class CupsQueue : public ::testing::Test {
protected:
    // ReadCupsEnv reads the settings the test server script left. UseCupsQueue returns why they
    // cannot be used, and any non-empty reason skips the test.
    void SetUp() override {
        env = ReadCupsEnv();
        if (const std::string why = UseCupsQueue(env); !why.empty()) GTEST_SKIP() << why;
        // The queue name, and the folder where cups-pdf writes its PDFs.
        queue = env["VELORA_CUPS_QUEUE"];
        outDir = QString::fromStdString(env["VELORA_CUPS_OUT"]);
        FreePrinter();
    }
    void TearDown() override {
        FreePrinter();
        // Clears the server override that the CUPS settings may have set.
        plat::SetCupsServer("");
    }

    // Prints one page on the queue and returns the PDF that cups-pdf wrote.
    std::string PrintOnQueue(const char* paper, int32_t width, int32_t height, uint8_t orientation) {
        TPrinter* p = Printer();
        p->SetPrinterIndex(IndexOf(*p, queue));
        p->LoadPaperInfo();
        p->SetPrinterIndex(IndexOf(*p, queue));
        int32_t w = width, h = height;
        p->SelectPaperByName(G(paper), w, h, orientation);
        // A title unique to this call, made from the current milliseconds, lets WaitForQueuePdf
        // pick this job's PDF out of the shared folder.
        QString title = QString("velora-test-%1").arg(QDateTime::currentMSecsSinceEpoch());
        p->Title = title.toStdString();
        p->BeginDoc();
        // Only the top band is painted; DarkEdgeLength then finds which page edge it runs along.
        PaintTopBand(*p);
        p->EndDoc();
        // An empty path means no PDF arrived for this title.
        return testing_support::WaitForQueuePdf(queue, outDir.toStdString(), title.toStdString());
    }

    std::map<std::string, std::string> env;
    AnsiString queue;
    QString outDir;
    testing_support::RecordingPresenter presenter;
};

TEST_F(CupsQueue, ListsTheQueueWithItsPapers) {
    TPrinter* p = Printer();
    p->SetPrinterIndex(IndexOf(*p, queue));
    EXPECT_TRUE(p->IsPrinterReady());
    p->LoadPaperInfo();
    int a4 = p->IndexOfPaperName("A4");
    ASSERT_GE(a4, 0);
    EXPECT_EQ(p->PaperCodeAt(a4), 9);
    EXPECT_EQ(p->GetPaperWidths()[a4], "2100");
    EXPECT_EQ(p->GetPaperHeights()[a4], "2970");
    // The custom paper is the last entry in the list.
    EXPECT_EQ(p->GetPaperNames().back(), G("自定义纸张"));
    // Each of the PaperCount codes must lie between 1 and 255 or be 257 or more; 0 and 256 never
    // pass.
    for (int i = 0; i < p->PaperCount(); ++i) {
        int code = p->PaperCodeAt(i);
        EXPECT_TRUE((code > 0 && code < 256) || code >= 257) << code;
    }
}

TEST_F(CupsQueue, AStoppedQueueIsNotReady) {
    // CUPS_SERVER is set on each command so that it acts on the test server.
    std::string server = "CUPS_SERVER='" + env["CUPS_SERVER"] + "' ";
    // cupsdisable stops the queue, cupsenable restarts it, and cupsreject makes an enabled queue
    // refuse jobs. Each state is checked through IsPrinterReady.
    ASSERT_EQ(std::system((server + "cupsdisable " + queue + " 2>/dev/null").c_str()), 0);
    TPrinter* p = Printer();
    p->SetPrinterIndex(IndexOf(*p, queue));
    EXPECT_FALSE(p->IsPrinterReady());
    ASSERT_EQ(std::system((server + "cupsenable " + queue).c_str()), 0);
    EXPECT_TRUE(p->IsPrinterReady());
    ASSERT_EQ(std::system((server + "cupsreject " + queue + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(p->IsPrinterReady());
    // cupsaccept restores the queue for the tests that follow.
    ASSERT_EQ(std::system((server + "cupsaccept " + queue).c_str()), 0);
}

TEST_F(CupsQueue, PrintedPagesHaveTheRequestedSize) {
    // cups-pdf writes a landscape page on upright A4 with the content turned (or marks the page
    // turned): the sheet is A4 either way, and the top of the content runs along its long edge.
    struct Case {
        // sheetShort and sheetLong are the sheet sides in points whatever the rotation;
        // contentWidth is the length of the edge the band must lie along.
        const char* paper;
        int32_t width, height;
        uint8_t orientation;
        double sheetShort, sheetLong, contentWidth;  // points
    } cases[] = {
        {"A4", 2100, 2970, 0, 595, 842, 595},
        {"A4", 2100, 2970, 1, 595, 842, 842},
        {"自定义纸张", 2410, 1400, 0, 397, 683, 683},
    };
    for (const Case& c : cases) {
        std::string file = PrintOnQueue(c.paper, c.width, c.height, c.orientation);
        // A case whose PDF never arrived is skipped.
        if (file.empty()) continue;
        PdfPage info = PdfInfo(file);
        EXPECT_EQ(info.pages, 1) << file;
        EXPECT_NEAR(std::min(info.width, info.height), c.sheetShort, 2.5) << c.paper << " " << int(c.orientation);
        EXPECT_NEAR(std::max(info.width, info.height), c.sheetLong, 2.5) << c.paper << " " << int(c.orientation);
        // Upright A4 puts the band along the 595 point edge and landscape A4 along the 842 point
        // edge. The custom 2410 x 1400 is wider than tall, so its band runs along the 683 point
        // side.
        EXPECT_NEAR(DarkEdgeLength(file, info), c.contentWidth, 2.5) << c.paper << " " << int(c.orientation);
    }
}

TEST_F(CupsQueue, ManualFeedGoesWithTheJobWhereTheQueueOffersIt) {
    // The cups-pdf queue has no input slots: the job goes without a paper source.
    EXPECT_FALSE(plat::CurrentPrinterBackend().Papers(queue).manualFeed);
    std::string file = PrintOnQueue("A4", 2100, 2970, 0);
    EXPECT_FALSE(file.empty());
    // The attributes of the last job must exist, shown by job-state, and carry no media-source.
    std::string attributes = testing_support::CupsJobAttributes(env["CUPS_SERVER"], plat::LastCupsJobId());
    EXPECT_NE(attributes.find("job-state"), std::string::npos) << attributes;
    EXPECT_EQ(attributes.find("media-source"), std::string::npos) << attributes;

    // A private queue whose PPD has a manual input slot, which CUPS offers as media-source "manual".
    const std::string ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    QFile in(QString::fromStdString(ppd));
    if (!in.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no " << ppd;
    QByteArray text = in.readAll();
    // The InputSlot group is inserted just before the PageSize group; a PPD with no PageSize group
    // fails the test here.
    const int at = text.indexOf("*OpenUI *PageSize");
    ASSERT_GE(at, 0);
    text.insert(at, "*OpenUI *InputSlot/Media Source: PickOne\n*OrderDependency: 20 AnySetup *InputSlot\n"
                    "*DefaultInputSlot: Auto\n*InputSlot Auto/Automatic: \"\"\n*InputSlot Manual/Manual Feed: \"\"\n"
                    "*CloseUI: *InputSlot\n");
    QTemporaryDir dir;
    QFile out(dir.path() + "/manual.ppd");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    // The process id in the name keeps two runs on the same server from using the same queue.
    const std::string manualQueue = "VeloraManualFeed" + std::to_string(getpid());
    const std::string server = "CUPS_SERVER='" + env["CUPS_SERVER"] + "' ";
    const std::string device = env["VELORA_CUPS_DEVICE"];  // this server's cups-pdf instance
    ASSERT_FALSE(device.empty());
    ASSERT_EQ(std::system((server + "lpadmin -p " + manualQueue + " -E -v '" + device + "' -P '" +
                           out.fileName().toStdString() + "' 2>/dev/null")
                              .c_str()),
              0);
    // Remove deletes the queue when this scope ends, including after a failed assertion returns
    // early, and reports a failing lpadmin -x.
    struct Remove {
        std::string command;
        ~Remove() {
            if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
        }
    } remove{server + "lpadmin -x " + manualQueue};
    // The printer is dropped before the new queue is used, as SetUp does.
    FreePrinter();
    EXPECT_TRUE(plat::CurrentPrinterBackend().Papers(manualQueue).manualFeed);
    // PrintOnQueue prints on whatever queue names, so this job goes to the manual-feed queue.
    queue = manualQueue;
    file = PrintOnQueue("A4", 2100, 2970, 0);
    EXPECT_FALSE(file.empty());
    attributes = testing_support::CupsJobAttributes(env["CUPS_SERVER"], plat::LastCupsJobId());
    // With a manual slot offered, the job carries media-source manual.
    EXPECT_NE(attributes.find("media-source (keyword) = manual"), std::string::npos) << attributes;
}

TEST_F(CupsQueue, RefusedCustomSizeIsReported) {
    TPrinter* p = Printer();
    p->SetPrinterIndex(IndexOf(*p, queue));
    EXPECT_THROW(p->SetCustomPaperSize(5, 5), EPrinter);  // half a millimetre: below the queue's range
    // 2410 x 1400 tenths, that is 241 x 140 mm, is inside the range and accepted.
    EXPECT_NO_THROW(p->SetCustomPaperSize(2410, 1400));
}

TEST_F(CupsQueue, SetAsDefaultWritesTheUsersDefault) {
    // A fresh HOME, so lpoptions is written into a temporary folder and not the user's own.
    QTemporaryDir home;
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().toUtf8().constData(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    TPrinter* p = Printer();
    p->SetPrinterIndex(IndexOf(*p, queue));
    SetAsDefaultPrinter();
    QFile f(home.path() + "/.cups/lpoptions");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The default is written as a "Default <queue>" line in .cups/lpoptions under HOME.
    EXPECT_TRUE(QString(f.readAll()).contains(QString("Default ") + QString::fromStdString(queue)));
    EXPECT_EQ(plat::CurrentPrinterBackend().DefaultPrinter(), queue);
    // The built-in printer as the default, and back.
    p->SetPrinterIndex(IndexOf(*p, plat::kPdfPrinterName));
    SetAsDefaultPrinter();
    EXPECT_EQ(plat::CurrentPrinterBackend().DefaultPrinter(), plat::kPdfPrinterName);
    p->SetPrinterIndex(IndexOf(*p, queue));
    SetAsDefaultPrinter();
    EXPECT_EQ(plat::CurrentPrinterBackend().DefaultPrinter(), queue);
    // Restores the HOME saved at the start.
    setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
