// The barcode print control: each method loads "Korvid.dll" from the control's own folder,
// calls one entry point and frees the library again.
#pragma once
#include "barcode/Strixel_i.h"
#include "platform/com/com_site.h"

class CprnBarCode : public plat::DispatchObject<CprnBarCode, IprnBarCode, plat::IOleObject> {
public:
    static const plat::DispatchTable& DispatchMembers();

    // IprnBarCode
    plat::HRESULT SetBarCode(const plat::BSTR& nBarNumber) override;
    plat::HRESULT prnBarCode(int32_t ncopy) override;

    // IOleObject
    plat::HRESULT SetClientSite(plat::IOleClientSite* site) override { return site_.Set(site); }
    plat::HRESULT GetClientSite(plat::IOleClientSite** site) override { return site_.Get(site); }

private:
    plat::ClientSiteHolder site_;
};
