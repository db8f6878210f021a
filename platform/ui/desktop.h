// What the desktop around the program offers: a display, programs that open files.
#pragma once
#include <string>

namespace plat {

// A program that can do its work without a window calls this before it creates its
// application object: with no display to talk to (and no platform chosen) Qt's offscreen
// platform is taken, so fonts and painting work and nothing waits for a display.
void UseOffscreenWithoutDisplay();
// Drops the offscreen platform's note, given for every window shown, that it passes no size
// hints on to a window manager; every other message goes on as before.
void QuietenPlatformNotes();
// True when the desktop names a program that opens files of this file's type.
bool HasOpenHandler(const std::string& path);

}  // namespace plat
