// Whether a program has a display, decided before its application object is created: which
// platform a program that can work without a window then takes, and what it can say about it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/unused_display.h"
#include "platform/ui/desktop.h"

namespace {

// The four variables the decision reads, set (or unset) for a scope and given back after.
class DisplayEnvironment {
public:
    DisplayEnvironment(std::optional<std::string> platform, std::optional<std::string> display,
                       std::optional<std::string> wayland, std::optional<std::string> runtime) {
        Set("QT_QPA_PLATFORM", platform);
        Set("DISPLAY", display);
        Set("WAYLAND_DISPLAY", wayland);
        Set("XDG_RUNTIME_DIR", runtime);
    }
    ~DisplayEnvironment() {
        for (int i = 0; i < count_; ++i) {
            if (saved_[i].value) setenv(saved_[i].name, saved_[i].value->c_str(), 1);
            else unsetenv(saved_[i].name);
        }
    }
    DisplayEnvironment(const DisplayEnvironment&) = delete;
    DisplayEnvironment& operator=(const DisplayEnvironment&) = delete;

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    void Set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_[count_++] = {name, old ? std::optional<std::string>(old) : std::nullopt};
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    Saved saved_[4];
    int count_ = 0;
};

// A runtime folder of Wayland sockets, as a desktop session leaves it: "wayland-live", on which a
// compositor listens (it never takes a connection; its queue holds them); "wayland-full", whose
// queue is full, so that a connection that waited would wait for good; "wayland-dead", a socket
// file nobody listens on any more; and no "wayland-gone".
class WaylandSockets {
public:
    WaylandSockets() {
        char name[] = "/tmp/velora-wayland-XXXXXX";
        if (!mkdtemp(name)) return;
        folder_ = name;
        live_ = Listen("wayland-live", 64);  // room for every check's connection
        full_ = Listen("wayland-full", 0);
        const int dead = Listen("wayland-dead", 1);
        if (dead >= 0) ::close(dead);
        // Fill the full one's queue: a connection that does not wait is refused with EAGAIN.
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) return;
            queued_.push_back(fd);
            if (Connect(fd, "wayland-full") != 0) {
                queueFull_ = errno == EAGAIN;
                return;
            }
        }
    }
    ~WaylandSockets() {
        for (int fd : queued_) ::close(fd);
        Close();
        if (folder_.empty()) return;
        for (const char* name : {"wayland-live", "wayland-full", "wayland-dead"}) ::unlink(Address(name).sun_path);
        ::rmdir(folder_.c_str());
    }
    WaylandSockets(const WaylandSockets&) = delete;
    WaylandSockets& operator=(const WaylandSockets&) = delete;

    bool Ready() const { return live_ >= 0 && full_ >= 0 && queueFull_; }
    const std::string& Folder() const { return folder_; }
    // The compositors go: a connection waiting in a queue is refused.
    void Close() {
        for (int* fd : {&live_, &full_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

private:
    sockaddr_un Address(const char* name) const {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", folder_.c_str(), name);
        return address;
    }
    int Listen(const char* name, int backlog) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = Address(name);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, backlog) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        return fd;
    }
    int Connect(int fd, const char* name) const {
        const sockaddr_un address = Address(name);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }

    std::string folder_;
    int live_ = -1, full_ = -1;
    bool queueFull_ = false;
    std::vector<int> queued_;
};

std::optional<std::string> Platform() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A display counts when it can be reached: one named that no server answers to counts as none, as
// none named does, and the program says which. A Wayland display counts when a compositor listens
// on its socket, found in XDG_RUNTIME_DIR or at the absolute path named; a socket left behind, a
// removed one, one that cannot be found without XDG_RUNTIME_DIR count as none, past which an X
// display is looked for. A platform named other than xcb stands, and so does Qt's choice where a
// Wayland display answers. On a real X server (scripts/run-on-xvfb.sh, ctest's DisplayCheckOnX11)
// the display named is opened and counts, with or without xcb named, unless it lacks the screen
// named; behind a Wayland display that does not answer, xcb is named for Qt.
TEST(DisplayCheck, ADisplayCountsWhenItCanBeOpened) {
    WaylandSockets sockets;
    ASSERT_TRUE(sockets.Ready());
    const std::string runtime = sockets.Folder();
    const std::string unused = testing_support::UnusedDisplay();
    const std::string unopened = "the display " + unused + " cannot be opened";
    const std::string gone = "the Wayland display wayland-gone cannot be opened";
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* what;
        std::optional<std::string> platform, display, wayland, runtime;
        bool has;
        std::string unopened;
        std::optional<std::string> platformAfter;  // QT_QPA_PLATFORM after UseOffscreenWithoutDisplay
    };
    std::vector<Case> cases = {
        {"nothing named", none, none, none, runtime, false, "", "offscreen"},
        {"an empty DISPLAY", none, "", none, runtime, false, "", "offscreen"},
        {"a display that cannot be opened", none, unused, none, runtime, false, unopened, "offscreen"},
        {"xcb named, its display cannot be opened", "xcb", unused, none, runtime, false, unopened, "offscreen"},
        {"xcb with options named, a Wayland display only", "xcb:nograb", none, "wayland-live", runtime, false, "",
         "offscreen"},
        {"the offscreen platform named", "offscreen", unused, none, runtime, true, "", "offscreen"},
        {"another platform named", "minimal", none, none, runtime, true, "", "minimal"},
        {"a platform whose name begins like xcb", "xcbx", unused, none, runtime, true, "", "xcbx"},
        {"a Wayland display that answers: Qt chooses", none, unused, "wayland-live", runtime, true, "", none},
        {"a Wayland display whose queue is full", none, none, "wayland-full", runtime, true, "", none},
        {"a Wayland display at its absolute path", none, none, runtime + "/wayland-live", none, true, "", none},
        {"a Wayland socket removed", none, none, "wayland-gone", runtime, false, gone, "offscreen"},
        {"a Wayland socket nobody listens on", none, none, "wayland-dead", runtime, false,
         "the Wayland display wayland-dead cannot be opened", "offscreen"},
        {"a Wayland socket removed, at its absolute path", none, none, runtime + "/wayland-gone", runtime, false,
         "the Wayland display " + runtime + "/wayland-gone cannot be opened", "offscreen"},
        {"a Wayland display without XDG_RUNTIME_DIR", none, none, "wayland-live", none, false,
         "the Wayland display wayland-live cannot be opened", "offscreen"},
        {"a Wayland socket path too long for an address", none, none, runtime + "/" + std::string(120, 'w'), runtime,
         false, "the Wayland display " + runtime + "/" + std::string(120, 'w') + " cannot be opened", "offscreen"},
        {"a Wayland socket removed, a display that cannot be opened", none, unused, "wayland-gone", runtime, false,
         gone + " and " + unopened, "offscreen"},
    };
    if (std::getenv("VELORA_EXPECT_X11")) {
        const char* live = std::getenv("DISPLAY");
        ASSERT_NE(live, nullptr);
        const std::string display = live;
        // The server's display with the screen it lacks: run-on-xvfb.sh's server has one.
        const std::string screen9 = display.substr(0, display.find('.', display.rfind(':'))) + ".9";
        const std::string noScreen = "the display " + screen9 + " has no screen 9";
        cases.push_back({"the X server's display", none, live, none, runtime, true, "", none});
        cases.push_back({"xcb named, the X server's display", "xcb", live, none, runtime, true, "", "xcb"});
        cases.push_back({"a screen the X server lacks", none, screen9, none, runtime, false, noScreen, "offscreen"});
        cases.push_back({"xcb named, a screen the X server lacks", "xcb", screen9, none, runtime, false, noScreen,
                         "offscreen"});
        cases.push_back({"a Wayland socket removed, the X server's display: xcb", none, live, "wayland-gone", runtime,
                         true, "", "xcb"});
        cases.push_back({"a Wayland socket nobody listens on, the X server's display: xcb", none, live, "wayland-dead",
                         runtime, true, "", "xcb"});
        cases.push_back({"a Wayland socket removed, a screen the X server lacks", none, screen9, "wayland-gone",
                         runtime, false, gone + " and " + noScreen, "offscreen"});
        cases.push_back({"a Wayland display that answers and the X server's display: Qt chooses", none, live,
                         "wayland-live", runtime, true, "", none});
    }
    struct Decision {
        bool has = false, hasAgain = false;
        std::string said = "left over", offscreenSaid;
        std::optional<std::string> platformAfter;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayEnvironment env(c.platform, c.display, c.wayland, c.runtime);
        std::future<Decision> decided = std::async(std::launch::async, [] {
            Decision d;
            d.has = plat::HasDisplay(&d.said);
            d.hasAgain = plat::HasDisplay();
            d.offscreenSaid = plat::UseOffscreenWithoutDisplay();
            d.platformAfter = Platform();
            return d;
        });
        // The guard only keeps a check that waits on a compositor's queue from hanging the test.
        if (decided.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the check waited on a Wayland socket";
            sockets.Close();
        }
        const Decision d = decided.get();
        EXPECT_EQ(d.has, c.has);
        EXPECT_EQ(d.said, c.unopened);
        EXPECT_EQ(d.hasAgain, c.has);
        EXPECT_EQ(d.offscreenSaid, c.unopened);
        EXPECT_EQ(d.platformAfter, c.platformAfter);
    }
}

}  // namespace
