// The control's place in its host: the client site the host gives a control, the service
// provider behind it and the host window (the page) that the control may ask to close.
#pragma once
#include <functional>

#include "platform/com/com.h"

class QWidget;

namespace plat {

// The host's site for one embedded control.
class IOleClientSite : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00000118-0000-0000-C000-000000000046}");
    using Parent = IUnknown;
    // Asks the host to make the control visible.
    virtual HRESULT ShowObject() = 0;

protected:
    ~IOleClientSite() = default;
};

class IServiceProvider : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{6D5140C1-7436-11CE-8034-00AA006009FA}");
    using Parent = IUnknown;
    virtual HRESULT QueryService(REFIID service, REFIID iid, void** out) = 0;

protected:
    ~IServiceProvider() = default;
};

// The window of the page that hosts the control; asked for as service and interface
// IID_IHTMLWindow2.
class IHostWindow : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{332C4427-26CB-11D0-B483-00C04FD90119}");
    using Parent = IUnknown;
    // Closes the host page.
    virtual HRESULT close() = 0;

protected:
    ~IHostWindow() = default;
};
inline constexpr GUID IID_IHTMLWindow2 = IHostWindow::IID;

// What a control offers its host for embedding: the host hands over its site.
class IOleObject : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00000112-0000-0000-C000-000000000046}");
    using Parent = IUnknown;
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;

protected:
    ~IOleObject() = default;
};

// The host window reached through the site: the site as IServiceProvider, QueryService with
// IID_IHTMLWindow2 as service and interface. Fails (E_NOINTERFACE, E_POINTER...) when there is
// no site, no service provider or no window.
HRESULT QueryHostWindow(IOleClientSite* site, ComPtr<IHostWindow>& window);

// A ready client site for hosts and tests: its service provider yields a host window whose
// close runs onClose.
class HostClientSite final : public ComObject<IOleClientSite, IServiceProvider> {
public:
    explicit HostClientSite(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
    HRESULT ShowObject() override { return S_OK; }
    HRESULT QueryService(REFIID service, REFIID iid, void** out) override;

private:
    std::function<void()> onClose_;
};

// A size in HIMETRIC units (0.01 mm).
struct SIZEL {
    int32_t cx = 0;
    int32_t cy = 0;
};

// A control's window for its host: its extent and the widget that the host puts into its own
// window. The widget belongs to the control; the host must not delete it.
class IControlWindow : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{0B6E3F52-8C41-4D7A-9E25-71C3A9D04E68}");
    using Parent = IUnknown;
    virtual HRESULT GetExtent(SIZEL* himetric) = 0;
    // Created on first request; null when it cannot be made.
    virtual QWidget* Window() = 0;

protected:
    ~IControlWindow() = default;
};

// Pixels for a HIMETRIC length at dpi pixels per inch (2540 HIMETRIC to the inch), rounded.
constexpr int HimetricToPixels(int32_t himetric, int dpi) {
    return static_cast<int>((static_cast<int64_t>(himetric) * dpi + 1270) / 2540);
}

// A control's keeping of its site (IOleObject).
class ClientSiteHolder {
public:
    HRESULT Set(IOleClientSite* site) {
        site_ = site;
        return S_OK;
    }
    HRESULT Get(IOleClientSite** out) const { return CopyOut(site_.Get(), out); }
    IOleClientSite* Site() const { return site_.Get(); }

private:
    ComPtr<IOleClientSite> site_;
};

}  // namespace plat
