// The barcode print control: each method loads "Korvid.dll" from the control's own folder,
// calls one entry point and frees the library again.
#pragma once
#include "barcode/Strixel_i.h"
#include "platform/com/com_site.h"
#include "platform/com/com_typeinfo.h"

#include <QPointer>
#include <QWidget>

class CprnBarCode : public plat::DispatchObject<CprnBarCode, IprnBarCode, plat::IOleObject,
                                                 plat::IControlWindow> {
public:
    // The window's default extent: 5080 x 5080 HIMETRIC (two inches square).
    static constexpr int32_t kExtent = 5080;

    ~CprnBarCode() override;

    static const plat::DispatchTable& DispatchMembers();
    // IprnBarCode's description in the library's type library.
    static plat::HRESULT DispatchTypeInfo(plat::ITypeInfo** out);

    // IprnBarCode
    plat::HRESULT SetBarCode(const plat::BSTR& nBarNumber) override;
    plat::HRESULT prnBarCode(int32_t ncopy) override;

    // IOleObject
    plat::HRESULT SetClientSite(plat::IOleClientSite* site) override { return site_.Set(site); }
    plat::HRESULT GetClientSite(plat::IOleClientSite** site) override { return site_.Get(site); }

    // IControlWindow: a plain window of the default extent that draws nothing.
    plat::HRESULT GetExtent(plat::SIZEL* himetric) override;
    QWidget* Window() override;

private:
    plat::ClientSiteHolder site_;
    QPointer<QWidget> window_;
};

// The type library STRIXELLib: IprnBarCode (its members from the dispatch table) and the
// coclass prnBarCode.
const std::shared_ptr<const plat::TypeLibDesc>& StrixelTypeLib();
