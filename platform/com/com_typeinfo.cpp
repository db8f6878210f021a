/*
 * Serves type information from an in-memory TypeLibDesc. CreateTypeLib wraps a shared description
 * in a TypeLib object, which builds one TypeInfo per described type when it is constructed.
 * TypeInfo objects keep no count of their own: AddRef and Release forward to the library, so any
 * ITypeInfo handed out keeps the whole library and its description alive. Lookups scan the
 * description in order, and user-defined type names are resolved to library indexes only when a
 * FuncDesc is copied out. FuncsOf and RegistrationOf derive function entries from dispatch tables
 * and registry entries from library descriptions.
 */
#include "platform/com/com_typeinfo.h"

#include <memory>

namespace plat {
namespace {

// VT_BYREF goes to byRef and the remaining bits to vt, except that a named user type makes vt
// VT_USERDEFINED whatever p.type holds. For example, an [out] long gives byRef true and vt with
// the by-reference bit cleared.
ElemType DeclaredType(const DispParam& p) {
    ElemType t;
    t.byRef = (p.type & VT_BYREF) != 0;
    t.vt = p.userType.empty() ? static_cast<VARTYPE>(p.type & ~VT_BYREF) : VT_USERDEFINED;
    t.userType = p.userType;
    return t;
}

// The default value is copied only when PARAMFLAG_FHASDEFAULT is set; otherwise defaultValue stays
// a default-constructed Variant.
ParamDesc Declared(const DispParam& p) {
    ParamDesc d{p.name, DeclaredType(p), p.flags, {}};
    if (p.flags & PARAMFLAG_FHASDEFAULT) d.defaultValue = p.defaultValue;
    return d;
}

// The element is copied whole, so the caller's FuncDesc or VarDesc holds its own strings and
// vectors apart from the library's description.
template <class T>
HRESULT CopyDesc(const std::vector<T>& items, uint32_t index, T* out) {
    if (!out) return E_POINTER;
    if (index >= items.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = items[index];
    return S_OK;
}

class TypeLib;

// One type of a TypeLib: a part of the library object, sharing its reference count.
class TypeInfo final : public ITypeInfo {
public:
    // lib is not reference-counted here; the TypeLib owns this object through infos_, so the
    // library outlives it.
    TypeInfo(TypeLib* lib, uint32_t index) : lib_(lib), index_(index) {}

    // Only ITypeInfo (as InterfaceMatches judges it) is answered, and the added reference lands on
    // the owning library.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!InterfaceMatches<ITypeInfo>(iid)) return E_NOINTERFACE;
        *out = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetTypeAttr(TYPEATTR* out) override;
    HRESULT GetFuncDesc(uint32_t index, FuncDesc* out) override;
    HRESULT GetVarDesc(uint32_t index, VarDesc* out) override { return CopyDesc(Type().vars, index, out); }
    HRESULT GetNames(MEMBERID memid, BSTR* names, uint32_t max, uint32_t* count) override;
    HRESULT GetIDsOfNames(const BSTR* names, uint32_t count, MEMBERID* ids) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc) override;
    HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) override;
    HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* out) override;
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override;
    HRESULT GetContainingTypeLib(ITypeLib** lib, uint32_t* index) override;

private:
    const TypeDesc& Type() const;
    const FuncDesc* FindFunc(MEMBERID memid) const;
    const VarDesc* FindVar(MEMBERID memid) const;

    TypeLib* lib_;
    uint32_t index_;
};

class TypeLib final : public ComObject<ITypeLib> {
public:
    explicit TypeLib(std::shared_ptr<const TypeLibDesc> desc) : desc_(std::move(desc)) {
        // infos_ is filled once here and never changes, so each TypeInfo's index_ stays a valid
        // index into desc_->types.
        for (uint32_t i = 0; i < desc_->types.size(); ++i) infos_.push_back(std::make_unique<TypeInfo>(this, i));
    }

    uint32_t GetTypeInfoCount() override { return static_cast<uint32_t>(infos_.size()); }
    HRESULT GetTypeInfo(uint32_t index, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        return CopyOut<ITypeInfo>(infos_[index].get(), out);
    }
    HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = desc_->types[index].kind;
        return S_OK;
    }
    // The first type whose GUID matches wins.
    HRESULT GetTypeInfoOfGuid(REFIID guid, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (uint32_t i = 0; i < desc_->types.size(); ++i)
            if (desc_->types[i].guid == guid) return GetTypeInfo(i, out);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR* out) override {
        if (!out) return E_POINTER;
        *out = {desc_->guid, desc_->lcid, desc_->majorVersion, desc_->minorVersion};
        return S_OK;
    }
    HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc) override {
        // index -1 names the library itself; anything below -1 or past the last type is rejected
        // before indexing.
        if (index < -1 || index >= static_cast<int32_t>(infos_.size())) return TYPE_E_ELEMENTNOTFOUND;
        if (index == -1) return Describe(desc_->name, desc_->doc, name, doc);
        const TypeDesc& t = desc_->types[index];
        return Describe(t.name, t.doc, name, doc);
    }

    // Null out-pointers are skipped, so a caller may ask for only the name or only the doc string.
    static HRESULT Describe(const std::string& n, const std::string& d, BSTR* name, BSTR* doc) {
        return ComGuard([&] {
            if (name) *name = BstrFromUtf8(n);
            if (doc) *doc = BstrFromUtf8(d);
            return S_OK;
        });
    }

    const TypeLibDesc& Desc() const { return *desc_; }
    // The index of the type called name, or HREFTYPE_NONE.
    HREFTYPE RefOf(const std::string& name) const {
        // The first exact name match wins, and its index is the HREFTYPE that GetRefTypeInfo
        // accepts.
        for (uint32_t i = 0; i < desc_->types.size(); ++i)
            if (desc_->types[i].name == name) return i;
        return HREFTYPE_NONE;
    }

private:
    std::shared_ptr<const TypeLibDesc> desc_;
    std::vector<std::unique_ptr<TypeInfo>> infos_;
};

// Counting is the library's, so releasing the last reference held through any TypeInfo destroys
// the library and every TypeInfo it owns.
uint32_t TypeInfo::AddRef() { return lib_->AddRef(); }
uint32_t TypeInfo::Release() { return lib_->Release(); }
const TypeDesc& TypeInfo::Type() const { return lib_->Desc().types[index_]; }

const FuncDesc* TypeInfo::FindFunc(MEMBERID memid) const {
    for (const FuncDesc& f : Type().funcs)
        if (f.memid == memid) return &f;
    return nullptr;
}

const VarDesc* TypeInfo::FindVar(MEMBERID memid) const {
    for (const VarDesc& v : Type().vars)
        if (v.memid == memid) return &v;
    return nullptr;
}

// Member counts are narrowed to 16 bits; the LCID and version numbers come from the library, not
// from the type.
HRESULT TypeInfo::GetTypeAttr(TYPEATTR* out) {
    if (!out) return E_POINTER;
    const TypeDesc& t = Type();
    const TypeLibDesc& lib = lib_->Desc();
    *out = {t.guid,
            lib.lcid,
            t.kind,
            static_cast<uint16_t>(t.funcs.size()),
            static_cast<uint16_t>(t.vars.size()),
            static_cast<uint16_t>(t.implTypes.size()),
            t.flags,
            lib.majorVersion,
            lib.minorVersion};
    return S_OK;
}

// The copy is taken first and then patched, so the stored description is never changed. A
// VT_USERDEFINED result or parameter naming a type absent from this library gets HREFTYPE_NONE.
HRESULT TypeInfo::GetFuncDesc(uint32_t index, FuncDesc* out) {
    return ComGuard([&] {
        HRESULT hr = CopyDesc(Type().funcs, index, out);
        if (FAILED(hr)) return hr;
        // named types point at their place in this library
        auto resolve = [&](ElemType& t) {
            if (t.vt == VT_USERDEFINED) t.refType = lib_->RefOf(t.userType);
        };
        resolve(out->result);
        for (ParamDesc& p : out->params) resolve(p.type);
        return S_OK;
    });
}

// Functions are searched before constants. A function yields its name and then its parameter
// names; a constant yields its name alone. For example, max 2 on a method with three parameters
// writes the method name and the first parameter's name and sets count to 2. With max 0, a null
// names array is allowed and only the member's existence is checked.
HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* names, uint32_t max, uint32_t* count) {
    if (!count || (max > 0 && !names)) return E_POINTER;
    *count = 0;
    return ComGuard([&] {
        std::vector<std::string> all;
        if (const FuncDesc* f = FindFunc(memid)) {
            all.push_back(f->name);
            for (const ParamDesc& p : f->params) all.push_back(p.name);
        } else if (const VarDesc* v = FindVar(memid)) {
            all.push_back(v->name);
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        uint32_t n = 0;
        for (; n < max && n < all.size(); ++n) names[n] = BstrFromUtf8(all[n]);
        *count = n;
        return S_OK;
    });
}

HRESULT TypeInfo::GetIDsOfNames(const BSTR* names, uint32_t count, MEMBERID* ids) {
    if (!ids || (count > 0 && !names)) return E_POINTER;
    if (count == 0) return S_OK;
    // Every id starts as MEMBERID_NIL so that names left unmatched stay marked.
    for (uint32_t i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
    const FuncDesc* func = nullptr;
    for (const FuncDesc& f : Type().funcs)
        if (SameMemberName(names[0], f.name)) {
            func = &f;
            break;
        }
    // Only when no function matches is names[0] tried against constants, where the last matching
    // constant wins; extra names after a constant always give DISP_E_UNKNOWNNAME.
    if (!func) {
        for (const VarDesc& v : Type().vars)
            if (SameMemberName(names[0], v.name)) ids[0] = v.memid;
        return count == 1 && ids[0] != MEMBERID_NIL ? S_OK : DISP_E_UNKNOWNNAME;
    }
    ids[0] = func->memid;
    HRESULT hr = S_OK;
    // Parameter names map to their zero-based positions. An unknown name sets DISP_E_UNKNOWNNAME,
    // but the remaining names are still resolved: {"Print", "copies", "bogus"} on Print(copies)
    // gives ids {memid, 0, MEMBERID_NIL} and DISP_E_UNKNOWNNAME.
    for (uint32_t i = 1; i < count; ++i) {
        for (size_t p = 0; p < func->params.size() && ids[i] == MEMBERID_NIL; ++p)
            if (SameMemberName(names[i], func->params[p].name)) ids[i] = static_cast<MEMBERID>(p);
        if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// MEMBERID_NIL describes the type itself; otherwise functions are looked up before constants, as
// in GetNames.
HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc) {
    const TypeDesc& t = Type();
    if (memid == MEMBERID_NIL) return TypeLib::Describe(t.name, t.doc, name, doc);
    if (const FuncDesc* f = FindFunc(memid)) return TypeLib::Describe(f->name, f->doc, name, doc);
    if (const VarDesc* v = FindVar(memid)) return TypeLib::Describe(v->name, v->doc, name, doc);
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInfo::GetImplTypeFlags(uint32_t index, int32_t* flags) {
    if (!flags) return E_POINTER;
    const auto& impls = Type().implTypes;
    if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *flags = impls[index].flags;
    return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(uint32_t index, HREFTYPE* out) {
    if (!out) return E_POINTER;
    const auto& impls = Type().implTypes;
    if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    // The coclass entry is resolved by name on each call; a name not found in this library is
    // reported as TYPE_E_ELEMENTNOTFOUND rather than as HREFTYPE_NONE.
    const HREFTYPE ref = lib_->RefOf(impls[index].name);
    if (ref == HREFTYPE_NONE) return TYPE_E_ELEMENTNOTFOUND;
    *out = ref;
    return S_OK;
}

// An HREFTYPE is a type index, so this is the library's GetTypeInfo; HREFTYPE_NONE is out of range
// there.
HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) { return lib_->GetTypeInfo(ref, out); }

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** lib, uint32_t* index) {
    if (!lib) return E_POINTER;
    // index is optional and receives this type's position in the library.
    if (index) *index = index_;
    return CopyOut<ITypeLib>(lib_, lib);
}

}  // namespace

// For a dual interface, every entry returns VT_HRESULT and a non-empty return value is appended as
// the last parameter with its declared flags. Otherwise the value becomes the result with byRef
// cleared, or VT_VOID when the retval type is VT_EMPTY.
std::vector<FuncDesc> FuncsOf(const DispatchTable& table, bool dual) {
    std::vector<FuncDesc> funcs;
    for (const DispatchTable::Member& m : table.Members()) {
        FuncDesc f{m.name, m.id, m.kind, {}, {}, m.flags, m.doc};
        for (const DispParam& p : m.params) f.params.push_back(Declared(p));
        const bool hasValue = m.retval.type != VT_EMPTY;
        if (dual) {
            if (hasValue) f.params.push_back(Declared(m.retval));
            f.result.vt = VT_HRESULT;
        } else if (hasValue) {
            f.result = DeclaredType(m.retval);
            f.result.byRef = false;
        } else {
            f.result.vt = VT_VOID;
        }
        funcs.push_back(std::move(f));
    }
    return funcs;
}

HRESULT CreateTypeLib(std::shared_ptr<const TypeLibDesc> desc, ITypeLib** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null description is E_INVALIDARG; the TypeLib shares ownership of desc, so the caller may
    // drop its own pointer.
    if (!desc) return E_INVALIDARG;
    return ComGuard([&] {
        ComPtr<TypeLib> lib = MakeComObject<TypeLib>(std::move(desc));
        return lib->QueryInterface(ITypeLib::IID, reinterpret_cast<void**>(out));
    });
}

HRESULT TypeInfoOf(std::shared_ptr<const TypeLibDesc> desc, REFIID guid, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A new library is built for each call; the returned ITypeInfo keeps it alive, and when no
    // type matches, the library is released with lib.
    ComPtr<ITypeLib> lib;
    HRESULT hr = CreateTypeLib(std::move(desc), lib.Put());
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(guid, out);
}

TypeLibRegistration RegistrationOf(const TypeLibDesc& desc) {
    TypeLibRegistration r;
    r.libid = desc.guid;
    // The version is formatted as major.minor: 2 and 5 give "2.5". Only interface and
    // dispinterface types become interface entries, so enumerations and coclasses get none.
    r.version = std::to_string(desc.majorVersion) + "." + std::to_string(desc.minorVersion);
    r.helpString = desc.doc;
    for (const TypeDesc& t : desc.types)
        if (t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH) r.interfaces.push_back({t.guid, t.name});
    return r;
}

}  // namespace plat
