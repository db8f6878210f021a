// velora-host as a calling program sees it: the sample bill written by velora-make-sample into a
// folder of its own, printed on the built-in PDF printer, and the exit status of each call.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

#include "common/cups_queue.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_EQ(Run(VELORA_MAKE_SAMPLE, {Path(), "30", "--pdf-printer"}).status, 0);
    }
    std::string Path() const { return folder.path().toStdString(); }
    std::string Data(const char* file) const { return Path() + "/data/" + file; }
    QStringList Pdfs() const { return QDir(folder.path() + "/pdf").entryList({"*.pdf"}, QDir::Files); }

    // Runs a program with this folder as module folder and its own settings file.
    Outcome Run(const char* program, const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELORA_MODULE_DIR", folder.path());
        env.insert("VELORA_REGISTRY", folder.path() + "/settings.ini");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(program, args);
        Outcome o;
        if (!p.waitForFinished(300000)) return o;
        o.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = p.readAllStandardOutput().toStdString();
        o.err = p.readAllStandardError().toStdString();
        return o;
    }
    Outcome Host(const QStringList& args) const { return Run(VELORA_HOST, args); }
    Outcome Host(const char* command) const { return Host(QStringList{command}); }

    QTemporaryDir folder;
};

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

}  // namespace
