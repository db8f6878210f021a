#include "platform/print/printing.h"

#include <cups/cups.h>
#include <cups/pwg.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/gdi/gdi_qt.h"
#include "platform/base/files.h"
#include "platform/base/partfiles.h"
#include "platform/base/registry.h"
#include "platform/base/qtext.h"

using plat::ToQ;

namespace plat {

const char* const kPdfPrinterName = "Velora PDF";
const char* const kPrintingRegistryKey = "Software\\Velora\\Printing";

namespace {

std::string g_lastPdf;
int g_lastJobId = 0;

// The user's words for a system error code, as UTF-8 for the messages built here.
std::string SysText(int code) { return FromGbk(SystemErrorText(code)); }

// ---- the print server ----
// Every request goes through one connection whose waits are bounded by the setting
// "ServerTimeout" (seconds, default 5). A server that did not answer in time is left alone for
// a while, so that a print facing a server that is down or hung waits one bound, not one per
// request.
http_t* g_http = nullptr;
std::chrono::steady_clock::time_point g_quietUntil{};
constexpr std::chrono::seconds kQuietAfterFailure{30};
// The last failure was a server that is there but did not answer (a request or the connection
// timed out, or the connection broke), not one that is absent; an answered request clears it.
bool g_unanswered = false;

int ServerTimeoutSeconds() {
    if (auto v = Registry::ReadValue(kPrintingRegistryKey, "ServerTimeout"))
        if (auto* i = std::get_if<int32_t>(&*v); i && *i > 0) return std::min(*i, 300);
    return 5;
}

void DropServer() {
    if (g_http) httpClose(g_http);
    g_http = nullptr;
}

void ServerFailed(bool unanswered) {
    DropServer();
    g_quietUntil = std::chrono::steady_clock::now() + kQuietAfterFailure;
    g_unanswered = unanswered;
}

// The connection to the print server; null while the server is unreachable.
http_t* Server() {
    if (g_http) return g_http;
    if (std::chrono::steady_clock::now() < g_quietUntil) return nullptr;
    const int seconds = ServerTimeoutSeconds();
    g_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, seconds * 1000, nullptr);
    if (!g_http) {
        ServerFailed(errno == ETIMEDOUT);
        return nullptr;
    }
    httpSetTimeout(g_http, seconds, [](http_t*, void*) { return 0; }, nullptr);
    return g_http;
}

// After a request: a connection that timed out or broke is dropped.
void CheckServer() {
    if (!g_http) return;
    switch (httpError(g_http)) {
        case ETIMEDOUT: case EPIPE: case ECONNRESET: case ECONNREFUSED: case ENOTCONN: ServerFailed(true); break;
        default: g_unanswered = false; break;
    }
}

// The server connection for a request that cannot go without one.
http_t* RequireServer() {
    http_t* http = Server();
    if (!http) throw EPrintFailure(ToGbk(std::string("打印服务器没有应答：") + cupsServer()));
    return http;
}


int TenthsFromHundredths(int v) { return static_cast<int>(std::lround(v / 10.0)); }

bool EnvFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string(v) != "0";
}

// ---- geometry and page layout ----

QPageLayout LayoutOf(const JobSettings& s) {
    int w = std::max(1, s.width), h = std::max(1, s.height);
    int l = s.left, t = s.top, r = s.right, b = s.bottom;
    if (s.landscape) {  // the sheet turns a quarter anticlockwise: its left edge becomes the bottom
        std::swap(w, h);
        int nl = t, nt = r, nr = b, nb = l;
        l = nl, t = nt, r = nr, b = nb;
    }
    QPageSize size(QSizeF(w / 10.0, h / 10.0), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    QMarginsF margins(l / 10.0, t / 10.0, r / 10.0, b / 10.0);
    if (l + r >= w || t + b >= h) margins = QMarginsF();
    QPageLayout layout(size, QPageLayout::Portrait, margins, QPageLayout::Millimeter);
    if (!layout.isValid()) layout = QPageLayout(size, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
    return layout;
}

// ---- contexts ----

class ImageInfoContext : public OwnedContext {
public:
    explicit ImageInfoContext(int dpi) : image_(1, 1, QImage::Format_ARGB32) {
        int dpm = static_cast<int>(std::lround(dpi / 0.0254));
        image_.setDotsPerMeterX(dpm);
        image_.setDotsPerMeterY(dpm);
        painter_.begin(&image_);
        dc_ = CreatePainterDC(painter_, dpi, true);
    }
    ~ImageInfoContext() override {
        dc_.reset();
        painter_.end();
    }
    DeviceContext& DC() override { return *dc_; }

private:
    QImage image_;
    QPainter painter_;
    std::unique_ptr<DeviceContext> dc_;
};

// ---- PDF jobs ----

// Where a job's PDF goes. QPdfWriter hands it every byte and does not look at what a write
// answers (nor does QFile report a write that stops short on a full disk), so the bytes are
// written here, in large blocks, each written whole: the first failure is kept with its cause and
// ends the writing, and the job fails on it.
class PdfSink : public QIODevice {
public:
    explicit PdfSink(int fd) : fd_(fd) { QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    // Writes what waits; returns 0, or the errno of the first failure.
    int Drain() {
        if (error_ == 0 && !pending_.empty()) Put(pending_.data(), pending_.size());
        pending_.clear();
        return error_;
    }
    int Error() const { return error_; }
    // Bytes the writer handed over; all of them are in the file when Drain answers 0.
    qint64 Handed() const { return handed_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        if (error_ != 0) return -1;
        handed_ += len;
        if (pending_.size() + static_cast<size_t>(len) > kBlock) Drain();
        if (static_cast<size_t>(len) >= kBlock)
            Put(data, static_cast<size_t>(len));
        else
            pending_.append(data, static_cast<size_t>(len));
        return error_ == 0 ? len : -1;
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    void Put(const char* data, size_t count) {
        if (error_ != 0) return;
        error_ = WriteAll(fd_, data, count);
    }
    int fd_;
    std::string pending_;
    qint64 handed_ = 0;
    int error_ = 0;
};

// The document goes to a part file in the folder of its final name (PartFile: without a name
// where the file system allows it, else the hidden ".velora-XXXXXX.part") and takes that name
// only when every byte was written and the document ended; a failed or dropped job leaves
// nothing. The part file is created as any new file (0666 less the umask), so the PDF has that
// mode. With `keepOthers` the final name never replaces a file: when another job took it
// meanwhile, "-2", "-3", ... are tried; without, the file named by the caller is replaced.
class PdfJob : public PrintJob {
public:
    PdfJob(const QString& file, const JobSettings& s, bool keepOthers)
        : file_(file), settings_(s), what_("PDF文件 " + file.toStdString()), keepOthers_(keepOthers) {
        if (const int error = part_.Create(QFileInfo(file).absolutePath().toStdString(), ".velora-", ".part"))
            throw EPrintFailure(WriteError(SysText(error)));
        Begin();
    }
    ~PdfJob() override {
        Close(true);
        if (unnamed_ >= 0) ::close(unnamed_);
    }

    DeviceContext& Canvas() override { return *dc_; }
    void NewPage() override {
        if (!writer_) throw EPrintFailure(G("无法开始新的一页"));
        const bool started = writer_->newPage();
        if (sink_->Error() != 0) throw EPrintFailure(WriteError(SysText(sink_->Error())));
        if (!started) throw EPrintFailure(G("无法开始新的一页"));
    }
    void Finish(const std::function<bool()>& keepGoing) override {
        if (!writer_) throw EPrintFailure(G("文档已经结束"));
        Close(false);
        if (keepGoing && !keepGoing()) {
            if (published_) QFile::remove(file_);
            return;
        }
        Deliver(keepGoing);
    }
    void Abort() override { Close(true); }

protected:
    // A document that is never published: it stays in a file without a name in `folder`, for
    // Deliver to hand over, and goes with the job however the job or the program ends.
    struct Unnamed {};
    PdfJob(Unnamed, const std::string& folder, const JobSettings& s)
        : file_(QString::fromStdString(folder)), settings_(s), what_(" " + folder + " 中的打印文件") {
        unnamed_ = CreateUnnamedFile(folder);
        if (unnamed_ < 0) throw EPrintFailure(WriteError(SysText(errno)));
        Begin();
    }
    // Called with the finished PDF in the job's file (published as file_ unless it has no name).
    virtual void Deliver(const std::function<bool()>&) { g_lastPdf = file_.toStdString(); }
    // The document's file.
    int Descriptor() const { return unnamed_ >= 0 ? unnamed_ : part_.Descriptor(); }
    QString file_;
    JobSettings settings_;

private:
    void Begin() {
        sink_ = std::make_unique<PdfSink>(Descriptor());
        writer_ = std::make_unique<QPdfWriter>(sink_.get());
        writer_->setResolution(settings_.dpi);
        writer_->setTitle(ToQ(settings_.title));
        writer_->setCreator("Velora");
        writer_->setPageLayout(LayoutOf(settings_));
        if (!painter_.begin(writer_.get())) {
            writer_.reset();
            const int error = sink_->Error();
            if (unnamed_ >= 0) ::close(unnamed_);
            unnamed_ = -1;
            Discard();
            throw EPrintFailure(WriteError(error ? SysText(error) : "文档无法开始"));
        }
        dc_ = CreatePainterDC(painter_, settings_.dpi, true);
    }
    // Ends the document; unless discarded it takes its final name, or EPrintFailure is raised
    // (and the part file is gone).
    void Close(bool discard) {
        dc_.reset();
        const bool ended = !painter_.isActive() || painter_.end();
        const bool had = writer_ != nullptr;
        writer_.reset();
        if (!had) return;
        if (discard) return Discard();
        try {
            if (const int error = sink_->Drain()) throw EPrintFailure(WriteError(SysText(error)));
            if (!ended) throw EPrintFailure(WriteError("文档无法结束"));
            struct stat st{};
            if (::fstat(Descriptor(), &st) != 0) throw EPrintFailure(WriteError(SysText(errno)));
            if (st.st_size != sink_->Handed())
                throw EPrintFailure(WriteError("文件只有 " + std::to_string(st.st_size) + " 字节，应为 " +
                                               std::to_string(sink_->Handed()) + " 字节"));
            if (unnamed_ < 0) {
                if (::fsync(Descriptor()) != 0) throw EPrintFailure(WriteError(SysText(errno)));
                Publish();
            }
        } catch (...) {
            Discard();
            throw;
        }
    }
    // Removes the part file of a document that was not published.
    void Discard() {
        if (!published_) part_.Discard();
    }
    AnsiString WriteError(const std::string& why) const { return ToGbk("无法写入" + what_ + "：" + why); }
    // Moves the finished part file to the final name.
    void Publish() {
        if (!keepOthers_) {
            if (const int error = part_.Replace(file_.toStdString())) throw EPrintFailure(WriteError(SysText(error)));
        } else {
            const QFileInfo info(file_);
            const QString stem = info.absolutePath() + "/" + info.completeBaseName();
            for (int i = 1;; ++i) {
                const QString candidate = i == 1 ? file_ : stem + "-" + QString::number(i) + ".pdf";
                const int error = part_.Publish(candidate.toStdString());
                if (error == 0) {
                    file_ = candidate;
                    break;
                }
                if (error != EEXIST || i > 1000) throw EPrintFailure(WriteError(SysText(error)));
            }
        }
        published_ = true;
    }
    std::string what_;  // "the PDF file ...", as messages name the document
    bool keepOthers_ = false;
    PartFile part_;     // the file of a document to be published
    int unnamed_ = -1;  // the file of a document that is never published
    bool published_ = false;
    std::unique_ptr<PdfSink> sink_;
    std::unique_ptr<QPdfWriter> writer_;
    QPainter painter_;
    std::unique_ptr<DeviceContext> dc_;
};

// A list of CUPS options, freed however the request that takes it ends.
class CupsOptions {
public:
    CupsOptions() = default;
    ~CupsOptions() { cupsFreeOptions(count_, options_); }
    CupsOptions(const CupsOptions&) = delete;
    CupsOptions& operator=(const CupsOptions&) = delete;
    void Add(const std::string& name, const std::string& value) {
        count_ = cupsAddOption(name.c_str(), value.c_str(), count_, &options_);
    }
    int Count() const { return count_; }
    cups_option_t* List() const { return options_; }

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

// A PDF written to a file without a name in the temporary folder and handed to a CUPS queue as
// one document.
class CupsJob : public PdfJob {
public:
    CupsJob(const std::string& printer, const std::string& folder, const JobSettings& s)
        : PdfJob(Unnamed{}, folder, s), printer_(printer) {}

protected:
    void Deliver(const std::function<bool()>& keepGoing) override {
        CupsOptions options;
        for (const auto& [name, value] : CupsJobOptions(settings_)) options.Add(name, value);
        std::string title = FromGbk(settings_.title);
        if (title.empty()) title = "Velora";
        http_t* http = RequireServer();
        int id = cupsCreateJob(http, printer_.c_str(), title.c_str(), options.Count(), options.List());
        if (id <= 0) {
            CheckServer();
            throw EPrintFailure(ToGbk("无法在打印机 " + printer_ + " 上建立打印作业：" + cupsLastErrorString()));
        }

        auto fail = [&](const std::string& what) {
            std::string reason = cupsLastErrorString() ? cupsLastErrorString() : "";
            CheckServer();
            if (http_t* again = Server()) cupsCancelJob2(again, printer_.c_str(), id, 0);
            throw EPrintFailure(ToGbk(what + " (" + printer_ + "): " + reason));
        };
        if (cupsStartDocument(http, printer_.c_str(), id, title.c_str(), CUPS_FORMAT_PDF, 1) !=
            HTTP_STATUS_CONTINUE)
            fail("无法发送文档");
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(Descriptor(), buffer, sizeof buffer, at);
            if (got < 0) {
                if (errno == EINTR) continue;
                cupsFinishDocument(http, printer_.c_str());
                fail("无法读取打印文件");
            }
            if (got == 0) break;
            at += got;
            if (cupsWriteRequestData(http, buffer, static_cast<size_t>(got)) != HTTP_STATUS_CONTINUE) {
                cupsFinishDocument(http, printer_.c_str());
                fail("无法发送文档");
            }
            if (keepGoing && !keepGoing()) {
                cupsFinishDocument(http, printer_.c_str());
                cupsCancelJob2(http, printer_.c_str(), id, 0);
                return;
            }
        }
        if (cupsFinishDocument(http, printer_.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
            fail("打印服务器拒绝了文档");
        g_lastJobId = id;
    }

private:
    std::string printer_;
};

QString UniquePdfName(const QString& folder, const AnsiString& title) {
    QString base = ToQ(title).trimmed();
    for (QChar& c : base)
        if (!c.isLetterOrNumber() && c != '.' && c != '-' && c != '_') c = '_';
    if (base.isEmpty()) base = "Velora";
    base += QDateTime::currentDateTime().toString("-yyyyMMdd-hhmmss");
    QString path = folder + "/" + base + ".pdf";
    for (int i = 2; QFile::exists(path); ++i) path = folder + "/" + base + "-" + QString::number(i) + ".pdf";
    return path;
}

// ---- CUPS ----

struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

DestPtr NamedDest(const std::string& name) {
    http_t* http = Server();
    if (!http) return nullptr;
    DestPtr dest(cupsGetNamedDest(http, name.empty() ? nullptr : name.c_str(), nullptr));
    CheckServer();
    return dest;
}

std::vector<std::string> CupsPrinters() {
    http_t* http = Server();
    if (!http) return {};
    // When the user names no printer, cupsGetDests2 asks for the server's default before its
    // printers, and a server that takes the connection but never answers would cost a wait for
    // each. That question goes first on its own, so such a server costs one.
    cupsGetDefault2(http);
    CheckServer();
    if (!g_http) return {};
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(http, &dests);
    CheckServer();
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance) names.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    return names;
}

std::string LpoptionsPath() {
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : JoinPath(home, ".cups/lpoptions");
}

// The "Default" entry of the user's lpoptions file; empty when there is none.
std::string UserDefaultFromLpoptions() {
    std::string path = LpoptionsPath();
    QFile f(QString::fromStdString(path));
    if (path.empty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine().trimmed();
        if (line.startsWith("Default ", Qt::CaseInsensitive)) {
            QString name = line.mid(8).trimmed().section(' ', 0, 0).section('/', 0, 0);
            return name.toStdString();
        }
    }
    return {};
}

void WriteUserDefault(const std::string& name) {
    std::string path = LpoptionsPath();
    if (path.empty()) throw EPrintFailure(G("没有用户的主文件夹，无法保存打印机选项"));
    QString qpath = QString::fromStdString(path);
    QStringList lines;
    {
        QFile f(qpath);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream in(&f);
            while (!in.atEnd()) lines << in.readLine();
        }
    }
    bool found = false;
    for (QString& line : lines) {
        QString t = line.trimmed();
        bool isDefault = t.startsWith("Default ", Qt::CaseInsensitive);
        bool isDest = t.startsWith("Dest ", Qt::CaseInsensitive);
        if (!isDefault && !isDest) continue;
        QString rest = t.mid(isDefault ? 8 : 5).trimmed();
        QString dest = rest.section(' ', 0, 0);
        QString opts = rest.section(' ', 1);
        bool mine = dest == QString::fromStdString(name);
        if (mine) found = true;
        line = QString(mine ? "Default " : "Dest ") + dest + (opts.isEmpty() ? "" : " " + opts);
    }
    if (!found) lines << "Default " + QString::fromStdString(name);
    QDir().mkpath(QFileInfo(qpath).absolutePath());
    QFile f(qpath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw EPrintFailure(ToGbk("无法写入 " + path));
    QTextStream out(&f);
    for (const QString& line : lines) out << line << "\n";
    out.flush();
    if (f.error() != QFileDevice::NoError) throw EPrintFailure(ToGbk("无法写入 " + path));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CupsJobOptions(const JobSettings& settings) {
    std::vector<std::pair<std::string, std::string>> options;
    std::string media = settings.media;
    if (media.empty()) {  // a custom size: a self-describing PWG name
        char name[128];
        if (pwgFormatSizeName(name, sizeof name, "custom", nullptr, settings.width * 10, settings.height * 10, nullptr))
            media = name;
    }
    if (!media.empty()) options.emplace_back("media", media);
    if (settings.manualFeed) options.emplace_back("media-source", "manual");
    options.emplace_back("orientation-requested", settings.landscape ? "4" : "3");
    options.emplace_back("copies", std::to_string(std::max(1, settings.copies)));
    return options;
}

namespace {

PrinterPapers CupsPapers(const std::string& name) {
    DestPtr dest = NamedDest(name);
    if (!dest) throw EPrintFailure(ToGbk("找不到打印机 " + name + "：" + cupsLastErrorString()));
    http_t* http = RequireServer();
    cups_dinfo_t* info = cupsCopyDestInfo(http, dest.get());
    CheckServer();
    if (!info) throw EPrintFailure(ToGbk("无法读取打印机 " + name + " 的纸张：" + cupsLastErrorString()));
    struct InfoFree {
        cups_dinfo_t* p;
        ~InfoFree() { cupsFreeDestInfo(p); }
    } guard{info};

    PrinterPapers out;
    std::set<std::string> seenMedia;
    std::set<int> usedCodes;
    int nextOwn = kFirstOwnPaperCode;
    int count = cupsGetDestMediaCount(http, dest.get(), info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count && static_cast<int>(out.papers.size()) < kMaxPapers; ++i) {
        cups_size_t size{};
        if (!cupsGetDestMediaByIndex(http, dest.get(), info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
        if (!seenMedia.insert(size.media).second) continue;
        PaperEntry p;
        p.media = size.media;
        const char* label = cupsLocalizeDestMedia(http, dest.get(), info, CUPS_MEDIA_FLAGS_DEFAULT, &size);
        p.name = ToGbk(label && *label ? label : size.media);
        p.width = TenthsFromHundredths(size.width);
        p.height = TenthsFromHundredths(size.length);
        p.left = TenthsFromHundredths(size.left);
        p.top = TenthsFromHundredths(size.top);
        p.right = TenthsFromHundredths(size.right);
        p.bottom = TenthsFromHundredths(size.bottom);
        int code = WindowsPaperCode(p.width, p.height);
        if (code) {  // sizes given in points come a tenth of a millimetre off the standard
            if (auto exact = WindowsPaperSize(code);
                exact && std::abs(exact->first - p.width) <= 5 && std::abs(exact->second - p.height) <= 5)
                p.width = exact->first, p.height = exact->second;
        }
        if (code == 0 || usedCodes.count(code)) code = nextOwn++;
        usedCodes.insert(code);
        p.code = code;
        out.papers.push_back(std::move(p));
    }
    cups_size_t def{};
    if (cupsGetDestMediaDefault(http, dest.get(), info, CUPS_MEDIA_FLAGS_DEFAULT, &def)) {
        for (size_t i = 0; i < out.papers.size(); ++i)
            if (out.papers[i].media == def.media) out.defaultIndex = static_cast<int>(i);
        if (out.defaultIndex < 0)
            for (size_t i = 0; i < out.papers.size(); ++i)
                if (std::abs(out.papers[i].width * 10 - def.width) <= 100 &&
                    std::abs(out.papers[i].height * 10 - def.length) <= 100) {
                    out.defaultIndex = static_cast<int>(i);
                    break;
                }
        out.customLeft = TenthsFromHundredths(def.left);
        out.customTop = TenthsFromHundredths(def.top);
        out.customRight = TenthsFromHundredths(def.right);
        out.customBottom = TenthsFromHundredths(def.bottom);
    }
    const char* orient = cupsGetOption("orientation-requested", dest->num_options, dest->options);
    int orientation = orient ? std::atoi(orient) : 0;
    if (!orient)
        if (ipp_attribute_t* a = cupsFindDestDefault(http, dest.get(), info, "orientation-requested"))
            orientation = ippGetInteger(a, 0);
    out.landscape = orientation == 4 || orientation == 5;

    if (ipp_attribute_t* sizes = cupsFindDestSupported(http, dest.get(), info, "media-size")) {
        for (int i = 0; i < ippGetCount(sizes); ++i) {
            ipp_t* col = ippGetCollection(sizes, i);
            if (!col) continue;
            ipp_attribute_t* x = ippFindAttribute(col, "x-dimension", IPP_TAG_ZERO);
            ipp_attribute_t* y = ippFindAttribute(col, "y-dimension", IPP_TAG_ZERO);
            if (!x || !y || ippGetValueTag(x) != IPP_TAG_RANGE || ippGetValueTag(y) != IPP_TAG_RANGE) continue;
            int xmax = 0, ymax = 0;
            int xmin = ippGetRange(x, 0, &xmax), ymin = ippGetRange(y, 0, &ymax);
            out.custom.supported = true;
            out.custom.minWidth = (xmin + 9) / 10;
            out.custom.maxWidth = xmax / 10;
            out.custom.minHeight = (ymin + 9) / 10;
            out.custom.maxHeight = ymax / 10;
            break;
        }
    }
    if (ipp_attribute_t* sources = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest.get(), info, "media-source"))
        out.manualFeed = ippContainsString(sources, "manual") != 0;
    return out;
}

std::optional<PrinterStatus> CupsStatus(const std::string& name) {
    DestPtr dest = NamedDest(name);
    if (!dest) return std::nullopt;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    if (!state) return std::nullopt;
    PrinterStatus s;
    s.state = std::atoi(state);
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    s.accepting = !accepting || std::string(accepting) == "true" || std::string(accepting) == "1";
    return s;
}

// ---- the system backend ----

class SystemBackend : public PrinterBackend {
public:
    std::vector<AnsiString> Printers() override {
        std::vector<AnsiString> out;
        for (const std::string& n : CupsPrinters()) out.push_back(ToGbk(n));
        if (!PdfPrinterHidden()) out.push_back(kPdfPrinterName);
        return out;
    }
    AnsiString DefaultPrinter() override {
        bool pdf = !PdfPrinterHidden();
        if (pdf) {
            auto chosen = Registry::ReadValue(kPrintingRegistryKey, "DefaultPrinter");
            if (chosen && std::holds_alternative<AnsiString>(*chosen) &&
                std::get<AnsiString>(*chosen) == kPdfPrinterName)
                return kPdfPrinterName;
        }
        std::vector<std::string> cups = CupsPrinters();
        auto listed = [&](const std::string& n) { return std::find(cups.begin(), cups.end(), n) != cups.end(); };
        for (const char* env : {"LPDEST", "PRINTER"})
            if (const char* v = std::getenv(env); v && listed(v)) return ToGbk(v);
        if (std::string user = UserDefaultFromLpoptions(); listed(user)) return ToGbk(user);
        if (!cups.empty()) {
            if (DestPtr d = NamedDest(""); d && listed(d->name)) return ToGbk(d->name);
        }
        return pdf ? AnsiString(kPdfPrinterName) : AnsiString();
    }
    AnsiString UnansweredServer() override { return g_unanswered ? ToGbk(cupsServer()) : AnsiString(); }
    AnsiString ChosenPrinter() override {
        if (!PdfPrinterHidden()) {
            auto chosen = Registry::ReadValue(kPrintingRegistryKey, "DefaultPrinter");
            if (chosen && std::holds_alternative<AnsiString>(*chosen) &&
                std::get<AnsiString>(*chosen) == kPdfPrinterName)
                return kPdfPrinterName;
        }
        for (const char* env : {"LPDEST", "PRINTER"})
            if (const char* v = std::getenv(env); v && *v) return ToGbk(v);
        return ToGbk(UserDefaultFromLpoptions());
    }
    void SetDefaultPrinter(const AnsiString& name) override {
        if (name == kPdfPrinterName) {
            Registry::WriteString(kPrintingRegistryKey, "DefaultPrinter", name);
            return;
        }
        WriteUserDefault(FromGbk(name));
        Registry::DeleteValue(kPrintingRegistryKey, "DefaultPrinter");
    }
    std::optional<PrinterStatus> Status(const AnsiString& name) override {
        if (name == kPdfPrinterName) return PrinterStatus{};
        return CupsStatus(FromGbk(name));
    }
    PrinterPapers Papers(const AnsiString& name) override {
        if (name == kPdfPrinterName) return PdfPrinterPapers();
        return CupsPapers(FromGbk(name));
    }
    std::unique_ptr<PrintJob> StartJob(const AnsiString& printer, const JobSettings& settings) override {
        if (printer == kPdfPrinterName) {
            QString folder = QString::fromStdString(PdfOutputFolder());
            if (folder.isEmpty())
                throw EPrintFailure(G("没有存放PDF文件的文件夹：用户没有主文件夹，设置 PdfOutputFolder 也没有指定"));
            if (!QDir().mkpath(folder)) throw EPrintFailure(ToGbk("无法建立PDF文件夹 " + folder.toStdString()));
            // Another job may take the same name meanwhile: this one then gets the next free one.
            return std::make_unique<PdfJob>(UniquePdfName(folder, settings.title), settings, true);
        }
        return std::make_unique<CupsJob>(FromGbk(printer), QDir::tempPath().toStdString(), settings);
    }
};

PrinterBackend* g_backend = nullptr;

}  // namespace

PageGeometry ComputePageGeometry(const JobSettings& settings) {
    int w = std::max(1, settings.width), h = std::max(1, settings.height);
    int l = settings.left, t = settings.top, r = settings.right, b = settings.bottom;
    if (settings.landscape) {  // as LayoutOf turns the sheet
        std::swap(w, h);
        int nl = t, nt = r, nr = b, nb = l;
        l = nl, t = nt, r = nr, b = nb;
    }
    if (l + r >= w || t + b >= h) l = t = r = b = 0;
    auto px = [&](int tenths) { return static_cast<int>(std::lround(tenths * settings.dpi / 254.0)); };
    PageGeometry g;
    g.sheetWidth = px(w);
    g.sheetHeight = px(h);
    g.printableLeft = px(l);
    g.printableTop = px(t);
    g.printableWidth = px(w - l - r);
    g.printableHeight = px(h - t - b);
    return g;
}

std::unique_ptr<OwnedContext> CreateInfoContext(int dpi) { return std::make_unique<ImageInfoContext>(dpi); }

PrinterBackend& CurrentPrinterBackend() {
    if (g_backend) return *g_backend;
    static std::unique_ptr<PrinterBackend> system = MakeSystemPrinterBackend();
    return *system;
}

PrinterBackend* SetPrinterBackend(PrinterBackend* backend) {
    PrinterBackend* previous = g_backend;
    g_backend = backend;
    return previous;
}

std::unique_ptr<PrinterBackend> MakeSystemPrinterBackend() { return std::make_unique<SystemBackend>(); }

PrinterPapers PdfPrinterPapers() {
    static const QPageSize::PageSizeId ids[] = {
        QPageSize::A4,  QPageSize::A3,  QPageSize::A5,     QPageSize::A6,    QPageSize::B4,
        QPageSize::B5,  QPageSize::JisB4, QPageSize::JisB5, QPageSize::Letter, QPageSize::Legal,
        QPageSize::Executive, QPageSize::Tabloid, QPageSize::EnvelopeDL, QPageSize::EnvelopeC5};
    PrinterPapers out;
    int nextOwn = kFirstOwnPaperCode;
    for (QPageSize::PageSizeId id : ids) {
        QPageSize size(id);
        QSizeF mm = size.size(QPageSize::Millimeter);
        PaperEntry p;
        p.name = FromQ(size.name());
        p.width = static_cast<int>(std::lround(mm.width() * 10));
        p.height = static_cast<int>(std::lround(mm.height() * 10));
        p.code = size.windowsId();
        if (p.code <= 0 || p.code >= kUserPaperCode) p.code = nextOwn++;
        out.papers.push_back(std::move(p));
    }
    out.defaultIndex = 0;
    out.dpi = 600;
    out.custom = CustomSizeRange{true, 100, 50000, 100, 50000};
    return out;
}

std::unique_ptr<PrintJob> StartPdfJob(const std::string& outputFile, const JobSettings& settings) {
    return std::make_unique<PdfJob>(QString::fromStdString(outputFile), settings, false);
}

std::string PdfOutputFolder() {
    if (auto v = Registry::ReadValue(kPrintingRegistryKey, "PdfOutputFolder"))
        if (auto* s = std::get_if<AnsiString>(&*v); s && !s->empty()) return FromGbk(*s);
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : JoinPath(home, "Velora-PDF");
}

bool PdfPrinterHidden() {
    if (EnvFlag("VELORA_HIDE_PDF_PRINTER")) return true;
    auto v = Registry::ReadValue(kPrintingRegistryKey, "HidePdfPrinter");
    if (!v) return false;
    if (auto* i = std::get_if<int32_t>(&*v)) return *i != 0;
    return std::get<AnsiString>(*v) == "1";
}

int WindowsPaperCode(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    QPageSize size(QSizeF(width / 10.0, height / 10.0), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    if (size.id() == QPageSize::Custom) return 0;
    // A fuzzy match may turn the size; only a paper of the same orientation counts.
    QSizeF mm = size.size(QPageSize::Millimeter);
    if ((mm.width() > mm.height()) != (width > height) && std::abs(width - height) > 5) return 0;
    int code = size.windowsId();
    return code > 0 && code < kUserPaperCode ? code : 0;
}

std::optional<std::pair<int, int>> WindowsPaperSize(int code) {
    if (code <= 0 || code >= kUserPaperCode) return std::nullopt;
    QPageSize::PageSizeId id = QPageSize::id(code);
    if (id == QPageSize::Custom) return std::nullopt;
    QSizeF mm = QPageSize(id).size(QPageSize::Millimeter);
    return std::make_pair(static_cast<int>(std::lround(mm.width() * 10)), static_cast<int>(std::lround(mm.height() * 10)));
}

std::optional<std::pair<int, int>> StandardPaperSize(const AnsiString& name) {
    QString wanted = ToQ(name).trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    for (int i = 0; i <= static_cast<int>(QPageSize::LastPageSize); ++i) {
        auto id = static_cast<QPageSize::PageSizeId>(i);
        if (id == QPageSize::Custom) continue;
        if (QPageSize::key(id).compare(wanted, Qt::CaseInsensitive) != 0 &&
            QPageSize::name(id).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
        return std::make_pair(static_cast<int>(std::lround(mm.width() * 10)), static_cast<int>(std::lround(mm.height() * 10)));
    }
    return std::nullopt;
}

std::string LastPdfOutputFile() { return g_lastPdf; }
int LastCupsJobId() { return g_lastJobId; }

int CupsJobState(const AnsiString& printer, int jobId) {
    cups_job_t* jobs = nullptr;
    http_t* http = Server();
    if (!http) return -1;
    int n = cupsGetJobs2(http, &jobs, FromGbk(printer).c_str(), 0, CUPS_WHICHJOBS_ALL);
    CheckServer();
    int state = -1;
    for (int i = 0; i < n; ++i)
        if (jobs[i].id == jobId) state = jobs[i].state;
    cupsFreeJobs(n, jobs);
    return state;
}

void SetCupsServer(const std::string& server) {
    cupsSetServer(server.empty() ? nullptr : server.c_str());
    DropServer();
    g_quietUntil = {};
    g_unanswered = false;
}

}  // namespace plat
