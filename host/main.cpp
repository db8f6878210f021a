// velora-host: loads the print-manager control library, registers it, creates the control through
// its class factory, gives it a client site, shows it in a window, listens to its events and makes
// the host's calls given on the command line. It closes its window when the control asks the page
// to close.
//
//   velora-host [options] [print | preview | design | export | about | help]
//   velora-host [options] --script "key F7; call SetQuickPrint 1; click btn_start"
//
// Script statements (separated by ';'):
//   key F7|F8|F9|Esc          a hot-key press
//   click <button>            a click on a button of the control (btn_start, btnexcel, ...)
//   call <method> [args...]   a method of IPendrel; args: integers, "text" or file:<path> (bytes)
//   get <property> / put <property> <value>
//   print | preview | design | export | about | help    the buttons of the control
// Options: --library <path> (default: PendrelProj beside this program), --stay (keep the window
// open after the commands), --events (log the control's events), --verbose (name the dialogs
// answered in batch), --batch (answer message boxes and dialogs without a user; the default
// under the offscreen platform, which it takes when there is no display).
// A display that cannot be reached (a closed ssh -X session, an old DISPLAY, a screen the X
// server lacks, a Wayland socket left from a closed desktop session) counts as none, and the
// host says so. --help and a wrong command line are answered before any display is looked for.
// Without a display no window waits for a user: where the window would stay open (no command,
// or --stay) the host says that it cannot be shown and ends with status 1.
// Exit status: see kExitCodes.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "control/PendrelProj_i.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"
#include "platform/com/com_site.h"
#include "platform/base/files.h"
#include "platform/ui/application.h"
#include "platform/ui/desktop.h"
#include "platform/ui/hotkeys.h"
#include "platform/base/text.h"
#include "platform/ui/ui.h"

using namespace plat;

namespace {

const char* EventName(DISPID id) {
    switch (id) {
        case DISPID_OnActivate: return "OnActivate";
        case DISPID_OnClick: return "OnClick";
        case DISPID_OnCreate: return "OnCreate";
        case DISPID_OnDblClick: return "OnDblClick";
        case DISPID_OnDestroy: return "OnDestroy";
        case DISPID_OnDeactivate: return "OnDeactivate";
        case DISPID_OnKeyPress: return "OnKeyPress";
        case DISPID_OnPaint: return "OnPaint";
        default: return "?";
    }
}

// The page's handler of the control's events.
class EventSink final : public UndescribedDispatch<IDispatch> {
public:
    bool log = false;
    HRESULT Invoke(DISPID id, uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, uint32_t*) override {
        if (log && id != DISPID_OnPaint) std::cout << "event " << EventName(id) << std::endl;
        return S_OK;
    }

protected:
    void* FindInterface(REFIID iid) override {
        if (iid == DIID_IPendrelEvents) return static_cast<IDispatch*>(this);
        return UndescribedDispatch::FindInterface(iid);
    }
};

// The host window, sized by the control's form (and following it when the form changes size);
// it closes when the control asks the page to close.
class HostWindow : public QWidget {
public:
    HostWindow() { setWindowTitle(QStringLiteral("Velora")); }
    bool closed = false;

protected:
    bool event(QEvent* event) override {
        const bool done = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest) resize(sizeHint());
        return done;
    }
    void closeEvent(QCloseEvent* event) override {
        closed = true;
        QWidget::closeEvent(event);
    }
};

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Words of a statement; "double quoted" words may hold blanks.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size()) break;
        std::string word;
        if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) end = text.size();
            word = "\"" + text.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = i;
            while (end < text.size() && !isspace(static_cast<unsigned char>(text[end]))) ++end;
            word = text.substr(i, end - i);
            i = end;
        }
        words.push_back(word);
    }
    return words;
}

Variant ArgumentOf(const std::string& word) {
    if (!word.empty() && word[0] == '"') return Variant(BstrFromUtf8(word.substr(1)));
    if (word.rfind("file:", 0) == 0) {
        std::ifstream in(word.substr(5), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + word.substr(5));
        return Variant(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    char* end = nullptr;
    long n = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && end && *end == '\0') return Variant(static_cast<int32_t>(n));
    return Variant(BstrFromUtf8(word));
}

std::string Describe(const Variant& v) {
    try {
        if (v.IsEmpty()) return "(empty)";
        if (v.Type() == VT_BOOL) return v.ToBool() ? "True" : "False";
        if (v.Type() == VT_DISPATCH || v.Type() == VT_UNKNOWN) return "(object)";
        return Utf8FromBstr(v.ToBstr());
    } catch (const std::exception&) {
        return "(value)";
    }
}

int KeyCode(const std::string& name) {
    if (name == "F7") return VK_F7;
    if (name == "F8") return VK_F8;
    if (name == "F9") return VK_F9;
    if (name == "Esc" || name == "Escape" || name == "ESC") return VK_ESCAPE;
    return 0;
}

const char* const kButtonCommands[] = {"print", "preview", "design", "export", "about", "help"};

bool IsButtonCommand(const std::string& word) {
    for (const char* command : kButtonCommands)
        if (word == command) return true;
    return false;
}

// What is wrong with a statement's form, or nothing: checked for the whole command line before
// the control is loaded, so that a wrong line runs nothing.
std::string StatementError(const std::string& statement) {
    const std::vector<std::string> w = Words(statement);
    if (w.empty()) return {};
    const std::string& verb = w[0];
    const size_t n = w.size();
    if (IsButtonCommand(verb) && n == 1) return {};
    if (verb == "key" && n == 2) return KeyCode(w[1]) ? std::string() : "unknown key " + w[1];
    if ((verb == "click" || verb == "get") && n == 2) return {};
    if (verb == "put" && n == 3) return {};
    if (verb == "call" && n >= 2) return {};
    return "unknown statement: " + statement;
}

class Host {
public:
    ComPtr<IDispatch> control;
    QWidget* controlWindow = nullptr;
    HostWindow* window = nullptr;

    // Runs one statement; false when it failed.
    bool Run(const std::string& statement) {
        std::vector<std::string> w = Words(statement);
        if (w.empty()) return true;
        const std::string& verb = w[0];
        if (window->closed) {
            std::cerr << "the page is closed; skipped: " << statement << std::endl;
            return true;
        }
        if (verb == "print") return Click("btn_start");
        if (verb == "preview") return Click("btn_privew");
        if (verb == "design") return Click("btn_edit");
        if (verb == "export") return Click("btnexcel");
        if (verb == "help") return Click("Btnhelp");
        if (verb == "about") return Call("AboutBox", {});
        if (verb == "click" && w.size() == 2) return Click(w[1]);
        if (verb == "key" && w.size() == 2) {
            const int vk = KeyCode(w[1]);
            if (!vk) return Fail("unknown key " + w[1]);
            ForgetAction();
            if (!InjectHotKey(vk)) return Fail("key " + w[1] + ": no hot key registered");
            ProcessMessages();
            return ActionSucceeded(w[1]);
        }
        if (verb == "call" && w.size() >= 2) return Call(w[1], std::vector<std::string>(w.begin() + 2, w.end()));
        if (verb == "get" && w.size() == 2) {
            Variant result;
            EXCEPINFO excep;
            HRESULT hr = GetProperty(control.Get(), w[1], &result, &excep);
            if (FAILED(hr)) return Fail(w[1] + ": " + HresultText(hr) + " " + FromGbk(excep.Description()));
            std::cout << w[1] << " = " << Describe(result) << std::endl;
            return true;
        }
        if (verb == "put" && w.size() == 3) {
            EXCEPINFO excep;
            HRESULT hr = PutProperty(control.Get(), w[1], ArgumentOf(w[2]), &excep);
            if (FAILED(hr)) return Fail(w[1] + ": " + HresultText(hr) + " " + FromGbk(excep.Description()));
            return true;
        }
        return Fail("unknown statement: " + statement);
    }

private:
    static bool Fail(const std::string& text) {
        std::cerr << "velora-host: " << text << std::endl;
        return false;
    }
    bool Click(const std::string& name) {
        auto* button = controlWindow ? controlWindow->findChild<QPushButton*>(QString::fromStdString(name)) : nullptr;
        if (!button) return Fail("no button " + name);
        if (!button->isEnabled()) {
            std::cerr << name << " is disabled" << std::endl;
            return true;
        }
        ForgetAction();
        button->click();
        ProcessMessages();
        return ActionSucceeded(name);
    }
    // The control records on its window whether its last print, preview, edit, export or help
    // could be done.
    void ForgetAction() {
        if (controlWindow) controlWindow->setProperty("actionSucceeded", QVariant());
    }
    bool ActionSucceeded(const std::string& what) {
        const QVariant done = controlWindow ? controlWindow->property("actionSucceeded") : QVariant();
        if (done.isValid() && !done.toBool()) return Fail(what + ": the action was not done");
        return true;
    }
    bool Call(const std::string& name, const std::vector<std::string>& words) {
        std::vector<Variant> args;
        try {
            for (const std::string& word : words) args.push_back(ArgumentOf(word));
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
        Variant result;
        EXCEPINFO excep;
        HRESULT hr = CallMethod(control.Get(), name, args, &result, &excep);
        ProcessMessages();
        if (FAILED(hr)) return Fail(name + ": " + HresultText(hr) + " " + FromGbk(excep.Description()));
        std::cout << name << " = " << Describe(result) << std::endl;
        // PrintReport answers 999 when the report could not be opened with the data.
        if (name == "PrintReport" && Describe(result) != "0") return Fail("PrintReport could not open the report");
        return true;
    }
};

std::vector<std::string> SplitScript(const std::string& script) {
    std::vector<std::string> out;
    std::stringstream in(script);
    for (std::string part; std::getline(in, part, ';');)
        if (!Trim(part).empty()) out.push_back(Trim(part));
    return out;
}

// Exit codes a calling program can rely on.
enum : int { kExitDone = 0, kExitFailed = 1, kExitUsage = 2, kExitNoControl = 3 };
const char kExitCodes[] =
    "exit status:\n"
    "  0  every command was carried out (a print was printed, a preview shown)\n"
    "  1  a command failed: an error was reported, or the print, preview or edit was not done\n"
    "     (control not ready, bad data, cancelled, the printer failed), the export or help\n"
    "     could not be given, no hot key answered a key, a method failed or PrintReport\n"
    "     answered 999; or the control's window was asked for (no command, or --stay) and\n"
    "     there is no display to show it on\n"
    "  2  the command line is wrong\n"
    "  3  the control library cannot be loaded or the control cannot be created\n";

int Usage(bool asked = false) {
    (asked ? std::cout : std::cerr)
        << "usage: velora-host [--library PATH] [--stay] [--events] [--batch] [--verbose]\n"
           "                   [print | preview | design | export | about | help | --script \"...\"]\n"
           "With no command, or with --stay after the commands, the control's window stays open until\n"
           "it is closed; without a display the host says that it cannot be shown and exits 1.\n"
        << kExitCodes;
    return asked ? kExitDone : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // A print job frees and takes again the same large buffers for every page (16 MB ones among
    // them): keep them in the heap, up to the largest threshold glibc accepts, instead of
    // returning them to the system and faulting them in again.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // The command line first: --help and a wrong line are answered before there is an
    // application object, so they never need a display.
    std::string library;
    bool stay = false, events = false, verbose = false, batch = false;
    std::vector<std::string> statements;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library" && i + 1 < argc) library = argv[++i];
        else if (a == "--script" && i + 1 < argc) {
            for (const std::string& s : SplitScript(argv[++i])) statements.push_back(s);
        } else if (a == "--stay") stay = true;
        else if (a == "--events") events = true;
        else if (a == "--batch") batch = true;
        else if (a == "--verbose") verbose = true;
        else if (a == "-h" || a == "--help") return Usage(true);
        else if (!a.empty() && a[0] != '-') {
            // A command given as a word of its own is one of the buttons.
            if (!IsButtonCommand(a)) {
                std::cerr << "velora-host: unknown command: " << a << std::endl;
                return Usage();
            }
            statements.push_back(a);
        } else return Usage();
    }
    for (const std::string& s : statements)
        if (const std::string error = StatementError(s); !error.empty()) {
            std::cerr << "velora-host: " << error << std::endl;
            return Usage();
        }

    if (const std::string unopened = UseOffscreenWithoutDisplay(); !unopened.empty())
        std::cerr << "velora-host: " << unopened << "; the host works without a display" << std::endl;
    QuietenPlatformNotes();  // without a display it works in batch, as under offscreen
    Application app(argc, argv);
    const QString platform = QGuiApplication::platformName();
    const bool noDisplay = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    if (noDisplay) batch = true;
    if (library.empty()) library = JoinPath(ModuleFolderOf(reinterpret_cast<const void*>(&Usage)), "libPendrelProj.so");

    BatchPresenter batchPresenter;
    batchPresenter.verbose = verbose;
    if (batch) SetPresenter(&batchPresenter);

    InprocServer server;
    if (!server.Load(library)) {
        std::cerr << "velora-host: cannot load " << library << ": " << server.Error() << std::endl;
        return kExitNoControl;
    }
    if (FAILED(server.RegisterServer())) std::cerr << "velora-host: registration failed" << std::endl;

    int rc = kExitDone;
    {
        auto* window = new HostWindow;
        Host host;
        host.window = window;
        HRESULT hr = server.CreateInstance(CLSID_Pendrel, host.control);
        if (FAILED(hr)) {
            std::cerr << "velora-host: the control cannot be created: " << HresultText(hr) << std::endl;
            delete window;
            return kExitNoControl;
        }
        // The page's site: the control's request to close the page closes the window once the
        // current call has returned.
        ComPtr<HostClientSite> site = MakeComObject<HostClientSite>([window] {
            std::cout << "the control closes the page" << std::endl;
            QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
        });
        if (auto ole = host.control.As<IOleObject>()) ole->SetClientSite(site.Get());
        ComPtr<EventSink> sink = MakeComObject<EventSink>();
        sink->log = events;
        uint32_t cookie = 0;
        AdviseSink(host.control.Get(), DIID_IPendrelEvents, sink->GetUnknown(), &cookie);

        if (auto w = host.control.As<IPendrelWindow>()) host.controlWindow = w->Window();
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (host.controlWindow) layout->addWidget(host.controlWindow);
        window->show();
        ProcessMessages();

        // An error that reached the event dispatch (no handler of the control ended it) fails
        // the command during which it came.
        auto reachedDispatch = [&app, errors = 0](const std::string& during) mutable {
            if (app.UnguardedErrors() == errors) return false;
            errors = app.UnguardedErrors();
            std::cerr << "velora-host: " << during << ": an error left the control's handler" << std::endl;
            return true;
        };
        if (reachedDispatch("opening the control")) rc = kExitFailed;
        for (const std::string& s : statements) {
            if (!host.Run(s)) rc = kExitFailed;
            ProcessMessages();
            if (reachedDispatch(s)) rc = kExitFailed;
        }
        if ((statements.empty() || stay) && !window->closed) {
            if (noDisplay) {
                std::cerr << "velora-host: there is no display to show the control's window on; the host ends"
                          << std::endl;
                rc = kExitFailed;
            } else
                app.exec();
        }
        ProcessMessages();
        if (reachedDispatch("the window's loop")) rc = kExitFailed;

        // Give the control back its window before the page goes, then let it go.
        if (host.controlWindow) {
            layout->removeWidget(host.controlWindow);
            host.controlWindow->setParent(nullptr);
        }
        UnadviseSink(host.control.Get(), DIID_IPendrelEvents, cookie);
        if (auto ole = host.control.As<IOleObject>()) ole->SetClientSite(nullptr);
        host.control = nullptr;
        delete window;
    }
    if (server.CanUnloadNow() == S_OK) server.Unload();
    if (batch) SetPresenter(nullptr);
    return rc;
}
