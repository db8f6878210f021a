// The minimal COM layer: result codes, GUIDs, reference-counted interfaces and a base for
// their implementations, per-module object and lock counts, and the exception frame that keeps
// exceptions from crossing an interface.
//
// Interfaces are C++ abstract classes. Each declares its identifier as `IID` and its base
// interface as `Parent` (IUnknown has none); ComObject<...> answers QueryInterface from that
// chain. Objects handed across a library boundary are only used through their vtables.
//
// Related units: com_variant.h (VARIANT, BSTR, byte arrays, IDispatch), com_dispatch.h (dispatch
// tables, calls by name, connection points), com_server.h (class factory, server exports, registration),
// com_site.h (client site and host window).
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/base/text.h"

namespace plat {

// ---- result codes ----
using HRESULT = int32_t;

constexpr HRESULT MakeHresult(uint32_t code) { return static_cast<HRESULT>(code); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802B);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHresult(0x80040154);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// "0x80004005" style text of a result code.
std::string HresultText(HRESULT hr);

// ---- GUIDs ----
struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

namespace detail {
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr std::optional<GUID> ParseGuidText(std::string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, braces optional
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return std::nullopt;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return std::nullopt;
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    uint8_t bytes[16] = {};
    int n = 0;
    for (size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) continue;
        int hi = HexDigit(text[i]);
        int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        ++i;
    }
    GUID g;
    g.Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    return g;
}
}  // namespace detail

// A GUID from its registry text; for constants (a malformed literal does not compile when
// used in a constant expression).
constexpr GUID MakeGuid(std::string_view text) {
    auto g = detail::ParseGuidText(text);
    if (!g) throw "malformed GUID text";
    return *g;
}
// Parses "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}" (braces optional, hex digits in either case).
std::optional<GUID> ParseGuid(std::string_view text);
// Registry form: braces, upper-case hex digits.
std::string GuidToString(const GUID& g);

inline constexpr GUID GUID_NULL{};

// ---- IUnknown ----
class IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00000000-0000-0000-C000-000000000046}");

    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;  // objects die through Release
};
inline constexpr GUID IID_IUnknown = IUnknown::IID;

// True when iid names interface I or one of the interfaces it derives from.
template <class I>
constexpr bool InterfaceMatches(REFIID iid) {
    if (iid == I::IID) return true;
    if constexpr (requires { typename I::Parent; })
        return InterfaceMatches<typename I::Parent>(iid);
    else
        return false;
}

// An owning interface pointer: AddRef on copy, Release on reset.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to p.
    ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get())) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& o) {
        ComPtr(o).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        ComPtr(std::move(o)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Adopts a reference that the caller already owns (an out-parameter of QueryInterface).
    static ComPtr Attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    // Gives up ownership without Release.
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Address for an out-parameter; releases what is held first.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // QueryInterface for another interface; empty when the object lacks it.
    template <class U>
    ComPtr<U> As() const {
        ComPtr<U> out;
        if (p_) p_->QueryInterface(U::IID, out.PutVoid());
        return out;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

// Copies an interface pointer into an out-parameter with a new reference.
template <class T>
HRESULT CopyOut(T* p, T** out) {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
}

// ---- module counts ----
// Each library (and the host program) has its own counts: live COM objects of its classes
// and locks taken through IClassFactory::LockServer.
long ModuleObjectCount();
long ModuleLockCount();
void ModuleLock();
void ModuleUnlock();

namespace detail {
void ModuleObjectCreated();
void ModuleObjectDestroyed();
}  // namespace detail

// ---- implementation base ----
// Reference counting and QueryInterface over the listed interfaces. The first interface gives
// the object's IUnknown. A derived class may answer further identifiers in FindInterface.
// Objects start with a count of 0: wrap them in a ComPtr (or call AddRef) right away.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() { detail::ModuleObjectCreated(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        void* found = FindInterface(iid);
        if (!found) return E_NOINTERFACE;
        *out = found;
        AddRef();
        return S_OK;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // This object's identity.
    IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<First*>(this)); }
    uint32_t RefCount() const { return refs_; }

protected:
    virtual ~ComObject() { detail::ModuleObjectDestroyed(); }

    // The pointer to return for iid, or null.
    virtual void* FindInterface(REFIID iid) {
        if (iid == IID_IUnknown) return GetUnknown();
        void* found = nullptr;
        ((found = found ? found : (InterfaceMatches<Interfaces>(iid) ? static_cast<Interfaces*>(this) : nullptr)),
         ...);
        return found;
    }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    std::atomic<uint32_t> refs_{0};
};

// Creates an implementation object and returns it held by a ComPtr.
template <class T, class... Args>
ComPtr<T> MakeComObject(Args&&... args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// ---- exception frame ----
// The error text of the last failure that an exception frame of this module caught on this
// thread (GBK); empty after ClearComError.
AnsiString LastComError();
void SetComError(const AnsiString& text);
void ClearComError();

// Runs body (returning HRESULT) and turns an exception leaving it into E_FAIL, keeping its
// text for LastComError. Nothing thrown passes this frame.
template <class F>
HRESULT ComGuard(F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        SetComError(e.what());
    } catch (...) {
        SetComError("Unknown exception");
    }
    return E_FAIL;
}

}  // namespace plat

// Declares a library export with C linkage, visible even when the library hides its symbols.
#define VELORA_COM_EXPORT extern "C" __attribute__((visibility("default")))
