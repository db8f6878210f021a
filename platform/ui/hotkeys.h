// Hot keys: keys without modifiers that reach their owner wherever the focus is.
//
// On an X11 display the keys are grabbed on the root window, so they arrive whichever program
// has the focus; elsewhere (offscreen, Wayland) an application-wide event filter catches them in
// the windows of this process. A key is held by one owner in the whole process: the table of
// held keys is published on the application object, so the copies of this unit inside loaded
// libraries share it. Everything runs on the user-interface thread.
#pragma once
#include <functional>

class QObject;

namespace plat {

// Virtual-key codes of the keys the system registers.
enum : int { VK_ESCAPE = 27, VK_F7 = 118, VK_F8 = 119, VK_F9 = 120 };

// Called with the identifier given at registration.
using HotKeyHandler = std::function<void(int id)>;

// Registers key vk (one of the codes above) for owner. false when the key is taken by any
// owner in this process or, on X11, by another program, or when vk is not supported. The
// registration ends with UnregisterHotKey or when owner is destroyed.
bool RegisterHotKey(QObject* owner, int id, int vk, HotKeyHandler handler);
// Releases owner's key registered with id; false when there is none.
bool UnregisterHotKey(QObject* owner, int id);
// True when some owner in this process holds vk.
bool HotKeyRegistered(int vk);
// Delivers a press of vk to its owner as the system would (tests, scripts); false when no
// owner holds it.
bool InjectHotKey(int vk);
// True when a debugger is attached to the process (its tracer).
bool DebuggerAttached();
// True when keys are grabbed system-wide (an X11 display), false for the in-process filter.
bool HotKeysSystemWide();

}  // namespace plat
