// A folder mounted by sshfs from a private ssh server on the loopback, as a machine mounts a share
// over the network: with `reconnect`, so that a connection cut (Cut) is made again at the next
// access, while the handles opened before fail. It needs root (the server logs in as root with a
// key of its own), sshd and sshfs; Why() says what is missing.
#pragma once
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "common/fuse_folder.h"

namespace testing_support {

class SshfsFolder {
public:
    // Mounts source (a folder of this machine) through the server.
    explicit SshfsFolder(const std::string& source) {
        const QString sshd = QStandardPaths::findExecutable("sshd", {"/usr/sbin", "/usr/bin"});
        if (!dir_.isValid()) {
            why_ = "no temporary folder";
        } else if (::geteuid() != 0) {
            why_ = "the private ssh server logs in as root, which needs root";
        } else if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no FUSE device (/dev/fuse) to use";
        } else if (sshd.isEmpty() || QStandardPaths::findExecutable("sshfs").isEmpty() ||
                   QStandardPaths::findExecutable("ssh-keygen").isEmpty()) {
            why_ = "sshd, ssh-keygen or sshfs is not installed (scripts/install-deps.sh)";
        } else {
            why_ = Start(sshd, source);
        }
    }
    ~SshfsFolder() {
        if (mounted_) UnmountFuse(Path());
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(10000)) server_.kill();
            server_.waitForFinished();
        }
    }
    SshfsFolder(const SshfsFolder&) = delete;
    SshfsFolder& operator=(const SshfsFolder&) = delete;

    // Empty when the folder is mounted.
    const std::string& Why() const { return why_; }
    // The mounted folder.
    std::string Path() const { return dir_.filePath("mount").toStdString(); }
    // Cuts the mount's connection: the server's processes for it end, as when a network goes away;
    // sshfs connects again at the next access. True when a connection was cut.
    bool Cut() {
        bool cut = false;
        const QString master = QString::number(server_.processId());
        QDir proc("/proc");
        for (const QString& pid : proc.entryList(QDir::Dirs)) {
            QFile stat("/proc/" + pid + "/stat");
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QString line = QString::fromLatin1(stat.readAll());
            // "pid (name) state ppid ...": the name may hold spaces, the last ')' ends it.
            const QStringList after = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (after.size() > 1 && after[1] == master) cut = ::kill(pid.toInt(), SIGKILL) == 0 || cut;
        }
        return cut;
    }

private:
    std::string Start(const QString& sshd, const std::string& source) {
        const QString d = dir_.path();
        QDir(d).mkdir("mount");
        for (const char* key : {"host", "user"})
            if (QProcess::execute("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", d + "/" + key}) != 0)
                return "ssh-keygen made no key";
        QFile::copy(d + "/user.pub", d + "/authorized_keys");
        // A port found free may be taken before the server binds it (another test's server): the
        // server then ends at its start, and another port is tried.
        std::string why;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int port = FreePort();
            if (port <= 0) return "no free port on the loopback";
            std::ofstream(dir_.filePath("sshd_config").toStdString())
                << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << (d + "/host").toStdString()
                << "\nAuthorizedKeysFile " << (d + "/authorized_keys").toStdString()
                << "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile none\n"
                   "Subsystem sftp internal-sftp\n";
            QDir().mkpath("/run/sshd");  // the server's own empty folder for its unprivileged part
            server_.start(sshd, {"-D", "-E", d + "/sshd.log", "-f", d + "/sshd_config"});
            if (!server_.waitForStarted(10000)) return "the private ssh server did not start";
            why = Mount(source, port);
            if (why.empty() || server_.state() != QProcess::NotRunning) return why;
        }
        return why;
    }
    // Mounts source through the server on port, trying again until the server listens (its
    // start, not a fixed time, is waited for); empty when mounted.
    std::string Mount(const std::string& source, int port) {
        const QString d = dir_.path();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string said;
        while (std::chrono::steady_clock::now() < end) {
            if (server_.state() == QProcess::NotRunning) return "the private ssh server ended at its start";
            QProcess sshfs;
            sshfs.start("sshfs", {"-o",
                                  "reconnect,ServerAliveInterval=2,ServerAliveCountMax=3,BatchMode=yes,LogLevel=ERROR,"
                                  "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,IdentityFile=" +
                                      d + "/user,port=" + QString::number(port),
                                  "root@127.0.0.1:" + QString::fromStdString(source), d + "/mount"});
            if (sshfs.waitForFinished(30000) && sshfs.exitStatus() == QProcess::NormalExit && sshfs.exitCode() == 0) {
                mounted_ = true;
                return {};
            }
            said = sshfs.readAllStandardError().trimmed().toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "sshfs could not mount a folder: " + said;
    }
    static int FreePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) return -1;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        int port = -1;
        if (::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &size) == 0)
            port = ntohs(at.sin_port);
        ::close(s);
        return port;
    }

    QTemporaryDir dir_;
    QProcess server_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace testing_support
