// What the desktop around the program offers: a display, programs that open files.
#pragma once
#include <string>

namespace plat {

// Whether the program has a display to show windows on, asked before its application object is
// created (Qt ends a program whose display it cannot open). A display counts when it can be
// reached: a Wayland display (WAYLAND_DISPLAY) when a compositor listens on its socket (an
// absolute name is the socket's path, any other lies in XDG_RUNTIME_DIR), an X display (DISPLAY)
// when its server answers and has the screen named. False when none is named or none of those
// named can be reached (a closed ssh -X session, a job started with an old DISPLAY, a terminal
// multiplexer kept from a closed desktop session, ":0.9" on a server of one screen): `unopened`
// then says which ("the display :5 cannot be opened", "the display :0.9 has no screen 9", "the
// Wayland display wayland-1 cannot be opened"); it is emptied otherwise. True when
// QT_QPA_PLATFORM names a platform other than xcb (that choice stands), and with a Wayland
// display that answers unless xcb is asked for (Qt chooses). Where the display is X while the
// Wayland display named does not answer and no platform is named, it names xcb in
// QT_QPA_PLATFORM, so that Qt goes to X without trying Wayland first.
bool HasDisplay(std::string* unopened = nullptr);
// A program that can do its work without a window calls this before it creates its
// application object: without a display (HasDisplay) Qt's offscreen platform is taken, so
// fonts and painting work and nothing waits for a display. Returns what HasDisplay said of a
// display that was named but cannot be opened, for the program to say; else empty.
std::string UseOffscreenWithoutDisplay();
// Drops the offscreen platform's note, given for every window shown, that it passes no size
// hints on to a window manager; every other message goes on as before.
void QuietenPlatformNotes();
// True when the desktop names a program that opens files of this file's type.
bool HasOpenHandler(const std::string& path);

}  // namespace plat
