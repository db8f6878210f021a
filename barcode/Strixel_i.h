// The barcode control's type library: identifiers and the dual interface IprnBarCode.
#pragma once
#include "platform/com/com_dispatch.h"

// Identifies the type library; the server's class registration and the type-library description
// both refer to it.
inline constexpr plat::GUID LIBID_STRIXELLib = plat::MakeGuid("{B05A8154-B600-4F11-8652-766DE1BB6C89}");
inline constexpr plat::GUID CLSID_prnBarCode = plat::MakeGuid("{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}");

// The dispatch table in prnBarCode.cpp binds these ids to SetBarCode and prnBarCode, so late-bound
// callers reach the same methods as vtable callers.
enum : plat::DISPID {
    DISPID_SetBarCode = 1,
    DISPID_prnBarCode = 2,
};

class IprnBarCode : public plat::IDispatch {
public:
    static constexpr plat::GUID IID = plat::MakeGuid("{3AAB3FDC-4E0D-4AD2-AD85-DB0876154B3D}");
    using Parent = plat::IDispatch;

    // method SetBarCode
    virtual plat::HRESULT SetBarCode(const plat::BSTR& nBarNumber) = 0;
    // method PrnBarCode
    virtual plat::HRESULT prnBarCode(int32_t ncopy) = 0;

protected:
    // Protected and non-virtual, so no object can be deleted through an IprnBarCode pointer.
    ~IprnBarCode() = default;
};
inline constexpr plat::GUID IID_IprnBarCode = IprnBarCode::IID;
