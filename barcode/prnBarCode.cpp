#include "barcode/prnBarCode.h"

#include "barcode/korvid.h"
#include "platform/base/dynlib.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

using namespace plat;

namespace {

void ShowBox(const char* utf8Text, unsigned icon) {
    CurrentPresenter().MessageBox(G(utf8Text), G("系统提示"), MB_OK | icon);
}

const char kLoadFailed[] = "调用动态库[Korvid.dll]不成功！";
const char kNoFunction[] = "装入函数失败可能是korvid.dll不存在";
const char kUnknownError[] = "出现未知错误";

// The barcode library for the span of one call: loaded from the folder of this control
// library (never from the current folder), freed when the call is done with it. Each call
// holds its own handle, so a call made while another is inside the library cannot free it
// under the first.
class Korvid {
public:
    // Loads the library; shows the box and returns false when it cannot be loaded.
    bool Load() {
        const std::string folder = ModuleFolderOf(reinterpret_cast<const void*>(&ShowBox));
        if (!lib_.LoadFromFolder(folder, KORVID_FILE_NAME)) {
            ShowBox(kLoadFailed, MB_ICONINFORMATION);
            return false;
        }
        setBarConfig_ = lib_.Function<SetBarConfigProc>(KORVID_SET_BAR_CONFIG);
        printBarOutEx_ = lib_.Function<PrintBarOutExProc>(KORVID_PRINT_BAR_OUT_EX);
        return true;
    }
    void Free() {
        setBarConfig_ = nullptr;
        printBarOutEx_ = nullptr;
        lib_.Free();
    }
    SetBarConfigProc SetBarConfig() const { return setBarConfig_; }
    PrintBarOutExProc PrintBarOutEx() const { return printBarOutEx_; }

private:
    DynLib lib_;
    SetBarConfigProc setBarConfig_ = nullptr;
    PrintBarOutExProc printBarOutEx_ = nullptr;
};

}  // namespace

const DispatchTable& CprnBarCode::DispatchMembers() {
    using Entry = DispatchTableOf<CprnBarCode>::Entry;
    static const DispatchTableOf<CprnBarCode> table({
        Entry{"SetBarCode", DISPID_SetBarCode, MemberKind::Method, {In("nBarNumber", VT_BSTR)},
              [](CprnBarCode& self, DispCall& call) { return self.SetBarCode(call.Arg(0).Str()); }}
            .Doc("method SetBarCode"),
        Entry{"prnBarCode", DISPID_prnBarCode, MemberKind::Method, {In("ncopy", VT_I4)},
              [](CprnBarCode& self, DispCall& call) { return self.prnBarCode(call.Int(0)); }}
            .Doc("method PrnBarCode"),
    });
    return table;
}

const std::shared_ptr<const TypeLibDesc>& StrixelTypeLib() {
    static const auto lib = std::make_shared<const TypeLibDesc>(TypeLibDesc{
        "STRIXELLib",
        LIBID_STRIXELLib,
        1,
        0,
        0,
        "Strixel 1.0 Type Library",
        {
            {"IprnBarCode", IID_IprnBarCode, TKIND_INTERFACE,
             TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, "IprnBarCode Interface",
             FuncsOf(CprnBarCode::DispatchMembers(), true), {}, {}},
            {"prnBarCode", CLSID_prnBarCode, TKIND_COCLASS, TYPEFLAG_FCANCREATE, "prnBarCode Class", {}, {},
             {{"IprnBarCode", IMPLTYPEFLAG_FDEFAULT}}},
        },
    });
    return lib;
}

HRESULT CprnBarCode::DispatchTypeInfo(ITypeInfo** out) { return TypeInfoOf(StrixelTypeLib(), IID_IprnBarCode, out); }

HRESULT CprnBarCode::SetBarCode(const BSTR& /*nBarNumber: accepted, not used*/) {
    return ComGuard([&]() -> HRESULT {
        Korvid korvid;
        if (!korvid.Load()) {
            SetComError(G(kLoadFailed));
            return E_FAIL;
        }
        SetBarConfigProc setBarConfig = korvid.SetBarConfig();
        if (!setBarConfig) {
            korvid.Free();
            ShowBox(kNoFunction, MB_ICONSTOP);
            return S_FALSE;
        }
        setBarConfig();
        korvid.Free();
        return S_OK;
    });
}

HRESULT CprnBarCode::prnBarCode(int32_t ncopy) {
    return ComGuard([&]() -> HRESULT {
        Korvid korvid;
        if (!korvid.Load()) {
            SetComError(G(kLoadFailed));
            return E_FAIL;
        }
        PrintBarOutExProc printBarOutEx = korvid.PrintBarOutEx();
        if (!printBarOutEx) {
            korvid.Free();
            ShowBox(kNoFunction, MB_ICONSTOP);
            return S_FALSE;
        }
        const uint8_t result = printBarOutEx(ncopy);
        korvid.Free();  // freed before the result is examined
        switch (result) {
            case 1: ShowBox(kUnknownError, MB_ICONSTOP); return S_FALSE;
            case 3: ShowBox(kNoFunction, MB_ICONSTOP); return S_FALSE;
            default: return S_OK;
        }
    });
}

CprnBarCode::~CprnBarCode() { delete window_.data(); }

HRESULT CprnBarCode::GetExtent(SIZEL* himetric) {
    if (!himetric) return E_POINTER;
    *himetric = {kExtent, kExtent};
    return S_OK;
}

QWidget* CprnBarCode::Window() {
    if (!window_) {
        // No painting of its own and no filled background: the window shows what lies behind it.
        window_ = new QWidget;
        window_->setAutoFillBackground(false);
        window_->resize(HimetricToPixels(kExtent, window_->logicalDpiX()),
                        HimetricToPixels(kExtent, window_->logicalDpiY()));
    }
    return window_;
}
