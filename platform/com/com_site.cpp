/*
 * Reaches a control's host page window. QueryHostWindow goes from a client site to its
 * IServiceProvider and asks for IID_IHTMLWindow2. HostClientSite answers that request with a fresh
 * HostWindow whose close runs the site's onClose.
 */
#include "platform/com/com_site.h"

namespace plat {
namespace {

class HostWindow final : public ComObject<IHostWindow> {
public:
    explicit HostWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}
    HRESULT close() override {
        // A site built without onClose reports close as not implemented rather than succeeding
        // silently.
        if (!onClose_) return E_NOTIMPL;
        return ComGuard([&] {
            onClose_();
            return S_OK;
        });
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

HRESULT QueryHostWindow(IOleClientSite* site, ComPtr<IHostWindow>& window) {
    window = nullptr;
    if (!site) return E_POINTER;
    ComPtr<IServiceProvider> provider;
    HRESULT hr = site->QueryInterface(IServiceProvider::IID, provider.PutVoid());
    if (FAILED(hr)) return hr;
    if (!provider) return E_NOINTERFACE;
    hr = provider->QueryService(IID_IHTMLWindow2, IID_IHTMLWindow2, window.PutVoid());
    // A success that leaves window null becomes E_NOINTERFACE, so callers can rely on a non-null
    // window on success.
    if (SUCCEEDED(hr) && !window) return E_NOINTERFACE;
    return hr;
}

HRESULT HostClientSite::QueryService(REFIID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(service == IID_IHTMLWindow2)) return E_NOINTERFACE;
    return ComGuard([&] {
        // Each request makes a new HostWindow; when the query for iid fails, that object is
        // released with window.
        ComPtr<HostWindow> window = MakeComObject<HostWindow>(onClose_);
        return window->QueryInterface(iid, out);
    });
}

}  // namespace plat
