// velora-host as a calling program sees it: the sample bill written by velora-make-sample into a
// folder of its own, printed on the built-in PDF printer, and the exit status of each call.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/cups_queue.h"
#include "common/damaged_index.h"
#include "common/fuse_folder.h"
#include "common/unused_display.h"
#include "engine/styles/StyleDatabase.h"
#include "engine/support/Utils.h"
#include "platform/data/dataset.h"
#include "sample/SampleBill.h"
#include "common/file_bytes.h"

namespace {

int Occurrences(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Where a program runs: on the offscreen platform; with no display named at all; with DISPLAY
// naming one that no X server answers to (a closed ssh -X session); with WAYLAND_DISPLAY naming a
// socket that is gone (a terminal multiplexer kept from a closed desktop session); with
// QT_QPA_PLATFORM naming a platform that cannot start there (Wayland, its socket gone). On a
// live X server only (VELORA_EXPECT_X11, scripts/run-on-xvfb.sh): with DISPLAY naming a screen
// the server lacks (":N.9"), or with the gone Wayland socket named beside the live DISPLAY.
enum class Screen {
    Offscreen,
    NoDisplay,
    UnusedDisplay,
    GoneWayland,
    PlatformThatCannotStart,
    MissingScreen,
    GoneWaylandBesideX
};

// The live X server's display with a screen it lacks: run-on-xvfb.sh's server has one.
std::string MissingScreenDisplay() {
    const char* live = std::getenv("DISPLAY");
    const std::string display = live ? live : "";
    return display.substr(0, display.find('.', display.rfind(':'))) + ".9";
}

// The line the host says first where the display named cannot be reached; empty where there is
// none to say.
std::string UnreachedLine(Screen screen) {
    std::string unreached;
    if (screen == Screen::UnusedDisplay)
        unreached = "the display " + testing_support::UnusedDisplay() + " cannot be opened";
    else if (screen == Screen::GoneWayland)
        unreached = "the Wayland display wayland-gone cannot be opened";
    else if (screen == Screen::MissingScreen)
        unreached = "the display " + MissingScreenDisplay() + " has no screen 9";
    return unreached.empty() ? "" : "velora-host: " + unreached + "; the host works without a display\n";
}

const char* ScreenName(Screen screen) {
    switch (screen) {
        case Screen::Offscreen: return "offscreen";
        case Screen::NoDisplay: return "none named";
        case Screen::UnusedDisplay: return "unused";
        case Screen::GoneWayland: return "Wayland socket gone";
        case Screen::PlatformThatCannotStart: return "a platform that cannot start";
        case Screen::MissingScreen: return "a screen the server lacks";
        case Screen::GoneWaylandBesideX: return "Wayland socket gone, X live";
    }
    return "?";
}

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid() && runtime.isValid());
        ASSERT_EQ(Run(VELORA_MAKE_SAMPLE, {QString::fromStdString(Path()), "30", "--pdf-printer"}).status, 0);
    }
    std::string Path() const { return folder.path().toStdString(); }
    std::string Data(const char* file) const { return Path() + "/data/" + file; }
    QStringList Pdfs() const { return QDir(folder.path() + "/pdf").entryList({"*.pdf"}, QDir::Files); }

    // Runs a program with this folder (or `module`) as module folder and its own settings file,
    // on the offscreen platform; or, with another `screen`, where no platform is named, so that
    // the program chooses its platform itself. A program still running after `guardMs` is
    // killed and its outcome is status -1.
    Outcome Run(const char* program, const QStringList& args, const QString& module = {},
                Screen screen = Screen::Offscreen, int guardMs = 300000) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELORA_MODULE_DIR", module.isEmpty() ? folder.path() : module);
        env.insert("VELORA_REGISTRY", folder.path() + "/settings.ini");
        if (screen == Screen::Offscreen) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            const QString live = env.value("DISPLAY");
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
            // A runtime folder of its own, in which no Wayland socket lies.
            env.insert("XDG_RUNTIME_DIR", runtime.path());
            if (screen == Screen::UnusedDisplay) env.insert("DISPLAY", QString::fromStdString(testing_support::UnusedDisplay()));
            if (screen == Screen::GoneWayland || screen == Screen::PlatformThatCannotStart ||
                screen == Screen::GoneWaylandBesideX)
                env.insert("WAYLAND_DISPLAY", "wayland-gone");
            if (screen == Screen::PlatformThatCannotStart) env.insert("QT_QPA_PLATFORM", "wayland");
            if (screen == Screen::MissingScreen) env.insert("DISPLAY", QString::fromStdString(MissingScreenDisplay()));
            if (screen == Screen::GoneWaylandBesideX) env.insert("DISPLAY", live);
        }
        p.setProcessEnvironment(env);
        p.start(program, args);
        Outcome o;
        if (!p.waitForFinished(guardMs)) return o;
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = p.readAllStandardOutput().toStdString();
        o.err = p.readAllStandardError().toStdString();
        return o;
    }
    Outcome Host(const QStringList& args) const { return Run(VELORA_HOST, args); }
    Outcome Host(const char* command) const { return Host(QStringList{command}); }

    QTemporaryDir folder;
    QTemporaryDir runtime;  // XDG_RUNTIME_DIR where a display is looked for (private: 0700)
};

// Cases that need a live X server: ctest runs them only on a private one (HostOnX11).
class HostProgramOnX11 : public HostProgram {};

TEST_F(HostProgram, HelpDocumentsTheExitCodes) {
    const Outcome o = Host("--help");
    EXPECT_EQ(o.status, 0);
    for (const char* line : {"exit status", "  0  ", "  1  ", "  2  ", "  3  "})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    EXPECT_EQ(Host("--no-such-option").status, 2);
    EXPECT_EQ(Host(QStringList{"--library", QString::fromStdString(Path() + "/none.so"), "print"}).status, 3);
}

TEST_F(HostProgram, ExitStatusTellsWhetherThePrintHappened) {
    // A good bill prints (the page-range dialog is accepted as it stands).
    Outcome o = Host("print");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Pdfs().size(), 1);

    // A master packet cut short: the control is created, the print is refused with the loader's
    // message, and the caller learns it from the status.
    QFile master(QString::fromStdString(Data("table_b.xml")));
    ASSERT_TRUE(master.open(QIODevice::ReadWrite));
    const QByteArray whole = master.readAll();
    master.resize(whole.size() / 2);
    master.close();
    o = Host("print");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Invalid data packet"), std::string::npos) << o.err;
    EXPECT_EQ(Pdfs().size(), 1);

    // A method that answers its failure value fails the call as well.
    o = Host(QStringList{"--script", "call PrintReport \"<bad\" \"\" \"x.kfl\""});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
}

// --help and a wrong command line, of the host and of the bill writers, are answered before any
// display is looked for and any application object exists: where the Wayland socket named is
// gone, and where the platform named cannot start (Qt would end the program), they still say
// what they say elsewhere and exit 0 and 2, making nothing.
TEST_F(HostProgram, HelpAndAWrongLineNeedNoDisplay) {
    const QString sample = folder.path() + "/sample";
    const struct {
        const char* program;
        QStringList args;
        int status;
        const char* said;  // on the output for 0, on the error output for 2
    } lines[] = {
        {VELORA_HOST, {"--help"}, 0, "usage: velora-host"},
        {VELORA_HOST, {"-h"}, 0, "usage: velora-host"},
        {VELORA_HOST, {"bogus"}, 2, "velora-host: unknown command: bogus"},
        {VELORA_HOST, {"--script", "print; key F13"}, 2, "velora-host: unknown key F13"},
        {VELORA_HOST, {"--no-such-option"}, 2, "usage: velora-host"},
        {VELORA_MAKE_SAMPLE, {sample, "--help"}, 0, "usage: velora-make-sample"},
        {VELORA_MAKE_SAMPLE, {sample, "abc"}, 2, "the number of detail rows must be a whole number"},
        {VELORA_MAKE_YARDSTICK, {sample, "--help"}, 0, "usage: velora-make-yardstick"},
        {VELORA_MAKE_YARDSTICK, {sample, "abc"}, 2, "the number of detail rows must be a whole number"},
    };
    for (const Screen screen : {Screen::GoneWayland, Screen::PlatformThatCannotStart}) {
        for (const auto& c : lines) {
            SCOPED_TRACE(QFileInfo(c.program).fileName().toStdString() + " " + c.args.join(' ').toStdString() + ", " +
                         ScreenName(screen));
            const Outcome o = Run(c.program, c.args, {}, screen, 120000);
            EXPECT_EQ(o.status, c.status) << o.err;
            EXPECT_NE((c.status == 0 ? o.out : o.err).find(c.said), std::string::npos) << o.out << o.err;
            if (c.status == 0) {
                EXPECT_EQ(o.err, "");
            }
            EXPECT_EQ(o.err.find("ayland"), std::string::npos) << o.err;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(sample));
    EXPECT_TRUE(Pdfs().isEmpty());
}

// A command line the host does not understand runs nothing and exits 2, as --help says: a word
// that is no command, a command followed by another word, a script statement of no known form.
TEST_F(HostProgram, AWrongCommandLineExitsWithTwoAndRunsNothing) {
    const QStringList lines[] = {
        {"bogus"},
        {"print", "extra"},
        {"--script", "print; bogus"},
        {"--script", "print; key F13"},
        {"--script", "print; click"},
        {"--library"},
    };
    for (const QStringList& args : lines) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Outcome o = Host(args);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("usage: velora-host"), std::string::npos) << o.err;
        EXPECT_TRUE(Pdfs().isEmpty());
    }
}

// An amount too large for the bill's totals: the run says so, nothing is printed and the host
// exits 1, whether only the total and its capitals or every page sum fail.
TEST_F(HostProgram, AnAmountTooLargeForTheTotalsPrintsNothing) {
    for (const char* amount : {"1e17", "1.7e308"}) {
        SCOPED_TRACE(amount);
        TClientDataSet detail;
        detail.LoadFromFile(plat::ToGbk(Data("table_m.xml")));
        detail.SetRecNo(7);
        detail.Edit();
        detail.FieldByName("amount")->SetAsFloat(std::stod(amount));
        detail.Post();
        detail.SaveToFile(plat::ToGbk(Data("table_m.xml")), dfXML);
        const Outcome o = Host("print");
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find("添加报表尾部数据时产生错误:Integer overflow"), std::string::npos) << o.err;
        EXPECT_TRUE(Pdfs().isEmpty());
    }
}

// A command that failed or did nothing fails the call, as --help promises: the export without
// the sheet library, help without its file, a key that no hot key answers.
TEST_F(HostProgram, CommandsThatFailedOrDidNothingExitWithOne) {
    const struct {
        QStringList args;
        const char* said;
    } cases[] = {
        {{"export"}, "Sheetout"},
        {{"help"}, "PRINTHLP.CHM"},
        {{"--script", "call UnRegisterHotKeys; key F7"}, "no hot key registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome o = Host(c.args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    }
    EXPECT_TRUE(Pdfs().isEmpty());
    // A key that is answered prints, and the call succeeds.
    const Outcome o = Host(QStringList{"--script", "key F7"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Pdfs().size(), 1);
}

// Without a display the control's window cannot wait for a user: with no command, or with
// --stay after the commands, the host says so and ends with status 1, as the window asked for
// was not shown; the commands still run. A display that is named but cannot be reached (an X
// display no server answers to, a Wayland socket that is gone) counts as none, and the host says
// that first, once.
TEST_F(HostProgram, WithoutADisplayTheHostEndsInsteadOfWaiting) {
    const std::string said = "velora-host: there is no display to show the control's window on; the host ends";
    const struct {
        QStringList args;
        qsizetype pdfs;  // the command's PDFs
    } cases[] = {
        {{}, 0},
        {{"--stay", "print"}, 1},
        {{"--stay", "export"}, 0},
    };
    for (const Screen screen : {Screen::NoDisplay, Screen::UnusedDisplay, Screen::GoneWayland}) {
        const std::string unreached = UnreachedLine(screen);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.join(' ').toStdString() + ", " + ScreenName(screen));
            const QStringList before = Pdfs();
            // The guard only keeps a host that waits from hanging the test; it is no time limit.
            const Outcome o = Run(VELORA_HOST, c.args, {}, screen, 120000);
            ASSERT_NE(o.status, -1) << "the host did not end by itself (it waited, or Qt ended it)" << o.err;
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_EQ(Occurrences(o.err, said), 1) << o.err;
            EXPECT_EQ(Occurrences(o.err, "cannot be opened"), unreached.empty() ? 0 : 1) << o.err;
            EXPECT_EQ(o.err.rfind(unreached, 0), 0u) << o.err;
            // A failed command comes before the note, which closes the run.
            if (c.args.contains("export")) {
                EXPECT_NE(o.err.find("Sheetout"), std::string::npos) << o.err;
                EXPECT_LT(o.err.find("Sheetout"), o.err.find(said)) << o.err;
            }
            EXPECT_EQ(Pdfs().size() - before.size(), c.pdfs);
        }
    }
    // A command without --stay ends as always, without the note on the window.
    for (const Screen screen : {Screen::NoDisplay, Screen::UnusedDisplay, Screen::GoneWayland}) {
        const Outcome o = Run(VELORA_HOST, {"about"}, {}, screen, 120000);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err.find("no display to show"), std::string::npos) << o.err;
    }
}

// A job started with an old DISPLAY (its ssh -X session closed), or with a WAYLAND_DISPLAY whose
// socket is gone (a terminal multiplexer kept from a closed desktop session), or, on a live X
// server, with a screen the server lacks: the host says once which display cannot be reached and
// prints on the offscreen platform; the bill is the one printed where no display is named, page
// for page.
TEST_F(HostProgram, ADisplayThatCannotBeOpenedPrintsAsWithoutOne) {
    std::vector<Screen> screens = {Screen::NoDisplay, Screen::UnusedDisplay, Screen::GoneWayland};
    if (std::getenv("VELORA_EXPECT_X11")) screens.push_back(Screen::MissingScreen);
    std::vector<std::string> texts;
    std::vector<int> pages;
    for (const Screen screen : screens) {
        SCOPED_TRACE(ScreenName(screen));
        const Outcome o = Run(VELORA_HOST, {"print"}, {}, screen);
        EXPECT_EQ(o.status, 0) << o.err;
        const std::string unreached = UnreachedLine(screen);
        EXPECT_EQ(Occurrences(o.err, "the host works without a display"), unreached.empty() ? 0 : 1) << o.err;
        EXPECT_EQ(o.err.rfind(unreached, 0), 0u) << o.err;
        EXPECT_EQ(o.err.find("could not connect to display"), std::string::npos) << o.err;
        const QStringList pdfs = Pdfs();
        ASSERT_EQ(pdfs.size(), 1);
        const std::string file = (folder.path() + "/pdf/" + pdfs[0]).toStdString();
        pages.push_back(testing_support::PdfInfo(file).pages);
        texts.push_back(testing_support::RunCommand("pdftotext '" + file + "' - 2>/dev/null"));
        ASSERT_TRUE(QFile::remove(QString::fromStdString(file)));
    }
    ASSERT_GT(pages[0], 1);
    for (size_t i = 1; i < screens.size(); ++i) {
        SCOPED_TRACE(ScreenName(screens[i]));
        EXPECT_EQ(pages[i], pages[0]);
        EXPECT_EQ(texts[i], texts[0]);
        const std::string last = "第" + std::to_string(pages[i]) + "/" + std::to_string(pages[i]) + "页";
        EXPECT_EQ(Occurrences(texts[i], last), 1) << texts[i];
    }
}

// The bill writers, where no display is named, where the X display named cannot be opened and
// where the Wayland socket named is gone, write their bills on the offscreen platform.
TEST_F(HostProgram, TheBillWritersWriteWithoutADisplay) {
    const struct {
        const char* program;
        const char* said;
        bool config;  // whether it writes CONFIG.CFG
    } writers[] = {{VELORA_MAKE_SAMPLE, "sample bill written to", true},
                   {VELORA_MAKE_YARDSTICK, "yardstick bill written to", false}};
    for (const auto& writer : writers) {
        for (const Screen screen : {Screen::NoDisplay, Screen::UnusedDisplay, Screen::GoneWayland}) {
            SCOPED_TRACE(QFileInfo(writer.program).fileName().toStdString() + ", " + ScreenName(screen));
            const QString sample = folder.path() + "/sample";
            QDir(sample).removeRecursively();
            const Outcome o = Run(writer.program, {sample, "5", "--pdf-printer"}, {}, screen, 120000);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_NE(o.out.find(writer.said), std::string::npos) << o.out;
            TClientDataSet detail;
            detail.LoadFromFile(plat::ToGbk((sample + "/data/table_m.xml").toStdString()));
            EXPECT_EQ(detail.RecordCount(), 5);
            EXPECT_TRUE(QFileInfo::exists(sample + "/data/RPDB.mdb"));
            EXPECT_TRUE(QFileInfo::exists(sample + "/pdf"));
            EXPECT_EQ(QFileInfo::exists(sample + "/CONFIG.CFG"), writer.config);
        }
    }
}

// On a live X server (ctest's HostOnX11), with the gone Wayland socket still named beside it: X
// is the display, reached without Qt trying Wayland first (it would say so on the error output),
// and the host prints there, saying nothing of a display it cannot reach.
TEST_F(HostProgramOnX11, AWaylandSocketThatIsGoneGivesWayToX) {
    if (!std::getenv("VELORA_EXPECT_X11")) GTEST_SKIP() << "needs a live X server (scripts/run-on-xvfb.sh)";
    const Outcome o = Run(VELORA_HOST, {"--batch", "print"}, {}, Screen::GoneWaylandBesideX);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("ayland"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("without a display"), std::string::npos) << o.err;
    EXPECT_EQ(Pdfs().size(), 1);
}

// An error that no handler of the control ended reaches the host's event dispatch: the host
// shows it and the command fails, though the control reported nothing.
TEST_F(HostProgram, AnErrorThatReachesTheEventDispatchFailsTheCommand) {
    const Outcome o = Host(QStringList{"--library", UNGUARDED_CONTROL, "print"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("[velora-host] an unguarded handler failed"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("print"), std::string::npos) << o.err;
}

// A data folder so deep that the style database's path passes what SQLite opens: the host says
// so once and fails, and velora-make-sample says so instead of aborting.
TEST_F(HostProgram, ADataFolderTooDeepForTheStyleDatabaseIsNamedOnce) {
    const QString deep = folder.path() + "/" + QString(200, 'd') + "/" + QString(200, 'e') + "/" + QString(100, 'f');
    ASSERT_TRUE(QDir().mkpath(deep + "/data"));
    for (const char* file : {"data/table_b.xml", "data/table_m.xml", "data/RPDB.mdb", "CONFIG.CFG"})
        ASSERT_TRUE(QFile::copy(folder.path() + "/" + file, deep + "/" + file)) << file;
    auto count = [](const std::string& text, const std::string& word) {
        int n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };
    const Outcome printed = Run(VELORA_HOST, {"print"}, deep);
    EXPECT_EQ(printed.status, 1) << printed.err;
    EXPECT_EQ(count(printed.err, "路径太长"), 1) << printed.err;
    EXPECT_EQ(count(printed.err, "unable to open"), 0) << printed.err;
    EXPECT_TRUE(Pdfs().isEmpty());

    const Outcome made = Run(VELORA_MAKE_SAMPLE, {deep + "/sample"}, deep);
    EXPECT_EQ(made.status, 1) << made.err;
    EXPECT_NE(made.err.find("路径太长"), std::string::npos) << made.err;
    EXPECT_EQ(made.err.find("QWidget"), std::string::npos) << made.err;
}

// The bill writers take only their own words. --help prints the usage, which names the row count
// and --pdf-printer, and makes nothing; an unknown option, a row count that is no whole number or
// below the writer's least, a missing row count where one must be given, a word too many or no
// folder is named on the error output, exits 2 and makes nothing (no folder, no settings). The row
// count and --pdf-printer, in any order, give the bill asked for.
TEST(BillWriters, TakeOnlyTheirOwnArguments) {
    struct Wrong {
        QStringList args;
        std::string said;
    };
    struct Right {
        QStringList args;
        const char* folder;
        int rows;
        bool pdfPrinter;
    };
    const std::vector<Wrong> wrongForBoth = {
        {{"DIR", "--pdf-printers"}, "unknown option: --pdf-printers"},
        {{"--pdf-printers", "DIR"}, "unknown option: --pdf-printers"},
        {{"DIR", "12x"}, ": 12x"},
        {{"DIR", "-5"}, "unknown option: -5"},
        {{"DIR", "+5"}, ": +5"},
        {{"DIR", ""}, "must be a whole number"},
        {{"DIR", "2147483648"}, ": 2147483648"},
        {{"DIR", "99999999999999999999999"}, ": 99999999999999999999999"},
        {{"DIR", "10", "20"}, "one word too many: 20"},
        {{"--pdf-printer"}, "no folder given"},
        {{}, "no folder given"},
        {{"", "10"}, "the folder is an empty word"},
    };
    const struct {
        const char* program;
        std::string name;
        std::vector<std::string> helpWords;
        std::vector<Wrong> wrong;
        std::vector<Right> right;
    } writers[] = {
        {VELORA_MAKE_SAMPLE,
         "velora-make-sample",
         {"usage: velora-make-sample <folder> [detail rows] [--pdf-printer]", "default 45",
          "--pdf-printer  make the built-in PDF printer"},
         {{{"DIR", "abc"}, "the number of detail rows must be a whole number from 0 to 2147483647: abc"}},
         {{{"a"}, "a", 45, false}, {{"b", "7", "--pdf-printer"}, "b", 7, true}, {{"--pdf-printer", "c", "0"}, "c", 0, true}}},
        {VELORA_MAKE_YARDSTICK,
         "velora-make-yardstick",
         {"usage: velora-make-yardstick <folder> <detail rows> [--pdf-printer]", "a whole number from 1\n",
          "--pdf-printer  make the built-in PDF printer"},
         {{{"DIR", "abc"}, "the number of detail rows must be a whole number from 1 to 2147483647: abc"},
          {{"DIR", "0"}, "the number of detail rows must be a whole number from 1 to 2147483647: 0"},
          {{"DIR"}, "no number of detail rows given"},
          {{"DIR", "--pdf-printer"}, "no number of detail rows given"}},
         {{{"b", "7", "--pdf-printer"}, "b", 7, true}, {{"--pdf-printer", "c", "1"}, "c", 1, true}, {{"d", "3"}, "d", 3, false}}},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        QTemporaryDir work, settings;
        ASSERT_TRUE(work.isValid() && settings.isValid());
        const QString registry = settings.path() + "/settings.ini";
        auto make = [&](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VELORA_REGISTRY", registry);
            env.insert("QT_QPA_PLATFORM", "offscreen");
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(work.path());
            p.start(writer.program, args);
            Outcome o;
            if (!p.waitForFinished(300000)) return o;
            o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            o.out = p.readAllStandardOutput().toStdString();
            o.err = p.readAllStandardError().toStdString();
            return o;
        };
        auto made = [&] {
            return QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString() +
                   (QFile::exists(registry) ? " settings.ini" : "");
        };
        for (const QStringList& help : {QStringList{"DIR", "--help"}, QStringList{"DIR", "-h"}, QStringList{"--help", "x"}}) {
            SCOPED_TRACE(help.join(' ').toStdString());
            const Outcome o = make(help);
            EXPECT_EQ(o.status, 0) << o.err;
            for (const std::string& word : writer.helpWords)
                EXPECT_NE(o.out.find(word), std::string::npos) << word << "\n" << o.out;
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(made(), "");
        }
        std::vector<Wrong> wrong = wrongForBoth;
        wrong.insert(wrong.end(), writer.wrong.begin(), writer.wrong.end());
        for (const auto& c : wrong) {
            SCOPED_TRACE(c.args.join(' ').toStdString());
            const Outcome o = make(c.args);
            EXPECT_EQ(o.status, 2) << o.err;
            EXPECT_EQ(o.err.rfind(writer.name + ": ", 0), 0u) << o.err;
            EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("usage: " + writer.name), std::string::npos) << o.err;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(made(), "");
        }
        for (const auto& c : writer.right) {
            SCOPED_TRACE(c.args.join(' ').toStdString());
            QFile::remove(registry);
            const Outcome o = make(c.args);
            EXPECT_EQ(o.status, 0) << o.err;
            const std::string data = (work.path() + "/" + c.folder + "/data").toStdString();
            TClientDataSet detail;
            detail.LoadFromFile(plat::ToGbk(data + "/table_m.xml"));
            EXPECT_EQ(detail.RecordCount(), c.rows);
            EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data + "/RPDB.mdb")));
            EXPECT_EQ(QDir(work.path() + "/" + c.folder + "/pdf").exists(), c.pdfPrinter);
            QFile file(registry);
            const std::string written = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "";
            EXPECT_EQ(written.find("Velora PDF") != std::string::npos, c.pdfPrinter) << written;
        }
    }
}

// Writes the sample bill's data with a document number of its own and `rows` detail rows.
void WriteBillData(const std::string& dataFolder, const std::string& number, int rows) {
    TClientDataSet master, detail;
    master.SetData(sample::MasterPacket());
    master.Edit();
    master.FieldByName(G("单据编号"))->SetAsString(number);
    master.Post();
    detail.SetData(sample::DetailPacket(rows));
    master.SaveToFile(plat::ToGbk(dataFolder + "/table_b.xml"), dfXML);
    detail.SaveToFile(plat::ToGbk(dataFolder + "/table_m.xml"), dfXML);
}

// True when a run folder under temp holds a page file.
bool HasPageFiles(const std::string& temp) {
    const QDir folder(QString::fromStdString(temp));
    for (const QString& run : folder.entryList({"run-*"}, QDir::Dirs))
        if (!QDir(folder.filePath(run)).entryList({"*.tmp"}, QDir::Files).isEmpty()) return true;
    return false;
}

// The style the report used last holds the bill cut in half: the print stops at the box that
// names the style and says why (exit 1), the designer opens after that box, and the style
// database stays byte for byte as it was.
TEST_F(HostProgram, AnUnreadableStyleStopsThePrintAndTheDesignerStillOpens) {
    {
        TMemoryStream bill;
        sample::WriteBillTemplate(bill);
        const std::vector<uint8_t>& whole = bill.Bytes();
        TMemoryStream half(std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
        TStyleDatabase styles(plat::ToGbk(Data("RPDB.mdb")));
        ASSERT_TRUE(styles.WriteRPTMode(1, MakeStyleFileName(sample::BasicStyleFile(), "KFL", 1), G("2:坏样式"), half));
    }
    const std::string before = testing_support::FileBytes(Data("RPDB.mdb"));
    // The box's two lines each on a line of the error output, none written over the other.
    const std::string box = "读取模板文件出错！销售单02.KFL\n模板数据已损坏：Invalid cell count\n";
    const struct {
        const char* command;
        int status;
    } cases[] = {{"print", 1}, {"preview", 1}, {"design", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome o = Host(c.command);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(box), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\r'), std::string::npos) << o.err;
        EXPECT_EQ(Occurrences(o.err, "Invalid cell count"), 1) << o.err;
    }
    EXPECT_TRUE(Pdfs().isEmpty());
    EXPECT_TRUE(testing_support::FileBytes(Data("RPDB.mdb")) == before) << "the database file changed";
}

// One wrong byte in the name index hides the report's row from the lookup: the print names the
// damaged database and exits 1, and neither it nor the designer writes a byte to the file.
TEST_F(HostProgram, ADamagedNameIndexFailsThePrintAndLeavesTheFileAlone) {
    ASSERT_TRUE(testing_support::HideKeyInIndex(Data("RPDB.mdb"), "printkfl_FNames", "销售单.KFL"));
    const std::string before = testing_support::FileBytes(Data("RPDB.mdb"));
    const struct {
        const char* command;
        int status;
    } cases[] = {{"print", 1}, {"design", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome o = Host(c.command);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find("样式数据库已损坏：" + Data("RPDB.mdb")), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("missing from index printkfl_FNames"), std::string::npos) << o.err;
    }
    EXPECT_TRUE(Pdfs().isEmpty());
    EXPECT_TRUE(testing_support::FileBytes(Data("RPDB.mdb")) == before) << "the database file changed";
}

// Two programs print from one data folder at once, each with the data it loaded: each PDF is
// whole and holds its own bill only, and no page file is left behind. Also with the folder on a
// FUSE mount (bindfs), where a lock holds only for the name it was taken by: the second
// program's cleaner must still see that the first one's run is alive.
TEST_F(HostProgram, TwoProgramsPrintFromOneDataFolderAtOnce) {
    testing_support::FuseFolder fuse;
    const struct {
        const char* what;
        std::string module;
        std::string skip;
    } places[] = {{"a local disk", Path(), ""}, {"a FUSE mount (bindfs)", fuse.Path(), fuse.Why()}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.what);
        if (!place.skip.empty()) GTEST_SKIP() << "on a FUSE mount: " << place.skip;  // the last place
        const QString module = QString::fromStdString(place.module);
        if (place.module != Path()) {  // the local folder holds the sample already
            ASSERT_EQ(Run(VELORA_MAKE_SAMPLE, {module, "30", "--pdf-printer"}, module).status, 0);
        }
        struct Printing {
            std::string number;
            int rows, pages;
            QProcess process;
        };
        Printing runs[2];
        runs[0].number = "DOC-AAA";
        // Large enough that the second starts while the first still builds or prints.
        runs[0].rows = 8000;
        runs[0].pages = 400;
        runs[1].number = "DOC-BBB";
        runs[1].rows = 1500;
        runs[1].pages = 75;
        for (int i = 0; i < 2; ++i) {
            Printing& r = runs[i];
            WriteBillData(place.module + "/data", r.number, r.rows);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("VELORA_MODULE_DIR", module);
            env.insert("VELORA_REGISTRY", folder.path() + "/settings.ini");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            r.process.setProcessEnvironment(env);
            // The first statement's answer shows that the control has loaded its data.
            r.process.start(VELORA_HOST, {"--script", "call SetQuickPrint 0; print"});
            std::string out;
            while (out.find("SetQuickPrint") == std::string::npos && r.process.waitForReadyRead(60000))
                out += r.process.readAllStandardOutput().toStdString();
            ASSERT_NE(out.find("SetQuickPrint"), std::string::npos) << r.process.readAllStandardError().toStdString();
            // The second starts once the first has written pages into its run folder.
            for (int wait = 0; i == 0 && wait < 6000 && !HasPageFiles(place.module + "/data/temp"); ++wait)
                r.process.waitForFinished(10);
        }
        for (Printing& r : runs) {
            ASSERT_TRUE(r.process.waitForFinished(300000));
            EXPECT_EQ(r.process.exitCode(), 0) << r.process.readAllStandardError().toStdString();
        }
        const QDir pdfFolder(module + "/pdf");
        const QStringList pdfs = pdfFolder.entryList({"*.pdf"}, QDir::Files);
        ASSERT_EQ(pdfs.size(), 2) << pdfs.join(' ').toStdString();
        int matched = 0;
        for (const QString& name : pdfs) {
            const std::string file = pdfFolder.filePath(name).toStdString();
            const std::string text = testing_support::RunCommand("pdftotext '" + file + "' - 2>/dev/null");
            for (const Printing& r : runs) {
                if (Occurrences(text, r.number) == 0) continue;
                ++matched;
                SCOPED_TRACE(r.number);
                EXPECT_EQ(testing_support::PdfInfo(file).pages, r.pages);
                for (int page = 1; page <= r.pages; ++page)  // every page, none twice
                    EXPECT_EQ(Occurrences(text, "第" + std::to_string(page) + "/" + std::to_string(r.pages) + "页"), 1)
                        << page;
                for (const Printing& other : runs)
                    if (&other != &r) {
                        EXPECT_EQ(Occurrences(text, other.number), 0);
                    }
            }
        }
        EXPECT_EQ(matched, 2);
        // Nothing of either run stays in the temp folder.
        const QDir temp(module + "/data/temp");
        EXPECT_TRUE(temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << temp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    }
}

}  // namespace
