// Machines sharing one data folder: each a program of its own in namespaces of its own (its own
// host name and process ids, both "pc" and process 1 where that is the point), on a mount of its
// own of one folder (bindfs), so that a lock taken on one is not seen on the other, as on sshfs
// and on shares mounted with local locks. One holds a bill's pages, as an open preview does,
// while the other prints bill after bill; both bills must come out whole and as their own.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDialog>
#include <QFile>

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "common/file_age.h"
#include "common/fuse_folder.h"
#include "common/sshfs_folder.h"
#include "engine/run/run_timings.h"
#include "platform/base/partfiles.h"
#include "preview_support.h"

using namespace preview_test;

namespace {

const char kMachineTest[] = "SharedDataFolder.DISABLED_Machine";
// Debian's faketime library (package faketime), which moves a program's clock.
const char kFakeTimeLibrary[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Waits for the file at path to appear; false when it has not within the deadline.
bool WaitForFile(const std::string& path, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!Exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Touch(const std::string& path) { std::ofstream(path) << "1"; }

// What one machine is to do.
struct Machine {
    std::string role = {};        // "hold" or "print"
    std::string hostName = {};    // its own
    std::string module = {};      // its module folder, on its own mount
    std::string bill = {};        // the number of the bill it prints
    std::string clockAhead = {};  // e.g. "+25h": its clock runs ahead by that (faketime); empty: none
    std::string pdf = {};         // the folder its PDF printer writes to; empty: one of its own
    int everyMs = 0;              // a printer's pause between two bills
};

// A machine: this test program again, in new UTS and PID namespaces (its process id 1), running
// the machine test alone. Returns the child's id; the status it ends with is the machine's verdict.
pid_t StartMachine(const Machine& m, const std::string& signalFolder, const TRunTimings& timings) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::unshare(CLONE_NEWUTS | CLONE_NEWPID) != 0) _exit(77);
    const pid_t program = ::fork();
    if (program == 0) {
        // The machine goes down with the process that started it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::sethostname(m.hostName.data(), m.hostName.size()) != 0) _exit(78);
        ::setenv("VELORA_MACHINE", m.role.c_str(), 1);
        ::setenv("VELORA_MACHINE_MODULE", m.module.c_str(), 1);  // the test main sets its own module folder
        ::setenv("VELORA_MACHINE_BILL", m.bill.c_str(), 1);
        ::setenv("VELORA_MACHINE_PDF", m.pdf.c_str(), 1);
        ::setenv("VELORA_MACHINE_EVERY_MS", std::to_string(m.everyMs).c_str(), 1);
        ::setenv("VELORA_MACHINE_SIGNALS", signalFolder.c_str(), 1);
        ::setenv("VELORA_MACHINE_RENEW_MS", std::to_string(timings.renewMs).c_str(), 1);
        ::setenv("VELORA_MACHINE_ABANDONED_MS", std::to_string(timings.abandonedMs).c_str(), 1);
        const std::string filter = std::string("--gtest_filter=") + kMachineTest;
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) _exit(79);
        if (!m.clockAhead.empty()) {
            // Only the clock is off: the times of files stay those the file system gives, as on a
            // share, where the server keeps them. The library is loaded directly: faketime's own
            // wrapper names its semaphore by the process id, which is 1 in every machine.
            ::setenv("LD_PRELOAD", kFakeTimeLibrary, 1);
            ::setenv("FAKETIME", m.clockAhead.c_str(), 1);
            ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
            ::setenv("NO_FAKE_STAT", "1", 1);
            ::setenv("VELORA_MACHINE_CLOCK_AHEAD", "1", 1);
        }
        ::execl(self, self, "--gtest_also_run_disabled_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(80);
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 81);
}

int WaitForMachine(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two mounts of one folder, each the module folder of one machine.
struct SharedFolder {
    QTemporaryDir source, signalFolder;
    testing_support::FuseFolder first{source.path().toStdString()}, second{source.path().toStdString()};
    std::string Why() const {
        if (!first.Why().empty()) return first.Why();
        return second.Why();
    }
};

// The pages of a bill of 45 rows (5 pages) with its number, as a job on the PDF printer: every
// page there, in order, each with the bill's number.
void ExpectWholeBill(const testing_support::FakeJobRecord& job, const std::string& bill) {
    ASSERT_FALSE(job.file.empty());
    EXPECT_EQ(ReadPdfInfo(job.file).pages, 5);
    const std::string text = PdfText(job.file);
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(Has(text, PageMark(p, 5))) << p;
    EXPECT_TRUE(Has(text, bill)) << "the bill printed is another's: " << text.substr(0, 200);
}

int BuildBill45(TReportRun& run, const std::string& bill) {
    runtest::TemplateLayout layout = runtest::BillTemplate();
    layout.settings.QuickPrint = true;
    runtest::Load(run, layout);
    const TDataPacketBytes master = runtest::Master({bill}), detail = runtest::Detail(45);
    run.PrepareData(&master, &detail, nullptr);
    return run.BuildPages();
}

// The machines a test started: those still running when it ends early (a failed assertion) are
// stopped before their shared folder goes.
class Machines {
public:
    pid_t Start(const Machine& m, const std::string& signalFolder, const TRunTimings& timings) {
        running_.push_back(StartMachine(m, signalFolder, timings));
        return running_.back();
    }
    // The machine's verdict once it has ended by itself.
    int Wait(pid_t pid) {
        std::erase(running_, pid);
        return WaitForMachine(pid);
    }
    ~Machines() {
        for (pid_t pid : running_) {
            ::kill(pid, SIGKILL);  // and with it the machine's program
            WaitForMachine(pid);
        }
    }

private:
    std::vector<pid_t> running_;
};

// Runs a holder and printers at once; the holder lets go once the printers have printed and
// `hold` has passed. Every machine's verdict is 0.
void RunMachines(const SharedFolder& shared, const std::vector<Machine>& printers, std::chrono::milliseconds hold,
                 const TRunTimings& timings) {
    const std::string signalFolder = shared.signalFolder.path().toStdString();
    const Machine holder{
        .role = "hold", .hostName = "pc", .module = shared.first.Path() + "/module", .bill = "XS-2026-0001"};
    QDir().mkpath(QString::fromStdString(holder.module + "/data"));
    Machines machines;
    const pid_t holding = machines.Start(holder, signalFolder, timings);
    ASSERT_TRUE(WaitForFile(signalFolder + "/held-" + holder.bill, std::chrono::seconds(120)))
        << "the holder built no pages";
    const auto heldSince = std::chrono::steady_clock::now();
    std::vector<pid_t> printing;
    for (size_t i = 0; i < printers.size(); ++i) {
        Machine m = printers[i];
        m.module = shared.second.Path() + "/module";
        printing.push_back(machines.Start(m, signalFolder, timings));
        ASSERT_TRUE(WaitForFile(signalFolder + "/printed-" + m.bill, std::chrono::seconds(120))) << m.bill;
    }
    // Printing goes on while the pages are held.
    std::this_thread::sleep_until(heldSince + hold);
    Touch(signalFolder + "/release");
    for (size_t i = 0; i < printing.size(); ++i) EXPECT_EQ(machines.Wait(printing[i]), 0) << printers[i].bill;
    EXPECT_EQ(machines.Wait(holding), 0) << "the held bill";
}

// True in a build under AddressSanitizer, whose runtime and faketime's clock library do not start
// together in one program.
constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

std::string WhyNoMachines(const SharedFolder& shared) {
    if (!shared.Why().empty()) return shared.Why();
    if (::geteuid() != 0) return "machines of their own (host names, process ids) need root";
    return {};
}

}  // namespace

// One machine of the tests below; it runs only as such (VELORA_MACHINE names its role).
TEST(SharedDataFolder, DISABLED_Machine) {
    const char* role = std::getenv("VELORA_MACHINE");
    if (!role) GTEST_SKIP() << "runs only as a machine of another test";
    const std::string signalFolder = std::getenv("VELORA_MACHINE_SIGNALS"), bill = std::getenv("VELORA_MACHINE_BILL");
    TRunTimings timings;
    timings.renewMs = std::atoi(std::getenv("VELORA_MACHINE_RENEW_MS"));
    timings.abandonedMs = std::atoll(std::getenv("VELORA_MACHINE_ABANDONED_MS"));
    runtest::ShortRunTimings inForce(timings);
    ::setenv("VELORA_MODULE_DIR", std::getenv("VELORA_MACHINE_MODULE"), 1);
    QTemporaryDir out;
    const std::string pdf = std::getenv("VELORA_MACHINE_PDF");
    testing_support::FakePrinters backend;
    UsePdfPrinter(backend, pdf.empty() ? out.path().toStdString() : pdf);
    FreePrinter();
    if (std::getenv("VELORA_MACHINE_CLOCK_AHEAD")) {
        // This machine's clock against the file system's: a day and more ahead.
        const std::string probe = out.path().toStdString() + "/clock";
        Touch(probe);
        struct stat st{};
        ASSERT_EQ(::stat(probe.c_str(), &st), 0);
        ASSERT_GT(std::time(nullptr) - st.st_mtime, 24 * 3600) << "the machine's clock is not ahead";
    }
    testing_support::RecordingPresenter presenter;
    if (std::string(role) == "hold") {
        TReportRun run;
        ASSERT_EQ(BuildBill45(run, bill), 5) << (presenter.messages.empty() ? "" : presenter.messages[0].text);
        Touch(signalFolder + "/held-" + bill);
        ASSERT_TRUE(WaitForFile(signalFolder + "/release", std::chrono::seconds(900)));
        EXPECT_TRUE(run.PrintPages());
        ASSERT_EQ(backend.jobs.size(), 1u);
        ExpectWholeBill(*backend.jobs[0], bill);
    } else {
        // Bill after bill until the holder lets go, each printed by a run of its own, as each print
        // of the host is: each run sweeps the data folder when it takes its folder.
        const auto every = std::chrono::milliseconds(std::atoi(std::getenv("VELORA_MACHINE_EVERY_MS")));
        do {
            const auto next = std::chrono::steady_clock::now() + every;
            backend.jobs.clear();
            TReportRun run;
            ASSERT_EQ(BuildBill45(run, bill), 5) << (presenter.messages.empty() ? "" : presenter.messages[0].text);
            EXPECT_TRUE(run.PrintPages());
            ASSERT_EQ(backend.jobs.size(), 1u);
            ExpectWholeBill(*backend.jobs[0], bill);
            Touch(signalFolder + "/printed-" + bill);
            while (std::chrono::steady_clock::now() < next && !Exists(signalFolder + "/release"))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (!Exists(signalFolder + "/release"));
    }
    EXPECT_TRUE(presenter.messages.empty()) << presenter.messages[0].text;
    FreePrinter();
}

// Machines of one host name, with one process id: one holds a bill's pages open for more than a
// minute while the other prints, and a third machine, another by name, whose clock runs a day
// ahead, prints too. The held pages stay, and every bill printed is whole and its own.
TEST(SharedDataFolder, HeldPagesStayWhileMachinesOfOneNameAndSkewedClocksPrint) {
    SharedFolder shared;
    if (const std::string why = WhyNoMachines(shared); !why.empty()) GTEST_SKIP() << why;
    std::vector<Machine> printers = {{.role = "print", .hostName = "pc", .bill = "XS-2026-0002"}};
    if (UnderAddressSanitizer())
        std::cout << "the machine a day ahead runs only in the plain build (faketime beside the sanitizers)\n";
    else if (!Exists(kFakeTimeLibrary))
        ADD_FAILURE() << "faketime is not installed (scripts/install-deps.sh): the machine a day ahead cannot run";
    else
        printers.push_back({.role = "print", .hostName = "accounts", .bill = "XS-2026-0003", .clockAhead = "+25h"});
    RunMachines(shared, printers, std::chrono::seconds(65), TRunTimings{});
}

// With a bound of one second, pages held for several bounds over stay: the run renews its lock
// file, and the other machine's sweeps see it change.
TEST(SharedDataFolder, HeldPagesStayPastTheBoundManyTimesOver) {
    SharedFolder shared;
    if (const std::string why = WhyNoMachines(shared); !why.empty()) GTEST_SKIP() << why;
    const TRunTimings timings = runtest::ShortRunTimings::Short();
    RunMachines(shared, {{.role = "print", .hostName = "pc", .bill = "XS-2026-0002"}},
                6 * std::chrono::milliseconds(timings.abandonedMs), timings);
}

// A run of another machine that died (killed: its lock let go on that machine alone, never
// renewed again) goes with this machine's sweeps once the bound has passed.
TEST(SharedDataFolder, ADeadRunOfAnotherMachineGoes) {
    SharedFolder shared;
    if (const std::string why = WhyNoMachines(shared); !why.empty()) GTEST_SKIP() << why;
    const TRunTimings timings = runtest::ShortRunTimings::Short();
    runtest::ShortRunTimings inForce(timings);
    const std::string signalFolder = shared.signalFolder.path().toStdString();
    const Machine holder{
        .role = "hold", .hostName = "pc", .module = shared.first.Path() + "/module", .bill = "XS-2026-0001"};
    QDir().mkpath(QString::fromStdString(holder.module + "/data"));
    Machines machines;
    const pid_t holding = machines.Start(holder, signalFolder, timings);
    ASSERT_TRUE(WaitForFile(signalFolder + "/held-" + holder.bill, std::chrono::seconds(120)));
    ::kill(holding, SIGKILL);  // and with it the machine's program
    machines.Wait(holding);
    // This machine: the same data folder through the other mount.
    const std::string module = shared.second.Path() + "/module", temp = module + "/data/temp";
    runtest::ModuleFolderIs thisMachine(module);
    auto leftovers = [&] {
        int n = 0;
        for (const std::string& name : plat::ListFiles(temp)) n += name.starts_with("run-");
        return n + static_cast<int>(plat::ListFolders(temp).size());
    };
    ASSERT_GT(leftovers(), 0) << "the dead run left nothing to sweep";
    EXPECT_TRUE(runtest::SweepUntil([&] { return leftovers() == 0; }));
}

namespace {

// The renewal count in the lock file of the run whose name starts with prefix, in temp; -1 when
// there is none.
long long RenewalsOf(const std::string& temp, const std::string& prefix) {
    for (const std::string& name : plat::ListFiles(temp)) {
        if (!name.starts_with(prefix) || !name.ends_with(".lock")) continue;
        std::ifstream in(plat::JoinPath(temp, name));
        std::string word, count;
        in >> word >> count;
        return word == "renewed" ? std::stoll(count, nullptr, 16) : -1;
    }
    return -1;
}

bool AnyEntryStartsWith(const std::string& folder, const std::string& prefix) {
    for (const std::string& name : plat::ListFiles(folder))
        if (name.starts_with(prefix)) return true;
    for (const std::string& name : plat::ListFolders(folder))
        if (name.starts_with(prefix)) return true;
    return false;
}

}  // namespace

// An office: two machines of one name and process id print in turn, each through its own bindfs
// mount of the data folder, while a run of a third, killed mid-preview, lies there; a fourth holds
// a preview through sshfs and its connection is cut once. The dead run goes within the bound
// whichever machine sweeps, and the held preview keeps its pages and its lock renewed to the end.
// The timings are today's divided by forty: a renewal every 750 ms, a bound of 15 s (16 minutes for
// a dead run to go becomes 24 s), a print every 1.1 s.
TEST(SharedDataFolder, MachinesTakingTurnsClearADeadRunWhileAReconnectedPreviewStays) {
    SharedFolder shared;
    if (const std::string why = WhyNoMachines(shared); !why.empty()) GTEST_SKIP() << why;
    testing_support::SshfsFolder third(shared.source.path().toStdString());
    if (!third.Why().empty()) GTEST_SKIP() << "on sshfs: " << third.Why();
    TRunTimings timings;
    timings.renewMs = 750;
    timings.abandonedMs = 15000;
    const std::string signalFolder = shared.signalFolder.path().toStdString();
    const std::string temp = shared.source.path().toStdString() + "/module/data/temp";
    QDir().mkpath(QString::fromStdString(temp));
    Machines machines;
    // The run to die: a preview open on a machine that is then switched off.
    const pid_t dying = machines.Start(
        {.role = "hold", .hostName = "gone", .module = shared.first.Path() + "/module", .bill = "XS-2026-0009"},
        signalFolder, timings);
    ASSERT_TRUE(WaitForFile(signalFolder + "/held-XS-2026-0009", std::chrono::seconds(120)));
    ::kill(dying, SIGKILL);
    machines.Wait(dying);
    ASSERT_TRUE(AnyEntryStartsWith(temp, "run-gone-")) << "the dead run left nothing";
    // The first print after the death starts now: the dead run is to go within 1.6 bounds of it (16
    // minutes for a bound of 10), or three under the sanitizers, whose prints are slower.
    const auto firstPrintAfter = std::chrono::steady_clock::now();
    const auto goneBy =
        firstPrintAfter + (UnderAddressSanitizer() ? 30 : 16) * std::chrono::milliseconds(timings.abandonedMs) / 10;
    const pid_t holding = machines.Start(
        {.role = "hold", .hostName = "accounts", .module = third.Path() + "/module", .bill = "XS-2026-0004"},
        signalFolder, timings);
    ASSERT_TRUE(WaitForFile(signalFolder + "/held-XS-2026-0004", std::chrono::seconds(120)));
    std::vector<pid_t> printing;
    const std::vector<Machine> printers = {{.role = "print",
                                            .hostName = "pc",
                                            .module = shared.first.Path() + "/module",
                                            .bill = "XS-2026-0002",
                                            .everyMs = 1100},
                                           {.role = "print",
                                            .hostName = "pc",
                                            .module = shared.second.Path() + "/module",
                                            .bill = "XS-2026-0003",
                                            .everyMs = 1100}};
    for (const Machine& m : printers) {
        printing.push_back(machines.Start(m, signalFolder, timings));
        ASSERT_TRUE(WaitForFile(signalFolder + "/printed-" + m.bill, std::chrono::seconds(120))) << m.bill;
    }
    // The preview's share goes away for a moment.
    const long long beforeCut = RenewalsOf(temp, "run-accounts-");
    ASSERT_GE(beforeCut, 0) << "the held preview has no lock file";
    ASSERT_TRUE(third.Cut()) << "no connection to cut";
    const auto wait = [](const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
        while (!done() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    EXPECT_TRUE(wait([&] { return RenewalsOf(temp, "run-accounts-") > beforeCut + 2; },
                     std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << "the preview's lock was not renewed after its share came back";
    EXPECT_TRUE(wait([&] { return !AnyEntryStartsWith(temp, "run-gone-"); }, goneBy))
        << "the dead run stayed past its time while the machines printed in turn";
    // Printing goes on for one more bound: a preview whose lock had stayed unrenewed since the cut
    // would now be taken.
    const long long atEnd = RenewalsOf(temp, "run-accounts-");
    std::this_thread::sleep_for(std::chrono::milliseconds(timings.abandonedMs));
    EXPECT_GT(RenewalsOf(temp, "run-accounts-"), atEnd) << "the preview's lock was not renewed to the end";
    Touch(signalFolder + "/release");
    for (size_t i = 0; i < printing.size(); ++i) EXPECT_EQ(machines.Wait(printing[i]), 0) << printers[i].bill;
    EXPECT_EQ(machines.Wait(holding), 0) << "the preview held through the cut";
}

// A machine whose clock runs a day ahead prints into a PDF folder shared with another machine,
// which is writing a PDF there at that moment (its part file fresh and held, its lock not seen
// through the other mount): the part file stays. One that a killed writer left an hour ago goes.
TEST(SharedDataFolder, AMachineADayAheadLeavesAnothersFreshPartFileAlone) {
    SharedFolder shared;
    if (const std::string why = WhyNoMachines(shared); !why.empty()) GTEST_SKIP() << why;
    if (UnderAddressSanitizer()) GTEST_SKIP() << "faketime's clock library does not start beside the sanitizers";
    ASSERT_TRUE(Exists(kFakeTimeLibrary)) << "faketime is not installed (scripts/install-deps.sh)";
    const std::string signalFolder = shared.signalFolder.path().toStdString();
    const std::string source = shared.source.path().toStdString();
    QDir().mkpath(QString::fromStdString(source + "/pdf"));
    QDir().mkpath(QString::fromStdString(source + "/module/data"));
    std::string writing;
    const int held = plat::CreateHeldFile(shared.first.Path() + "/pdf/.velora-", ".part", writing);
    ASSERT_GE(held, 0);
    const std::string abandoned = source + "/pdf/.velora-Old123.part";
    std::ofstream(abandoned) << "part of a PDF";
    ASSERT_TRUE(testing_support::MakeOlder(abandoned, 3600));
    Touch(signalFolder + "/release");  // one bill, then it ends
    Machines machines;
    const Machine ahead{.role = "print",
                        .hostName = "accounts",
                        .module = shared.second.Path() + "/module",
                        .bill = "XS-2026-0005",
                        .clockAhead = "+25h",
                        .pdf = shared.second.Path() + "/pdf"};
    EXPECT_EQ(machines.Wait(machines.Start(ahead, signalFolder, runtest::ShortRunTimings::Short())), 0);
    // Looked at in the folder itself: the mount it was made through may still show a name gone.
    const std::string writingInSource = source + "/pdf/" + writing.substr(writing.rfind('/') + 1);
    EXPECT_TRUE(plat::FileExists(writingInSource)) << "the other machine's PDF in the making was removed";
    EXPECT_FALSE(plat::FileExists(abandoned)) << "the abandoned part file stayed";
    ::close(held);
}
