// The user-interface thread rule: the process-wide objects (the printer unit, the designer and
// preview forms, the dialogs held in globals, the wrap switch) are created, read and changed on
// the user-interface thread only. AssertUiThread checks it in debug builds and costs nothing
// in release builds.
#pragma once

namespace plat {

// True on the thread that runs the application's event loop (without an application object:
// the first thread that asked).
bool OnUiThread();
// Reports the misuse on stderr and aborts.
[[noreturn]] void UiThreadViolation(const char* what);

inline void AssertUiThread([[maybe_unused]] const char* what) {
#ifndef NDEBUG
    if (!OnUiThread()) UiThreadViolation(what);
#endif
}

}  // namespace plat
