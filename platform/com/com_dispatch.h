// Late binding: dispatch tables that implement IDispatch (com_variant.h) from one list of
// members, calls by name and by DISPID, and connection points for events.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_variant.h"

namespace plat {

class ITypeInfo;

// ---- dispatch tables ----

enum class MemberKind : uint16_t {
    Method = DISPATCH_METHOD,
    Get = DISPATCH_PROPERTYGET,
    Put = DISPATCH_PROPERTYPUT,
    PutRef = DISPATCH_PROPERTYPUTREF,
};

// Parameter attributes, as type information reports them.
enum : uint16_t {
    PARAMFLAG_NONE = 0,
    PARAMFLAG_FIN = 0x1,
    PARAMFLAG_FOUT = 0x2,
    PARAMFLAG_FRETVAL = 0x8,
    PARAMFLAG_FOPT = 0x10,
    PARAMFLAG_FHASDEFAULT = 0x20,
};
// Member attributes, as type information reports them.
enum : uint16_t {
    FUNCFLAG_FRESTRICTED = 0x1,
    FUNCFLAG_FSOURCE = 0x2,
    FUNCFLAG_FBINDABLE = 0x4,
    FUNCFLAG_FHIDDEN = 0x40,
};

// One declared parameter. type is the value type of an [in] parameter (the argument is
// converted to it), or VT_BYREF | type for an [out] or [in, out] one. userType names the
// declared type where it is one of a type library (an enumeration, OLE_COLOR, a font
// interface) rather than a plain automation type; calls still convert to type.
struct DispParam {
    std::string name;
    VARTYPE type = VT_VARIANT;
    bool optional = false;
    Variant defaultValue;  // for a missing optional [in] parameter
    uint16_t flags = PARAMFLAG_FIN;
    std::string userType;

    DispParam Of(std::string typeName) const {
        DispParam p = *this;
        p.userType = std::move(typeName);
        return p;
    }
};
inline DispParam In(std::string name, VARTYPE type) { return {std::move(name), type, false, {}, PARAMFLAG_FIN, {}}; }
inline DispParam Optional(std::string name, VARTYPE type, Variant def) {
    return {std::move(name), type, true, std::move(def), PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, {}};
}
// An [out] parameter the caller may leave out; def is the default that type information
// declares for it (it stays unwritten when left out).
inline DispParam Out(std::string name, VARTYPE type, Variant def = {}) {
    const uint16_t flags = def.Type() == VT_EMPTY ? PARAMFLAG_FOUT
                                                  : PARAMFLAG_FOUT | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;
    return {std::move(name), static_cast<VARTYPE>(type | VT_BYREF), true, std::move(def), flags, {}};
}
inline DispParam InOut(std::string name, VARTYPE type) {
    return {std::move(name), static_cast<VARTYPE>(type | VT_BYREF), false, {}, PARAMFLAG_FIN | PARAMFLAG_FOUT, {}};
}
// The [out, retval] value of a property get or a method.
inline DispParam RetVal(std::string name, VARTYPE type) {
    return {std::move(name), static_cast<VARTYPE>(type | VT_BYREF), false, {}, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, {}};
}

// The bound arguments of one call, as a member's handler sees them (in declared order).
class DispCall {
public:
    DispCall(const std::vector<DispParam>& params, std::vector<Variant> args, std::vector<bool> given,
             Variant* result, uint16_t flags);

    size_t Count() const { return args_.size(); }
    // Whether the caller passed argument i.
    bool Given(size_t i) const { return i < given_.size() && given_[i]; }
    // Argument i: converted to the declared type, the default when left out, references followed.
    Variant Arg(size_t i) const;
    int32_t Int(size_t i) const { return Arg(i).ToInt32(); }
    int16_t Short(size_t i) const { return Arg(i).ToInt16(); }
    double Double(size_t i) const { return Arg(i).ToDouble(); }
    bool Bool(size_t i) const { return Arg(i).ToBool(); }
    AnsiString Text(size_t i) const { return Arg(i).ToAnsi(); }
    // The value of a property put (its one parameter).
    Variant Value() const { return Arg(args_.empty() ? 0 : args_.size() - 1); }

    // Writes an [out] argument through the caller's reference (nothing when it was left out).
    void SetOut(size_t i, const Variant& v);
    // The [out, retval] value.
    void SetResult(const Variant& v) { *result_ = v; }
    uint16_t Flags() const { return flags_; }

private:
    const std::vector<DispParam>& params_;
    std::vector<Variant> args_;
    std::vector<bool> given_;
    Variant* result_;
    uint16_t flags_;
};

// Whether a member name (any ASCII case) is name.
bool SameMemberName(const BSTR& a, std::string_view name);

// The members of a class for IDispatch. Names compare without regard to ASCII case; a property
// is one name and DISPID with a Get, Put and/or PutRef entry. Besides what calls need, a member
// carries what type information tells of it: its [out, retval] value (type VT_EMPTY: none),
// its FUNCFLAG_ attributes and its doc string.
class DispatchTable {
public:
    struct Member {
        std::string name;
        DISPID id;
        MemberKind kind;
        std::vector<DispParam> params;
        std::function<HRESULT(void* self, DispCall& call)> handler;
        DispParam retval{{}, VT_EMPTY, false, {}, PARAMFLAG_NONE, {}};
        uint16_t flags = 0;
        std::string doc{};
    };

    DispatchTable() = default;
    explicit DispatchTable(std::vector<Member> members) : members_(std::move(members)) {}

    HRESULT GetIDsOfNames(const BSTR* names, uint32_t count, DISPID* ids) const;
    // Binds the arguments and runs the handler on self inside an exception frame.
    HRESULT Invoke(void* self, DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excep, uint32_t* argErr) const;

    const Member* Find(DISPID id, MemberKind kind) const;
    const std::vector<Member>& Members() const { return members_; }

protected:
    std::vector<Member> members_;

private:
    HRESULT LookUp(const BSTR* names, uint32_t count, DISPID* ids) const;
    HRESULT Bind(void* self, DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excep,
                 uint32_t* argErr) const;
};

// A table over class T:
//   static const DispatchTableOf<T> table({
//       {"prnBarCode", 2, MemberKind::Method, {In("ncopy", VT_I4)},
//        [](T& self, DispCall& c) { return self.prnBarCode(c.Int(0)); }},
//   });
// A Put or PutRef entry declares its value as its one parameter. What type information tells
// is added to an entry: Entry{...}.Returns(RetVal("Value", VT_I4)).Hidden().Doc("text").
template <class T>
class DispatchTableOf : public DispatchTable {
public:
    struct Entry {
        std::string name;
        DISPID id;
        MemberKind kind;
        std::vector<DispParam> params;
        std::function<HRESULT(T& self, DispCall& call)> handler;
        DispParam retval{{}, VT_EMPTY, false, {}, PARAMFLAG_NONE, {}};
        uint16_t flags = 0;
        std::string doc{};

        Entry Returns(DispParam value) const {
            Entry e = *this;
            e.retval = std::move(value);
            return e;
        }
        Entry Hidden() const {
            Entry e = *this;
            e.flags |= FUNCFLAG_FHIDDEN;
            return e;
        }
        Entry Doc(std::string text) const {
            Entry e = *this;
            e.doc = std::move(text);
            return e;
        }
    };
    DispatchTableOf(std::initializer_list<Entry> entries) {
        for (const Entry& e : entries) {
            auto handler = e.handler;
            members_.push_back({e.name, e.id, e.kind, e.params,
                                [handler](void* self, DispCall& call) { return handler(*static_cast<T*>(self), call); },
                                e.retval, e.flags, e.doc});
        }
    }
};

// IDispatch over T::DispatchMembers() (a static function returning the class's table) for a
// class T deriving from DispatchObject<T, its interfaces...>. A class that describes itself
// declares `static HRESULT DispatchTypeInfo(ITypeInfo** out)` (see com_typeinfo.h).
template <class T, class... Interfaces>
class DispatchObject : public ComObject<Interfaces...> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = HasTypeInfo() ? 1 : 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t index, uint32_t /*lcid*/, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!HasTypeInfo() || index != 0) return DISP_E_BADINDEX;
        if constexpr (HasTypeInfo()) return T::DispatchTypeInfo(out);
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(const BSTR* names, uint32_t count, DISPID* ids) override {
        return T::DispatchMembers().GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO* excep,
                   uint32_t* argErr) override {
        return T::DispatchMembers().Invoke(static_cast<T*>(this), id, flags, params, result, excep, argErr);
    }

private:
    static constexpr bool HasTypeInfo() {
        return requires(ITypeInfo** out) { T::DispatchTypeInfo(out); };
    }
};

// IDispatch of an object that describes nothing and knows no names: callers reach it by DISPID
// only (an event sink, for one). The class implements Invoke.
template <class... Interfaces>
class UndescribedDispatch : public ComObject<Interfaces...> {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, uint32_t, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(const BSTR*, uint32_t count, DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
};

// ---- calling through IDispatch ----

struct NamedArg {
    std::string name;
    Variant value;
};

// The DISPID of a member name.
HRESULT DispIdOf(IDispatch* target, std::string_view name, DISPID* id);
// Calls member id with args in natural order (first argument first). A put passes its value
// as the named argument DISPID_PROPERTYPUT.
HRESULT InvokeById(IDispatch* target, DISPID id, uint16_t flags, const std::vector<Variant>& args,
                   Variant* result = nullptr, EXCEPINFO* excep = nullptr);
// By name, with optional named arguments after the positional ones.
HRESULT CallMethod(IDispatch* target, std::string_view name, const std::vector<Variant>& args,
                   Variant* result = nullptr, EXCEPINFO* excep = nullptr,
                   const std::vector<NamedArg>& named = {});
HRESULT GetProperty(IDispatch* target, std::string_view name, Variant* result, EXCEPINFO* excep = nullptr);
HRESULT PutProperty(IDispatch* target, std::string_view name, const Variant& value, EXCEPINFO* excep = nullptr);
HRESULT PutRefProperty(IDispatch* target, std::string_view name, const Variant& value, EXCEPINFO* excep = nullptr);

// ---- connection points ----

class IConnectionPoint;

class IConnectionPointContainer : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    using Parent = IUnknown;
    virtual HRESULT FindConnectionPoint(REFIID eventIid, IConnectionPoint** out) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

class IConnectionPoint : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Parent = IUnknown;
    virtual HRESULT GetConnectionInterface(GUID* out) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
    // Connects a sink, which must answer the event interface; cookie identifies the connection.
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

// The connection point of one event dispinterface, held as a member of the object that fires
// the events; it shares the owner's reference count.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* owner, const GUID& eventIid) : owner_(owner), iid_(eventIid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    uint32_t AddRef() override { return owner_->AddRef(); }
    uint32_t Release() override { return owner_->Release(); }
    HRESULT GetConnectionInterface(GUID* out) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;

    const GUID& EventIid() const { return iid_; }
    // The first connected sink (as its event dispinterface), or empty.
    ComPtr<IDispatch> Sink() const;
    bool HasSinks() const { return !sinks_.empty(); }
    // Called after a sink connects or disconnects, with the first sink left (or null).
    std::function<void(IDispatch* sink)> onSinkChanged;

    // Calls event id as a method on every sink; by-reference arguments let a sink change the
    // caller's values. Returns the first failure, or S_OK. Does nothing without sinks.
    HRESULT Fire(DISPID id, const std::vector<Variant>& args = {});
    // Drops all sinks (the owner is going away).
    void DisconnectAll();

private:
    IConnectionPointContainer* owner_;
    GUID iid_;
    uint32_t nextCookie_ = 1;
    std::map<uint32_t, ComPtr<IDispatch>> sinks_;
};

// Connects sink to the connection point of eventIid on source; returns the cookie in *cookie.
HRESULT AdviseSink(IUnknown* source, const GUID& eventIid, IUnknown* sink, uint32_t* cookie);
HRESULT UnadviseSink(IUnknown* source, const GUID& eventIid, uint32_t cookie);

}  // namespace plat
