// Type information: what a library's types are, for clients that look members up before they
// call them. A library is described once as data (TypeLibDesc); a dual interface takes its
// members from the class's dispatch table (FuncsOf), so names and DISPIDs have one source.
// CreateTypeLib turns a description into an ITypeLib whose ITypeInfo objects answer from it.
//
// Names and doc strings in descriptions are UTF-8; the interfaces hand them out as BSTRs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"

namespace plat {

using MEMBERID = DISPID;
inline constexpr MEMBERID MEMBERID_NIL = -1;
// A reference to another type: its index in the same library.
using HREFTYPE = uint32_t;
inline constexpr HREFTYPE HREFTYPE_NONE = 0xFFFFFFFF;

// Value kinds that only declarations use.
inline constexpr VARTYPE VT_VOID = 24;
inline constexpr VARTYPE VT_HRESULT = 25;
inline constexpr VARTYPE VT_USERDEFINED = 29;

enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum : uint16_t {
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FHIDDEN = 0x10,
    TYPEFLAG_FCONTROL = 0x20,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
};

enum : int32_t {
    IMPLTYPEFLAG_FDEFAULT = 0x1,
    IMPLTYPEFLAG_FSOURCE = 0x2,
};

// A declared type. vt is VT_USERDEFINED when userType names a type; refType is then that
// type's index in the library, or HREFTYPE_NONE when it lives in an imported library
// (OLE_COLOR, the font interface). byRef marks a value passed by reference ([out] parameters).
struct ElemType {
    VARTYPE vt = VT_EMPTY;
    bool byRef = false;
    std::string userType;
    HREFTYPE refType = HREFTYPE_NONE;
};

struct ParamDesc {
    std::string name;
    ElemType type;
    uint16_t flags = PARAMFLAG_NONE;  // PARAMFLAG_
    Variant defaultValue;             // with PARAMFLAG_FHASDEFAULT
};

// One entry of an interface: a method or one accessor of a property (a property with a get
// and a put is two entries with one name and MEMBERID).
struct FuncDesc {
    std::string name;
    MEMBERID memid = MEMBERID_NIL;
    MemberKind invkind = MemberKind::Method;
    std::vector<ParamDesc> params;
    ElemType result;     // VT_HRESULT for a dual interface's entries
    uint16_t flags = 0;  // FUNCFLAG_
    std::string doc;
};

// A constant of an enumeration.
struct VarDesc {
    std::string name;
    MEMBERID memid = MEMBERID_NIL;
    int32_t value = 0;
    std::string doc;
};

// An interface that a coclass implements, by the name of its type in the library.
struct ImplTypeDesc {
    std::string name;
    int32_t flags = 0;  // IMPLTYPEFLAG_
};

struct TypeDesc {
    std::string name;
    GUID guid{};
    TYPEKIND kind = TKIND_INTERFACE;
    uint16_t flags = 0;  // TYPEFLAG_
    std::string doc;
    std::vector<FuncDesc> funcs;         // interfaces
    std::vector<VarDesc> vars;           // enumerations
    std::vector<ImplTypeDesc> implTypes;  // coclasses
};

struct TypeLibDesc {
    std::string name;
    GUID guid{};
    uint16_t majorVersion = 1;
    uint16_t minorVersion = 0;
    uint32_t lcid = 0;
    std::string doc;
    std::vector<TypeDesc> types;
};

struct TYPEATTR {
    GUID guid{};
    uint32_t lcid = 0;
    TYPEKIND typekind = TKIND_INTERFACE;
    uint16_t cFuncs = 0;
    uint16_t cVars = 0;
    uint16_t cImplTypes = 0;
    uint16_t wTypeFlags = 0;
    uint16_t wMajorVerNum = 0;
    uint16_t wMinorVerNum = 0;
};

struct TLIBATTR {
    GUID guid{};
    uint32_t lcid = 0;
    uint16_t wMajorVerNum = 0;
    uint16_t wMinorVerNum = 0;
};

class ITypeLib;

// One type of a library. Indexes out of range give TYPE_E_ELEMENTNOTFOUND, null out-pointers
// E_POINTER.
class ITypeInfo : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00020401-0000-0000-C000-000000000046}");
    using Parent = IUnknown;

    virtual HRESULT GetTypeAttr(TYPEATTR* out) = 0;
    // Entry index of an interface, in the order of its declaration (its vtable's order).
    virtual HRESULT GetFuncDesc(uint32_t index, FuncDesc* out) = 0;
    // Constant index of an enumeration.
    virtual HRESULT GetVarDesc(uint32_t index, VarDesc* out) = 0;
    // The member's name followed by its parameters' names, at most max of them.
    virtual HRESULT GetNames(MEMBERID memid, BSTR* names, uint32_t max, uint32_t* count) = 0;
    // As IDispatch::GetIDsOfNames: names[0] a member (any case), then its parameters, whose
    // ids are their positions.
    virtual HRESULT GetIDsOfNames(const BSTR* names, uint32_t count, MEMBERID* ids) = 0;
    // Name and doc string of a member, or of the type itself for MEMBERID_NIL; either
    // out-pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc) = 0;
    // The interfaces of a coclass.
    virtual HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) = 0;
    virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* out) = 0;
    // The type that an ElemType's refType or GetRefTypeOfImplType names.
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) = 0;

protected:
    ~ITypeInfo() = default;
};

class ITypeLib : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00020402-0000-0000-C000-000000000046}");
    using Parent = IUnknown;

    virtual uint32_t GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** out) = 0;
    virtual HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFIID guid, ITypeInfo** out) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR* out) = 0;
    // Name and doc string of type index, or of the library for -1.
    virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc) = 0;

protected:
    ~ITypeLib() = default;
};

// The entries of a dispatch table as an interface declares them. A dual interface's entries
// return HRESULT with the [out, retval] value as their last parameter; a dispinterface's return
// that value (or nothing).
std::vector<FuncDesc> FuncsOf(const DispatchTable& table, bool dual);

// A type library object over desc (kept alive by the object).
HRESULT CreateTypeLib(std::shared_ptr<const TypeLibDesc> desc, ITypeLib** out);
// The type with guid in desc's library (TYPE_E_ELEMENTNOTFOUND when there is none).
HRESULT TypeInfoOf(std::shared_ptr<const TypeLibDesc> desc, REFIID guid, ITypeInfo** out);

// The registry entries of the library: its identifier, version, help text and interfaces.
TypeLibRegistration RegistrationOf(const TypeLibDesc& desc);

}  // namespace plat
