// Automation values: BSTR text, the automation Boolean and VARIANT; and IDispatch, the
// interface that passes them, which a VARIANT may hold.
//
// BSTR is UTF-16 text held by value (an empty BSTR stands for the null one). Inside the
// system texts are GBK; convert at the interface with ToBstr/FromBstr.
// A Variant holds one of: empty, null, 16/32-bit integers, a byte, double, Boolean (-1/0),
// BSTR, an error code (VT_ERROR; DISP_E_PARAMNOTFOUND marks a missing optional argument),
// IDispatch/IUnknown references, a byte array (VT_ARRAY | VT_UI1, for data packets), or a
// reference (VT_BYREF) to a value of one of the scalar kinds, a BSTR, a byte array or a Variant
// owned by the caller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/base/errors.h"

namespace plat {

using BSTR = std::u16string;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_TYPEMASK = 0x0FFF,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
};

// GBK text to BSTR and back (characters GBK lacks become '?').
BSTR ToBstr(const AnsiString& gbk);
AnsiString FromBstr(const BSTR& text);
// UTF-8 text (source literals, logs) to BSTR and back.
BSTR BstrFromUtf8(std::string_view utf8);
std::string Utf8FromBstr(const BSTR& text);

inline VARIANT_BOOL ToVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

class IDispatch;

// A conversion that a Variant cannot make; Code() is the dispatch error it stands for.
class EVariantError : public Exception {
public:
    EVariantError(HRESULT code, const AnsiString& message) : Exception(message), code_(code) {}
    HRESULT Code() const { return code_; }

private:
    HRESULT code_;
};

class Variant {
public:
    Variant() = default;
    Variant(int16_t v) : vt_(VT_I2) { s_.i2 = v; }
    Variant(int32_t v) : vt_(VT_I4) { s_.i4 = v; }
    Variant(uint8_t v) : vt_(VT_UI1) { s_.ui1 = v; }
    Variant(double v) : vt_(VT_R8) { s_.r8 = v; }
    Variant(bool v) : vt_(VT_BOOL) { s_.b = ToVariantBool(v); }
    Variant(BSTR v) : vt_(VT_BSTR), str_(std::move(v)) {}
    Variant(const char16_t* v) : Variant(BSTR(v)) {}
    Variant(const char*) = delete;  // say whether the bytes are GBK (Text) or UTF-8
    Variant(IDispatch* v);
    Variant(IUnknown* v);
    Variant(std::vector<uint8_t> bytes) : vt_(VT_ARRAY | VT_UI1), bytes_(std::move(bytes)) {}

    Variant(const Variant& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;
    ~Variant();

    static Variant Null();
    // An automation Boolean from any integer: non-zero is true.
    static Variant Bool(bool v) { return Variant(v); }
    static Variant Error(HRESULT code);
    // A missing optional argument (VT_ERROR, DISP_E_PARAMNOTFOUND).
    static Variant Missing() { return Error(DISP_E_PARAMNOTFOUND); }
    // GBK text as BSTR.
    static Variant Text(const AnsiString& gbk) { return Variant(plat::ToBstr(gbk)); }

    // References to caller-owned storage (VT_BYREF | type); the storage must outlive the Variant.
    static Variant Ref(int16_t* p);
    static Variant Ref(int32_t* p);
    static Variant Ref(uint8_t* p);
    static Variant Ref(double* p);
    static Variant RefBool(VARIANT_BOOL* p);
    static Variant Ref(BSTR* p);
    static Variant Ref(std::vector<uint8_t>* p);
    static Variant Ref(Variant* p);

    VARTYPE Type() const { return vt_; }
    bool IsEmpty() const { return vt_ == VT_EMPTY; }
    bool IsNull() const { return vt_ == VT_NULL; }
    bool IsByRef() const { return (vt_ & VT_BYREF) != 0; }
    bool IsMissing() const { return vt_ == VT_ERROR && s_.scode == DISP_E_PARAMNOTFOUND; }

    // The value a reference points at (nested Variant references followed); a plain value is
    // returned as it is.
    Variant Deref() const;
    // Writes v through a reference, converted to the referenced type; raises EVariantError
    // when this is not a reference or v does not convert.
    void AssignThroughRef(const Variant& v);

    // The value converted to type vt (by-reference values are followed first); raises
    // EVariantError (DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW).
    Variant ChangeType(VARTYPE vt) const;

    // Conversions in the automation manner: numbers round half to even, texts parse as
    // decimal numbers or "True"/"False", empty is 0/""/false, null does not convert.
    int16_t ToInt16() const;
    int32_t ToInt32() const;
    double ToDouble() const;
    bool ToBool() const;
    BSTR ToBstr() const;
    AnsiString ToAnsi() const { return FromBstr(ToBstr()); }
    // Byte array (VT_ARRAY | VT_UI1, or a reference to one).
    std::vector<uint8_t> ToBytes() const;
    // The dispatch interface held (VT_DISPATCH, or VT_UNKNOWN answering IDispatch); empty otherwise.
    ComPtr<IDispatch> ToDispatch() const;
    ComPtr<IUnknown> ToUnknown() const;

    // Raw access to the stored value of the matching type.
    int16_t I2() const { return s_.i2; }
    int32_t I4() const { return s_.i4; }
    uint8_t UI1() const { return s_.ui1; }
    double R8() const { return s_.r8; }
    VARIANT_BOOL BoolVal() const { return s_.b; }
    HRESULT Scode() const { return s_.scode; }
    const BSTR& Str() const { return str_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void* RefPointer() const { return ref_; }

    // Clears to empty (releasing a held interface).
    void Clear();

private:
    VARTYPE vt_ = VT_EMPTY;
    union Scalar {
        int16_t i2;
        int32_t i4;
        uint8_t ui1;
        double r8;
        VARIANT_BOOL b;
        HRESULT scode;
    } s_{};
    BSTR str_;
    std::vector<uint8_t> bytes_;
    IUnknown* unk_ = nullptr;  // VT_DISPATCH and VT_UNKNOWN hold a reference
    void* ref_ = nullptr;      // VT_BYREF
};

// Equal type and value (interfaces compare by pointer).
bool operator==(const Variant& a, const Variant& b);

// ---- IDispatch: the interface late-bound calls go through ----

class ITypeInfo;

using DISPID = int32_t;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

enum : uint16_t {
    DISPATCH_METHOD = 1,
    DISPATCH_PROPERTYGET = 2,
    DISPATCH_PROPERTYPUT = 4,
    DISPATCH_PROPERTYPUTREF = 8,
};

// Arguments of a call: named arguments first (rgvarg[i] goes with rgdispidNamedArgs[i]), then the
// positional ones in reverse order (the first positional argument is rgvarg[cArgs - 1]).
struct DISPPARAMS {
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

// What a failed member reported: scode is its failure code, bstrDescription its error text.
struct EXCEPINFO {
    uint16_t wCode = 0;
    BSTR bstrSource;
    BSTR bstrDescription;
    HRESULT scode = S_OK;

    AnsiString Description() const { return FromBstr(bstrDescription); }
};

class IDispatch : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00020400-0000-0000-C000-000000000046}");
    using Parent = IUnknown;

    // 1 when the object describes its members through GetTypeInfo, else 0.
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    // The description of the object's dispatch interface; index must be 0 (DISP_E_BADINDEX
    // otherwise, and always for an object without one). lcid is not used.
    virtual HRESULT GetTypeInfo(uint32_t index, uint32_t lcid, ITypeInfo** out) = 0;
    // names[0] is a member (any case); further names are parameters of that member, whose
    // DISPIDs are their positions. Unknown names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
    virtual HRESULT GetIDsOfNames(const BSTR* names, uint32_t count, DISPID* ids) = 0;
    // Calls member id. A member that fails gives DISP_E_EXCEPTION with the failure in *excep;
    // success codes of the member (S_FALSE) are passed on. argErr receives the index in rgvarg
    // of an argument that could not be bound.
    virtual HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excep,
                           uint32_t* argErr) = 0;

protected:
    ~IDispatch() = default;
};
inline constexpr GUID IID_IDispatch = IDispatch::IID;

}  // namespace plat
