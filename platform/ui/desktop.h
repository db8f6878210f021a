// What the desktop around the program offers: a display, programs that open files.
#pragma once
#include <string>

namespace plat {

// Whether the program has a display to show windows on, asked before its application object is
// created (Qt ends a program whose display it cannot open). False when neither DISPLAY nor
// WAYLAND_DISPLAY is set, or when the X display named does not answer (a closed ssh -X session,
// a job started with an old DISPLAY): `unopened` then says which ("the display :5 cannot be
// opened"); it is emptied otherwise. True when QT_QPA_PLATFORM names a platform other than xcb
// (that choice stands), and with WAYLAND_DISPLAY set unless xcb is asked for (Qt chooses).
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
