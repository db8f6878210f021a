/*
 * Keeps keys without modifiers for one owner each and runs the owner's handler when they are
 * pressed. A HotKeyGrab child of the application object, named after the key, is the process-wide
 * record, and every look-up scans the application's children. On X11 the key code is grabbed on
 * the root window with each lock-modifier combination, and a native filter posts the private event
 * to the grab. Elsewhere, an application event filter maps unmodified key presses to their grab.
 * RegisterHotKey builds the grab and registers it with the display before parenting it, and the
 * owner's destruction or UnregisterHotKey ends it.
 */
#include "platform/ui/hotkeys.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/ui/handler.h"

#if VELORA_HAVE_X11
#include <xcb/xcb.h>
#endif

namespace plat {
namespace {

// The event that carries a press to the key's grab object (the value of WM_HOTKEY above User).
constexpr QEvent::Type kHotKeyEvent = static_cast<QEvent::Type>(QEvent::User + 786);
// Grab objects are children of the application object named by their key; every copy of this
// unit finds them there.
constexpr char kGrabPrefix[] = "veloraHotKey:";
// Set only on grabs held through X11; the native filter finds a grab by this key code.
constexpr char kKeycodeProperty[] = "veloraX11Keycode";

// For example, VK_F8 (119) gives the name prefix followed by "119".
QString GrabName(int vk) { return QString::fromLatin1(kGrabPrefix) + QString::number(vk); }

bool Supported(int vk) { return vk == VK_ESCAPE || vk == VK_F7 || vk == VK_F8 || vk == VK_F9; }

int VirtualKeyOf(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_F7: return VK_F7;
        case Qt::Key_F8: return VK_F8;
        case Qt::Key_F9: return VK_F9;
        default: return 0;
    }
}

// Matches by name only, so grabs made by another copy of this unit are found too. Released grabs
// have an empty name and are skipped.
QObject* FindGrab(int vk) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    const QString name = GrabName(vk);
    for (QObject* child : app->children())
        if (child->objectName() == name) return child;
    return nullptr;
}

// The prefix test skips unrelated children; a grab without the property, such as one made under
// the in-process filter, gives an invalid variant and never matches.
QObject* FindGrabByKeycode(int keycode) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    for (QObject* child : app->children()) {
        if (!child->objectName().startsWith(QLatin1String(kGrabPrefix))) continue;
        QVariant code = child->property(kKeycodeProperty);
        if (code.isValid() && code.toInt() == keycode) return child;
    }
    return nullptr;
}

#if VELORA_HAVE_X11
struct X11Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

// False unless a GUI application runs on the xcb platform with a live connection and at least one
// screen; the first screen's root window is used.
bool CurrentX11(X11Display& x) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* native = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!native || !native->connection()) return false;
    x.connection = native->connection();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
    if (!screens.rem) return false;
    x.root = screens.data->root;
    return true;
}

// The lock modifiers a grab must also cover so that Caps Lock or Num Lock do not hide the key.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

uint32_t KeysymOf(int vk) {
    switch (vk) {
        case VK_ESCAPE: return 0xff1b;  // XK_Escape
        case VK_F7: return 0xffc4;      // XK_F7
        case VK_F8: return 0xffc5;
        case VK_F9: return 0xffc6;
        default: return 0;
    }
}

// The first key code whose keyboard mapping holds keysym; 0 when none does.
int KeycodeOf(const X11Display& x, uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(x.connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // Asks for the mapping of every key code in the server's range. The keysyms come back in rows
    // of keysyms_per_keycode, one row per key code.
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        x.connection, xcb_get_keyboard_mapping(x.connection, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)),
        nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    int found = 0;
    for (int i = 0; i < total && perCode > 0; ++i) {
        if (syms[i] == keysym) {
            // The index is turned into a row. With first 8, four keysyms per code and a match at i
            // = 37, the code is 8 + 37 / 4 = 17.
            found = first + i / perCode;
            break;
        }
    }
    // The reply is allocated by xcb and must be released with free.
    free(reply);
    return found;
}

// Releases only the first `variants` lock combinations, so that a failed Grab undoes just the
// grabs it made.
void Ungrab(const X11Display& x, int keycode, size_t variants) {
    for (size_t i = 0; i < variants; ++i)
        xcb_ungrab_key(x.connection, static_cast<xcb_keycode_t>(keycode), x.root, kLockVariants[i]);
    xcb_flush(x.connection);
}

// Grabs the key on the root window; false (nothing left grabbed) when another client holds it.
bool Grab(const X11Display& x, int keycode) {
    size_t done = 0;
    for (uint16_t mods : kLockVariants) {
        // Uses the checked request with an immediate check, so that a key already held by another
        // client fails here rather than later as an asynchronous error.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(x.connection, 1, x.root, mods,
                                                        static_cast<xcb_keycode_t>(keycode), XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(x.connection, cookie)) {
            free(error);
            Ungrab(x, keycode, done);
            return false;
        }
        ++done;
    }
    return true;
}

// Key presses of grabbed keys, as they come from the X server.
class X11KeyFilter : public QAbstractNativeEventFilter {
public:
    // Handles only xcb events. Masking 0x7f clears the bit that marks an event sent by another
    // client, so such events are treated as key events too.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        auto* key = static_cast<xcb_key_press_event_t*>(message);
        QObject* grab = FindGrabByKeycode(key->detail);
        if (!grab) return false;
        // Both press and release of a grabbed key are consumed, but only the press is posted. The
        // posted event is handled later, on the event loop.
        if (kind == XCB_KEY_PRESS) QCoreApplication::postEvent(grab, new QEvent(kHotKeyEvent));
        return true;
    }
};

void InstallX11Filter() {
    // Installed once per copy of this unit and never removed; the filter is never deleted.
    static X11KeyFilter* filter = nullptr;
    if (filter) return;
    filter = new X11KeyFilter;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}
#endif

// Key presses in the windows of this process, when keys cannot be grabbed system-wide.
class AppKeyFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad is ignored so that a key from the keypad still counts. Any other modifier, such
        // as Shift+F7, lets the key through untouched.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        const int vk = VirtualKeyOf(key->key());
        if (!vk) return false;
        QObject* grab = FindGrab(vk);
        if (!grab) return false;
        QCoreApplication::postEvent(grab, new QEvent(kHotKeyEvent));
        return true;
    }
};

void InstallAppFilter() {
    // The filter is owned by the application object; the QPointer makes it be created again if the
    // application object has been destroyed.
    static QPointer<AppKeyFilter> filter;
    if (filter) return;
    filter = new AppKeyFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

// One held key: a child of the application object that runs its owner's handler.
class HotKeyGrab : public QObject {
public:
    HotKeyGrab(QObject* owner, int id, int vk, HotKeyHandler handler)
        : owner_(owner), id_(id), handler_(std::move(handler)) {
        setObjectName(GrabName(vk));
    }
    // A grab deleted through its parent or owner still gives its X11 key back.
    ~HotKeyGrab() override { Release(); }

    QObject* Owner() const { return owner_; }
    int Id() const { return id_; }
#if VELORA_HAVE_X11
    void SetX11(const X11Display& x, int keycode) {
        x11_ = x;
        keycode_ = keycode;
        setProperty(kKeycodeProperty, keycode);
    }
#endif
    // Gives the key back (to the display as well) and hides the object from look-ups.
    void Release() {
        // Clearing the name first hides the grab from FindGrab at once, so the key can be
        // registered again before a deferred delete runs.
        setObjectName(QString());
#if VELORA_HAVE_X11
        // Zero means no X11 key is held; it is reset so that a second Release, as from the
        // destructor after UnregisterHotKey, ungrabs nothing.
        if (keycode_) {
            Ungrab(x11_, keycode_, std::size(kLockVariants));
            keycode_ = 0;
            setProperty(kKeycodeProperty, QVariant());
        }
#endif
    }

    bool event(QEvent* e) override {
        if (e->type() != kHotKeyEvent) return QObject::event(e);
        // Handling stops once the owner has gone (the QPointer is null) or the key has been
        // released; the event is still consumed.
        if (owner_ && !objectName().isEmpty() && handler_) {
            // The copy keeps the callable alive even if the grab is destroyed during the call, for
            // example by the owner's deletion.
            HotKeyHandler handler = handler_;  // the handler may release this key
            RunHandler([&] { handler(id_); });
        }
        return true;
    }

private:
    QPointer<QObject> owner_;
    int id_;
    HotKeyHandler handler_;
#if VELORA_HAVE_X11
    X11Display x11_;
    int keycode_ = 0;
#endif
};

}  // namespace

// Fails if the key is already held, even by the same owner.
bool RegisterHotKey(QObject* owner, int id, int vk, HotKeyHandler handler) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !owner || !Supported(vk) || FindGrab(vk)) return false;
    auto* grab = new HotKeyGrab(owner, id, vk, std::move(handler));
#if VELORA_HAVE_X11
    X11Display x;
    if (CurrentX11(x)) {
        const int keycode = KeycodeOf(x, KeysymOf(vk));
        if (keycode == 0 || !Grab(x, keycode)) {
            // The grab has no parent yet and its key code is still zero, so deleting it here
            // ungrabs nothing.
            grab->setObjectName(QString());
            delete grab;
            return false;
        }
        grab->SetX11(x, keycode);
        InstallX11Filter();
    } else {
        InstallAppFilter();
    }
#else
    InstallAppFilter();
#endif
    // Parenting publishes the grab; FindGrab and the filters see it only from here on.
    grab->setParent(app);
    // grab is the context object, so the connection ends if the grab is deleted first; otherwise
    // the owner's destruction deletes the grab at once.
    QObject::connect(owner, &QObject::destroyed, grab, [grab] { delete grab; });
    return true;
}

bool UnregisterHotKey(QObject* owner, int id) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !owner) return false;
    for (QObject* child : app->children()) {
        // A grab already released is skipped by the empty-name test, so a second call for the same
        // id returns false.
        auto* grab = dynamic_cast<HotKeyGrab*>(child);  // only this unit's own grabs
        if (grab && grab->Owner() == owner && grab->Id() == id && !grab->objectName().isEmpty()) {
            grab->Release();
            // The deferred delete lets this be called from the key's own handler while the grab's
            // event function is still on the stack.
            grab->deleteLater();
            return true;
        }
    }
    return false;
}

bool HotKeyRegistered(int vk) { return FindGrab(vk) != nullptr; }

bool InjectHotKey(int vk) {
    QObject* grab = FindGrab(vk);
    if (!grab) return false;
    QEvent event(kHotKeyEvent);
    // Delivered synchronously, so the handler has run when this returns.
    QCoreApplication::sendEvent(grab, &event);
    return true;
}

bool DebuggerAttached() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The prefix is ten characters; atol skips the tab after it. A tracer's process id gives
        // true, and 0 gives false; without the file or the line the answer is false.
        if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
    }
    return false;
}

// Checks only the display in use now; keys registered earlier keep the method chosen when they
// were registered.
bool HotKeysSystemWide() {
#if VELORA_HAVE_X11
    X11Display x;
    return CurrentX11(x);
#else
    return false;
#endif
}

}  // namespace plat
