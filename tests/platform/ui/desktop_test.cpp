// Whether a program has a display, decided before its application object is created: which
// platform a program that can work without a window then takes, and what it can say about it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/unused_display.h"
#include "platform/ui/desktop.h"

namespace {

// The three variables the decision reads, set (or unset) for a scope and given back after.
class DisplayEnvironment {
public:
    DisplayEnvironment(std::optional<std::string> platform, std::optional<std::string> display,
                       std::optional<std::string> wayland) {
        Set("QT_QPA_PLATFORM", platform);
        Set("DISPLAY", display);
        Set("WAYLAND_DISPLAY", wayland);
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
    Saved saved_[3];
    int count_ = 0;
};

std::optional<std::string> Platform() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A display counts when it can be opened: one named that no server answers to counts as none, as
// none named does, and the program says which. A platform named other than xcb stands, and so
// does Qt's choice where a Wayland display is named. On a real X server (scripts/run-on-xvfb.sh,
// ctest's DisplayCheckOnX11) the display named is opened and counts, with or without xcb named.
TEST(DisplayCheck, ADisplayCountsWhenItCanBeOpened) {
    const std::string unused = testing_support::UnusedDisplay();
    const std::string unopened = "the display " + unused + " cannot be opened";
    const std::nullopt_t none = std::nullopt;
    struct Case {
        const char* what;
        std::optional<std::string> platform, display, wayland;
        bool has;
        std::string unopened;
        std::optional<std::string> platformAfter;  // QT_QPA_PLATFORM after UseOffscreenWithoutDisplay
    };
    std::vector<Case> cases = {
        {"nothing named", none, none, none, false, "", "offscreen"},
        {"an empty DISPLAY", none, "", none, false, "", "offscreen"},
        {"a display that cannot be opened", none, unused, none, false, unopened, "offscreen"},
        {"xcb named, its display cannot be opened", "xcb", unused, none, false, unopened, "offscreen"},
        {"xcb with options named, a Wayland display only", "xcb:nograb", none, "wayland-0", false, "", "offscreen"},
        {"the offscreen platform named", "offscreen", unused, none, true, "", "offscreen"},
        {"another platform named", "minimal", none, none, true, "", "minimal"},
        {"a platform whose name begins like xcb", "xcbx", unused, none, true, "", "xcbx"},
        {"a Wayland display named: Qt chooses", none, unused, "wayland-0", true, "", none},
    };
    if (std::getenv("VELORA_EXPECT_X11")) {
        const char* live = std::getenv("DISPLAY");
        ASSERT_NE(live, nullptr);
        cases.push_back({"the X server's display", none, live, none, true, "", none});
        cases.push_back({"xcb named, the X server's display", "xcb", live, none, true, "", "xcb"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayEnvironment env(c.platform, c.display, c.wayland);
        std::string said = "left over";
        EXPECT_EQ(plat::HasDisplay(&said), c.has);
        EXPECT_EQ(said, c.unopened);
        EXPECT_EQ(plat::HasDisplay(), c.has);
        EXPECT_EQ(plat::UseOffscreenWithoutDisplay(), c.unopened);
        EXPECT_EQ(Platform(), c.platformAfter);
    }
}

}  // namespace
