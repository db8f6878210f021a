/*
 * Support code for print tests against a private CUPS server: reading the server and queue from
 * the file named by VELORA_CUPS_ENV, selecting that server, querying it with ipptool, and reading
 * PDFs with pdfinfo. A test takes FilesIn of the output folder before printing and passes that
 * list to WaitForQueuePdf after printing. Names are compared together with modification times, so
 * a PDF rewritten under an old name still counts as new.
 */
#include "common/cups_queue.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <regex>

#include "platform/print/printing.h"

namespace testing_support {
namespace {
// A file's name and modification time: a file written again under the same name is new.
std::string Stamp(const QFileInfo& f) {
    // Milliseconds are included, so a rewrite within the same second usually still changes the
    // stamp.
    return f.fileName().toStdString() + "@" + std::to_string(f.lastModified().toMSecsSinceEpoch());
}
}  // namespace

std::map<std::string, std::string> ReadCupsEnv() {
    std::map<std::string, std::string> env;
    const char* path = std::getenv("VELORA_CUPS_ENV");
    // An unset or empty variable, or an unreadable file, gives an empty map, which UseCupsQueue
    // reports as no server.
    if (!path || !*path) return env;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return env;
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine();
        int eq = line.indexOf('=');
        // A line without '=' or starting with '=' is skipped, a later duplicate key wins, and only
        // the first '=' splits, so "A=b=c" maps A to "b=c".
        if (eq > 0) env[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
    }
    return env;
}

std::string UseCupsQueue(const std::map<std::string, std::string>& env) {
    const auto server = env.find("CUPS_SERVER"), queue = env.find("VELORA_CUPS_QUEUE");
    // An empty string means success; any other return is the reason a test should skip.
    if (server == env.end() || queue == env.end() || server->second.empty() || queue->second.empty()) {
        const char* path = std::getenv("VELORA_CUPS_ENV");
        if (!path || !*path)
            return "no private CUPS server: VELORA_CUPS_ENV names none (scripts/test.sh starts one)";
        return std::string("no private CUPS server: ") + path + " does not name one";
    }
    plat::SetCupsServer(server->second);
    const auto printers = plat::MakeSystemPrinterBackend()->Printers();
    if (std::find(printers.begin(), printers.end(), AnsiString(queue->second)) != printers.end()) return {};
    // The server setting is cleared again, so later code does not talk to a server that lacks the
    // queue.
    plat::SetCupsServer("");
    return "the CUPS server at " + server->second + " does not answer or lacks " + queue->second;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    // Only standard output is captured; callers add 2>&1 to include errors. The exit status is
    // discarded, and a failed popen gives an empty string.
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        pclose(f);
    }
    return out;
}

namespace {
// ipptool's verbose output of one request, given as the body of its test, to a resource of the
// server of CUPS_SERVER.
std::string RunIppTest(const std::string& server, const std::string& resource, const char* body) {
    // The temporary folder and its test file are removed on return, after pclose has waited for
    // ipptool to finish.
    QTemporaryDir dir;
    const QString test = dir.path() + "/request.test";
    QFile f(test);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) return {};
    f.write(body);
    f.close();
    std::string host = server;  // a socket path goes into the URI's host with its slashes encoded
    // i += 3 steps past the inserted "%2F", so "/tmp/c.sock" becomes "%2Ftmp%2Fc.sock".
    for (size_t i = 0; (i = host.find('/', i)) != std::string::npos; i += 3) host.replace(i, 1, "%2F");
    return RunCommand("ipptool -tv 'ipp://" + host + resource + "' '" + test.toStdString() + "' 2>&1");
}
}  // namespace

std::string CupsJobAttributes(const std::string& server, int jobId) {
    // ipptool fills $uri from the URI on its command line, here the job's resource, and $user with
    // its own user name.
    return RunIppTest(server, "/jobs/" + std::to_string(jobId),
                      "{\n NAME \"job\"\n OPERATION get-job-attributes\n GROUP operation\n"
                      " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
                      " ATTR uri job-uri $uri\n ATTR keyword requested-attributes all\n STATUS successful-ok\n}\n");
}

std::string CupsJobNames(const std::string& server, const AnsiString& queue) {
    return RunIppTest(server, "/printers/" + queue,
                      "{\n NAME \"jobs\"\n OPERATION get-jobs\n GROUP operation\n"
                      " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
                      " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n"
                      " ATTR keyword which-jobs all\n ATTR keyword requested-attributes job-name\n"
                      " STATUS successful-ok\n}\n");
}

PdfPage PdfInfo(const std::string& file) {
    std::string info = RunCommand("pdfinfo '" + file + "' 2>&1");
    PdfPage p;
    std::smatch m;
    // Fields whose line is missing keep PdfPage's defaults; for example, "Page size: 595.276 x
    // 841.89 pts" gives width 595.276 and height 841.89.
    if (std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) p.pages = std::stoi(m[1]);
    if (std::regex_search(info, m, std::regex("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")))
        p.width = std::stod(m[1]), p.height = std::stod(m[2]);
    if (std::regex_search(info, m, std::regex("Page rot:\\s+(\\d+)"))) p.rotation = std::stoi(m[1]);
    return p;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const QFileInfo& f : QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files))
        names.push_back(Stamp(f));
    return names;
}

std::string WaitForQueuePdf(const AnsiString& queue, const std::string& outDir, const std::string& title,
                            const std::vector<std::string>& before) {
    // This must be called right after the job is submitted, because it takes the id of the most
    // recent job.
    const int job = plat::LastCupsJobId();
    EXPECT_GT(job, 0);
    int state = -1;
    // The state is polled every 100 ms for at most 300 tries, about 30 s; polling stops early on
    // state 7 or 8, and only 9 passes the check below.
    for (int i = 0; i < 300 && state != 9; ++i) {
        state = plat::CupsJobState(queue, job);
        if (state == 7 || state == 8) break;
        QThread::msleep(100);
    }
    EXPECT_EQ(state, 9) << "job " << job << " did not complete";
    const QString dir = QString::fromStdString(outDir);
    const QString prefix = QString::fromStdString(title);
    // Conversion may finish after the job does, so the folder is polled for up to 50 × 100 ms,
    // about 5 s.
    for (int i = 0; i < 50; ++i) {
        for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files))
            if (f.fileName().startsWith(prefix) &&
                std::find(before.begin(), before.end(), Stamp(f)) == before.end())
                return f.absoluteFilePath().toStdString();
        QThread::msleep(100);
    }
    ADD_FAILURE() << "no PDF for " << title << " in " << outDir;
    // A missing file adds a non-fatal failure and returns an empty path.
    return {};
}

}  // namespace testing_support
