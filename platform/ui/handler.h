// The boundary of a window's handlers: slots, event functions, event filters, timers.
//
// Qt's frames between the event loop and a handler have no cleanup (the distribution builds
// QtGui and QtWidgets without exception tables), so an error must end in the handler that
// raised it. A handler runs its body through RunHandler, or is connected as Handler(...): an
// error that leaves the body is shown in a message box (the application's name as title, the
// stop icon) and goes no further. A handler's own messages are shown before, by its own catches.
#pragma once
#include <concepts>
#include <exception>
#include <utility>

namespace plat {

// Shows an error that left a handler: the application's name as title, the error's text, the
// stop icon, through the presenter. An error raised while such a box is up goes to the error
// output instead, so that a handler failing again and again (a paint event) cannot pile up boxes.
void ShowException(const std::exception& error);
void ShowUnknownException();

// Shows the error being handled; only inside a catch block. Never throws: when the box
// cannot be shown the error output gets the text.
void ShowCaughtError() noexcept;

// Runs handler; an error that leaves it is shown and ends here.
template <class F>
void RunHandler(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        ShowCaughtError();
    }
}

// The same for a handler with a result (an event filter, an event function): `failed` when
// an error left it.
template <class R, class F>
R RunHandler(F&& handler, R failed) noexcept {
    try {
        return std::forward<F>(handler)();
    } catch (...) {
        ShowCaughtError();
    }
    return failed;
}

// A slot for connect() that runs handler through RunHandler, with as many of the signal's
// arguments as handler takes:
//   connect(button, &QPushButton::clicked, this, plat::Handler([this] { Save(); }));
template <class F>
auto Handler(F handler) {
    return [handler = std::move(handler)](auto&&... args) mutable
        requires std::invocable<F&, decltype(args)...>
    { RunHandler([&] { handler(std::forward<decltype(args)>(args)...); }); };
}

}  // namespace plat
