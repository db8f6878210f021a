/*
 * Implements late binding in both directions. On the server side, a DispatchTable resolves names
 * in LookUp, and Invoke passes each call to Bind. Bind picks the member by DISPID and kind, maps
 * DISPPARAMS into a DispCall in declared order, converts and defaults the arguments, runs the
 * member's handler and turns a failure into EXCEPINFO. On the client side, DispIdOf, CallMethod,
 * InvokeById and the property helpers build DISPPARAMS through InvokeWith and call IDispatch.
 * ConnectionPoint keeps sinks in a map ordered by cookie and fires events on a snapshot of them
 * through InvokeById; AdviseSink and UnadviseSink reach it through a source's
 * IConnectionPointContainer.
 */
#include "platform/com/com_dispatch.h"

#include <algorithm>
#include <new>

namespace plat {

// Lengths must match exactly. Each byte of b is widened to one UTF-16 unit, and only A to Z fold
// to lower case. So "Caption" matches "CAPTION", but a name with non-ASCII UTF-8 bytes matches
// only a BSTR holding those same byte values.
bool SameMemberName(const BSTR& a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = static_cast<unsigned char>(b[i]);
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

// A null excep is allowed and nothing is written. Otherwise the struct is zeroed first so that
// fields not set here are clear, and then the code, the text and the source name are stored.
void FillException(EXCEPINFO* excep, HRESULT code, const AnsiString& text, const std::string& source) {
    if (!excep) return;
    *excep = EXCEPINFO{};
    excep->scode = code;
    excep->bstrDescription = ToBstr(text);
    excep->bstrSource = BstrFromUtf8(source);
}

}  // namespace

// ---- DispCall ----

DispCall::DispCall(const std::vector<DispParam>& params, std::vector<Variant> args, std::vector<bool> given,
                   Variant* result, uint16_t flags)
    : params_(params), args_(std::move(args)), given_(std::move(given)), result_(result), flags_(flags) {}

// Arguments that Bind already converted are returned as they are. A by-reference argument is read
// through its reference now and converted to the declared base type, unless that base is
// VT_VARIANT, so the handler sees the caller's current value.
Variant DispCall::Arg(size_t i) const {
    if (i >= args_.size()) throw EVariantError(DISP_E_BADPARAMCOUNT, "Argument index out of range");
    const Variant& a = args_[i];
    if (a.IsByRef()) {
        Variant v = a.Deref();
        VARTYPE base = params_[i].type & ~VT_BYREF;
        return base == VT_VARIANT ? v : v.ChangeType(base);
    }
    return a;
}

// A by-value slot (an [out] that was left out, or an [in, out] passed by value) takes the value
// only into this call's copy, and a later Arg(i) returns it.
void DispCall::SetOut(size_t i, const Variant& v) {
    if (i >= args_.size()) throw EVariantError(DISP_E_BADPARAMCOUNT, "Argument index out of range");
    if (args_[i].IsByRef())
        args_[i].AssignThroughRef(v);
    else
        args_[i] = v;  // left out by the caller: kept for the rest of the call only
}

// ---- DispatchTable ----

const DispatchTable::Member* DispatchTable::Find(DISPID id, MemberKind kind) const {
    // Linear search where the first entry matching both DISPID and kind wins. A property's Get and
    // Put share an id and are told apart by kind.
    for (const Member& m : members_)
        if (m.id == id && m.kind == kind) return &m;
    return nullptr;
}

// Any exception from the lookup, such as growth of the vector in LookUp, is reported as
// E_OUTOFMEMORY.
HRESULT DispatchTable::GetIDsOfNames(const BSTR* names, uint32_t count, DISPID* ids) const {
    try {
        return LookUp(names, count, ids);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

// names[0] is the member name and names[1..] are its parameter names. A parameter's DISPID is its
// zero-based index in the declared list; for example, a method with params (x, y) and names
// {"Move", "Y"} yields {id, 1}.
HRESULT DispatchTable::LookUp(const BSTR* names, uint32_t count, DISPID* ids) const {
    if (!ids || (count > 0 && !names)) return E_POINTER;
    if (count == 0) return S_OK;
    // Every slot starts as unknown, so a name that fails to resolve reads DISPID_UNKNOWN while the
    // others are still filled.
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    HRESULT hr = S_OK;
    std::vector<const Member*> named;
    for (const Member& m : members_)
        if (SameMemberName(names[0], m.name)) named.push_back(&m);
    if (named.empty()) return DISP_E_UNKNOWNNAME;
    // The first matching entry supplies the member's DISPID.
    ids[0] = named.front()->id;
    for (uint32_t i = 1; i < count; ++i) {
        for (const Member* m : named) {
            // Within one entry, a later parameter with the same name overwrites an earlier match.
            // The first entry that matches at all ends the search.
            for (size_t p = 0; p < m->params.size(); ++p)
                if (SameMemberName(names[i], m->params[p].name)) ids[i] = static_cast<DISPID>(p);
            if (ids[i] != DISPID_UNKNOWN) break;
        }
        // One unknown parameter name makes the result DISP_E_UNKNOWNNAME, but the loop continues
        // so later names are still resolved.
        if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// bad_alloc becomes E_OUTOFMEMORY and any other exception becomes E_FAIL.
HRESULT DispatchTable::Invoke(void* self, DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result,
                              EXCEPINFO* excep, uint32_t* argErr) const {
    try {
        return Bind(self, id, flags, params, result, excep, argErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;  // nothing thrown leaves the interface
    }
}

HRESULT DispatchTable::Bind(void* self, DISPID id, uint16_t flags, DISPPARAMS* params, Variant* result,
                            EXCEPINFO* excep, uint32_t* argErr) const {
    // Which entry the call means.
    const Member* member = nullptr;
    // Put flags take precedence. PutRef is tried first, and Put only if its own flag is also set.
    // Without put flags, a method is preferred and Get is the fallback, so a caller passing
    // DISPATCH_METHOD | DISPATCH_PROPERTYGET reaches whichever one the id has.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (flags & DISPATCH_PROPERTYPUTREF) member = Find(id, MemberKind::PutRef);
        if (!member && (flags & DISPATCH_PROPERTYPUT)) member = Find(id, MemberKind::Put);
    } else {
        if (flags & DISPATCH_METHOD) member = Find(id, MemberKind::Method);
        if (!member && (flags & DISPATCH_PROPERTYGET)) member = Find(id, MemberKind::Get);
    }
    if (!member) return DISP_E_MEMBERNOTFOUND;

    DISPPARAMS none;
    // A null params is treated as a call with no arguments.
    if (!params) params = &none;
    // These checks keep the reads of rgvarg and rgdispidNamedArgs below within the counts the
    // caller declared.
    if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
    if (params->cArgs > 0 && !params->rgvarg) return E_POINTER;
    if (params->cNamedArgs > 0 && !params->rgdispidNamedArgs) return E_POINTER;

    const auto& declared = member->params;
    const size_t n = declared.size();
    // A put's value arrives as the named DISPID_PROPERTYPUT and maps to the last declared
    // parameter.
    const bool isPut = member->kind == MemberKind::Put || member->kind == MemberKind::PutRef;
    std::vector<Variant> args(n);
    std::vector<bool> given(n, false);
    std::vector<uint32_t> source(n, 0);  // index in rgvarg, for argErr

    // rgvarg holds arguments in reverse, with the named ones at its front. Example: cArgs 3 and
    // cNamedArgs 1 give two positional arguments, the first from rgvarg[2] and the second from
    // rgvarg[1], with the named one at rgvarg[0].
    const uint32_t positional = params->cArgs - params->cNamedArgs;
    if (positional > n) return DISP_E_BADPARAMCOUNT;
    for (uint32_t k = 0; k < positional; ++k) {
        uint32_t at = params->cArgs - 1 - k;
        args[k] = params->rgvarg[at];
        // A missing marker fills the slot but leaves it not given, so a default or a named
        // argument can still take it.
        given[k] = !params->rgvarg[at].IsMissing();
        source[k] = at;
    }
    for (uint32_t i = 0; i < params->cNamedArgs; ++i) {
        DISPID pid = params->rgdispidNamedArgs[i];
        // Other named DISPIDs are parameter indexes, as LookUp hands them out.
        long idx = (pid == DISPID_PROPERTYPUT && isPut) ? static_cast<long>(n) - 1 : pid;
        // An index outside the list, or a slot already given (a duplicate or a positional
        // argument), is rejected. argErr is then the position in the named list, which is also its
        // rgvarg index.
        if (idx < 0 || idx >= static_cast<long>(n) || given[idx]) {
            if (argErr) *argErr = i;
            return DISP_E_PARAMNOTFOUND;
        }
        args[idx] = params->rgvarg[i];
        given[idx] = !params->rgvarg[i].IsMissing();
        source[idx] = i;
    }
    for (size_t j = 0; j < n; ++j) {
        const DispParam& p = declared[j];
        if (!given[j]) {
            // A required slot that is positional, or that holds a missing marker, is reported as
            // not optional with its rgvarg index. Any other unfilled required slot is a wrong
            // argument count.
            if (!p.optional) {
                if (j < positional || args[j].IsMissing()) {
                    if (argErr) *argErr = source[j];
                    return DISP_E_PARAMNOTOPTIONAL;
                }
                return DISP_E_BADPARAMCOUNT;
            }
            // A left-out by-reference parameter gets an empty local value so that SetOut has
            // somewhere to write. A left-out [in] parameter gets its declared default.
            args[j] = (p.type & VT_BYREF) ? Variant() : p.defaultValue;
            continue;
        }
        // A by-reference argument that was passed by reference is kept as the reference. It is
        // converted when Arg reads it, and SetOut writes through it.
        if (p.type & VT_BYREF) {
            if (!args[j].IsByRef()) {
                // an [in, out] value passed by value: read it, writes stay local
                if ((p.type & ~VT_BYREF) != VT_VARIANT) {
                    try {
                        args[j] = args[j].ChangeType(p.type & ~VT_BYREF);
                    } catch (const EVariantError& e) {
                        if (argErr) *argErr = source[j];
                        return e.Code();
                    }
                }
            }
            continue;
        }
        try {
            // Plain [in] arguments are converted once here. A conversion failure returns the
            // converter's code and points argErr at the argument's rgvarg index.
            args[j] = args[j].ChangeType(p.type);
        } catch (const EVariantError& e) {
            if (argErr) *argErr = source[j];
            return e.Code();
        }
    }

    Variant local;
    // With no result pointer the handler still gets somewhere to write. The value is cleared so
    // that a handler which sets nothing returns empty.
    Variant* out = result ? result : &local;
    *out = Variant();
    DispCall call(declared, std::move(args), std::move(given), out, flags);
    // Cleared so that the error text picked up below belongs only to this call.
    ClearComError();
    HRESULT hr = ComGuard([&] { return member->handler(self, call); });
    // A failing handler becomes DISP_E_EXCEPTION, with its code, the last error text and the
    // member name in EXCEPINFO. Success codes other than S_OK pass through unchanged.
    if (FAILED(hr)) {
        FillException(excep, hr, LastComError(), member->name);
        return DISP_E_EXCEPTION;
    }
    return hr;
}

// ---- calls through IDispatch ----

HRESULT DispIdOf(IDispatch* target, std::string_view name, DISPID* id) {
    if (!target || !id) return E_POINTER;
    // Only one name is resolved, so only one DISPID is written.
    BSTR n = BstrFromUtf8(name);
    return target->GetIDsOfNames(&n, 1, id);
}

namespace {

// Builds DISPPARAMS in the layout Bind reads: named values at the front, matching namedIds, then
// positional ones from last to first. Example: args (a, b) and one named value v give rgvarg {v,
// b, a} with cNamedArgs 1.
HRESULT InvokeWith(IDispatch* target, DISPID id, uint16_t flags, const std::vector<Variant>& args,
                   const std::vector<DISPID>& namedIds, const std::vector<Variant>& namedValues, Variant* result,
                   EXCEPINFO* excep) {
    // named arguments first, then positional ones in reverse order
    std::vector<Variant> all;
    all.reserve(args.size() + namedValues.size());
    for (const Variant& v : namedValues) all.push_back(v);
    for (auto it = args.rbegin(); it != args.rend(); ++it) all.push_back(*it);
    // Copied because DISPPARAMS takes a non-const pointer to the ids.
    std::vector<DISPID> ids = namedIds;
    DISPPARAMS dp;
    // Empty lists pass null pointers with zero counts.
    dp.rgvarg = all.empty() ? nullptr : all.data();
    dp.cArgs = static_cast<uint32_t>(all.size());
    dp.rgdispidNamedArgs = ids.empty() ? nullptr : ids.data();
    dp.cNamedArgs = static_cast<uint32_t>(ids.size());
    // The argument error index is received here but not passed back to the caller.
    uint32_t argErr = 0;
    return target->Invoke(id, flags, &dp, result, excep, &argErr);
}

HRESULT Put(IDispatch* target, std::string_view name, const Variant& value, uint16_t flags, EXCEPINFO* excep) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = DispIdOf(target, name, &id);
    if (FAILED(hr)) return hr;
    // The value goes as the single named argument DISPID_PROPERTYPUT.
    return InvokeWith(target, id, flags, {}, {DISPID_PROPERTYPUT}, {value}, nullptr, excep);
}

}  // namespace

HRESULT InvokeById(IDispatch* target, DISPID id, uint16_t flags, const std::vector<Variant>& args, Variant* result,
                   EXCEPINFO* excep) {
    if (!target) return E_POINTER;
    // For a put, the last element is the value and any others are index arguments. Example: {i, v}
    // sends i positionally and v as DISPID_PROPERTYPUT.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // A put with no value is refused before any call is made.
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        std::vector<Variant> rest(args.begin(), args.end() - 1);
        return InvokeWith(target, id, flags, rest, {DISPID_PROPERTYPUT}, {args.back()}, result, excep);
    }
    return InvokeWith(target, id, flags, args, {}, {}, result, excep);
}

HRESULT CallMethod(IDispatch* target, std::string_view name, const std::vector<Variant>& args, Variant* result,
                   EXCEPINFO* excep, const std::vector<NamedArg>& named) {
    if (!target) return E_POINTER;
    std::vector<BSTR> names{BstrFromUtf8(name)};
    for (const NamedArg& a : named) names.push_back(BstrFromUtf8(a.name));
    std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
    // One lookup puts the method's DISPID in ids[0] and each named argument's parameter DISPID
    // after it, in the order of named.
    HRESULT hr = target->GetIDsOfNames(names.data(), static_cast<uint32_t>(names.size()), ids.data());
    // Any failure, including a single unknown parameter name, stops before Invoke.
    if (FAILED(hr)) return hr;
    std::vector<Variant> values;
    for (const NamedArg& a : named) values.push_back(a.value);
    return InvokeWith(target, ids[0], DISPATCH_METHOD, args, std::vector<DISPID>(ids.begin() + 1, ids.end()), values,
                      result, excep);
}

HRESULT GetProperty(IDispatch* target, std::string_view name, Variant* result, EXCEPINFO* excep) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = DispIdOf(target, name, &id);
    if (FAILED(hr)) return hr;
    // No arguments are sent. DispIdOf has already checked target.
    return InvokeWith(target, id, DISPATCH_PROPERTYGET, {}, {}, {}, result, excep);
}

HRESULT PutProperty(IDispatch* target, std::string_view name, const Variant& value, EXCEPINFO* excep) {
    return Put(target, name, value, DISPATCH_PROPERTYPUT, excep);
}

HRESULT PutRefProperty(IDispatch* target, std::string_view name, const Variant& value, EXCEPINFO* excep) {
    return Put(target, name, value, DISPATCH_PROPERTYPUTREF, excep);
}

// ---- connection points ----

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only interfaces that InterfaceMatches accepts for IConnectionPoint are answered. The
    // reference is counted on the owner, because AddRef forwards there.
    if (!InterfaceMatches<IConnectionPoint>(iid)) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(GUID* out) {
    if (!out) return E_POINTER;
    *out = iid_;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) { return CopyOut(owner_, out); }

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    void* p = nullptr;
    // The sink must answer the event IID; a failed query or a null pointer refuses the connection.
    if (FAILED(sink->QueryInterface(iid_, &p)) || !p) return CONNECT_E_CANNOTCONNECT;
    // the event interface is a dispinterface: its pointer is an IDispatch
    ComPtr<IDispatch> d = ComPtr<IDispatch>::Attach(static_cast<IDispatch*>(p));
    // Cookies count up from 1, and *cookie is set only after the sink is stored.
    return ComGuard([&] {
        uint32_t c = nextCookie_++;
        sinks_[c] = d;
        *cookie = c;
        // onSinkChanged receives the sink with the lowest cookie still connected.
        if (onSinkChanged) onSinkChanged(Sink().Get());
        return S_OK;
    });
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
    auto it = sinks_.find(cookie);
    // A cookie that is unknown or already removed reports no connection.
    if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
    ComPtr<IDispatch> gone = std::move(it->second);  // released after the change is told
    sinks_.erase(it);
    return ComGuard([&] {
        if (onSinkChanged) onSinkChanged(Sink().Get());
        return S_OK;
    });
}

ComPtr<IDispatch> ConnectionPoint::Sink() const {
    if (sinks_.empty()) return {};
    // The map is ordered by cookie, so this is the oldest connection still in place.
    return sinks_.begin()->second;
}

HRESULT ConnectionPoint::Fire(DISPID id, const std::vector<Variant>& args) {
    if (sinks_.empty()) return S_OK;
    // a sink may disconnect while it runs: call a snapshot
    std::vector<ComPtr<IDispatch>> targets;
    // Each snapshot entry holds its own reference, so the call loop does not depend on sinks_.
    for (const auto& [cookie, sink] : sinks_) targets.push_back(sink);
    HRESULT first = S_OK;
    // Every sink is called even after one fails; only the first failure is kept.
    for (const auto& sink : targets) {
        HRESULT hr = InvokeById(sink.Get(), id, DISPATCH_METHOD, args);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

void ConnectionPoint::DisconnectAll() {
    // The sinks move to a local so they are released only after sinks_ is already empty. clear
    // leaves the moved-from map in a known empty state.
    auto gone = std::move(sinks_);
    sinks_.clear();
}

// Each step's failure code is returned as it is; the container and point references are released
// on return.
HRESULT AdviseSink(IUnknown* source, const GUID& eventIid, IUnknown* sink, uint32_t* cookie) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = source->QueryInterface(IConnectionPointContainer::IID, container.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(eventIid, point.Put());
    if (FAILED(hr)) return hr;
    return point->Advise(sink, cookie);
}

// Follows the same path as AdviseSink, ending in Unadvise.
HRESULT UnadviseSink(IUnknown* source, const GUID& eventIid, uint32_t cookie) {
    if (!source) return E_POINTER;
    ComPtr<IConnectionPointContainer> container;
    HRESULT hr = source->QueryInterface(IConnectionPointContainer::IID, container.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(eventIid, point.Put());
    if (FAILED(hr)) return hr;
    return point->Unadvise(cookie);
}

}  // namespace plat
