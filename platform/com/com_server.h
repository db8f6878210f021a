// In-process COM servers: the class factory, the logic behind a library's four exports
// (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer) with the
// registration entries, and the host's side: loading a server library and creating objects.
//
// A library declares one ComServer with its classes and forwards its exports to it:
//   VELORA_COM_EXPORT HRESULT DllGetClassObject(const GUID& c, const GUID& i, void** out) {
//       return Server().GetClassObject(c, i, out); }
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/base/files.h"

namespace plat {

class IClassFactory : public IUnknown {
public:
    static constexpr GUID IID = MakeGuid("{00000001-0000-0000-C000-000000000046}");
    using Parent = IUnknown;
    // outer must be null (no aggregation: CLASS_E_NOAGGREGATION).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    // Locks the library in memory (DllCanUnloadNow answers S_FALSE while locked).
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// Creates a new object and answers iid on it.
using CreateFunction = std::function<HRESULT(REFIID iid, void** out)>;

// A class factory over a creation function. Counts as a live object of the module.
class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(CreateFunction create) : create_(std::move(create)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
    HRESULT LockServer(bool lock) override;

private:
    CreateFunction create_;
};

// Creates a T (a ComObject) and queries it for iid; the object dies when the query fails.
template <class T>
HRESULT CreateComInstance(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return ComGuard([&] {
        ComPtr<T> obj = MakeComObject<T>();
        return obj->QueryInterface(iid, out);
    });
}

// Registry entries of one class, written under HKEY_CLASSES_ROOT.
struct ClassRegistration {
    GUID clsid;
    std::string description;            // default value of the class and ProgID keys
    std::string progId;                 // "Strixel.prnBarCode.1"
    std::string versionIndependentProgId;  // "Strixel.prnBarCode" (empty: none)
    std::string threadingModel;         // "Apartment" (empty: no value)
    bool programmable = false;          // empty key "Programmable"
    bool control = false;               // empty key "Control"
    int toolboxBitmap = -1;             // resource number for "ToolboxBitmap32" (negative: none)
    long miscStatus = -1;               // "MiscStatus" = "0", subkey "1" = value (negative: none)
    GUID typeLib{};                     // "TypeLib" (GUID_NULL: none)
    std::string version;                // "Version" (empty: none)
};

// A registered interface of a type library.
struct InterfaceRegistration {
    GUID iid;
    std::string name;
};

// The type library entries: HKEY_CLASSES_ROOT\TypeLib\{libid}\<version> = help text, with
// "0\linux64" = the library's path, "FLAGS" = "0" and "HELPDIR" = its folder; each interface
// under HKEY_CLASSES_ROOT\Interface\{iid} with its TypeLib and Version.
struct TypeLibRegistration {
    GUID libid{};
    std::string version = "1.0";
    std::string helpString;
    std::vector<InterfaceRegistration> interfaces;
};

// Registry key names used by registration.
std::string ClassKey(const GUID& clsid);       // HKEY_CLASSES_ROOT\CLSID\{...}
std::string ProgIdKey(const std::string& progId);  // HKEY_CLASSES_ROOT\<ProgID>
std::string TypeLibKey(const GUID& libid);     // HKEY_CLASSES_ROOT\TypeLib\{...}
std::string InterfaceKey(const GUID& iid);     // HKEY_CLASSES_ROOT\Interface\{...}

// The classes of one library and the logic of its four exports.
class ComServer {
public:
    struct Class {
        ClassRegistration registration;
        CreateFunction create;
    };

    ComServer(TypeLibRegistration typeLib, std::vector<Class> classes)
        : typeLib_(std::move(typeLib)), classes_(std::move(classes)) {}

    // DllGetClassObject: a class factory for clsid (CLASS_E_CLASSNOTAVAILABLE for others).
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
    // DllCanUnloadNow: S_OK when no object of the module lives and no lock is held.
    HRESULT CanUnloadNow() const;
    // DllRegisterServer: writes the type library and class entries; modulePath is the
    // library's full path. Class keys are replaced as a whole.
    HRESULT RegisterServer(const std::string& modulePath) const;
    // DllUnregisterServer: removes the class keys with their subkeys, the ProgID keys, the
    // interface keys and the type library's version key.
    HRESULT UnregisterServer() const;

    const std::vector<Class>& Classes() const { return classes_; }

private:
    TypeLibRegistration typeLib_;
    std::vector<Class> classes_;
};

// ---- the host's side ----

using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const GUID& iid, void** out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

class DynLib;

// A server library loaded by its full path, with its four exports.
class InprocServer {
public:
    InprocServer();
    ~InprocServer();
    InprocServer(const InprocServer&) = delete;
    InprocServer& operator=(const InprocServer&) = delete;

    // Loads the library; false (with Error()) when it cannot be loaded or lacks an export.
    bool Load(const std::string& path);
    // Frees the library. Every object of it must have been released before.
    void Unload();
    bool Loaded() const;
    const std::string& Error() const { return error_; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
    HRESULT CanUnloadNow() const;
    HRESULT RegisterServer() const;
    HRESULT UnregisterServer() const;
    // Class factory, then CreateInstance(nullptr, I::IID).
    template <class I>
    HRESULT CreateInstance(REFCLSID clsid, ComPtr<I>& out) const {
        ComPtr<IClassFactory> factory;
        HRESULT hr = GetClassObject(clsid, IClassFactory::IID, factory.PutVoid());
        if (FAILED(hr)) return hr;
        return factory->CreateInstance(nullptr, I::IID, out.PutVoid());
    }

private:
    std::unique_ptr<DynLib> lib_;
    DllGetClassObjectFn getClassObject_ = nullptr;
    DllCanUnloadNowFn canUnloadNow_ = nullptr;
    DllRegisterServerFn registerServer_ = nullptr;
    DllUnregisterServerFn unregisterServer_ = nullptr;
    std::string error_;
};

// The library path registered for clsid (InprocServer32), or empty.
std::string RegisteredServerPath(REFCLSID clsid);

}  // namespace plat

// The four exports of an in-process server library, over the library's ComServer accessor
// `serverFn` (a function returning plat::ComServer&). Registration names the library's own file.
#define VELORA_COM_SERVER_EXPORTS(serverFn)                                                               \
    VELORA_COM_EXPORT plat::HRESULT DllGetClassObject(const plat::GUID& clsid, const plat::GUID& iid,      \
                                                      void** out) {                                      \
        return plat::ComGuard([&] { return serverFn().GetClassObject(clsid, iid, out); });               \
    }                                                                                                    \
    VELORA_COM_EXPORT plat::HRESULT DllCanUnloadNow() {                                                  \
        return plat::ComGuard([&] { return serverFn().CanUnloadNow(); });                                \
    }                                                                                                    \
    VELORA_COM_EXPORT plat::HRESULT DllRegisterServer() {                                                \
        return plat::ComGuard([&] {                                                                      \
            return serverFn().RegisterServer(plat::ModuleFileOf(reinterpret_cast<const void*>(&serverFn))); \
        });                                                                                              \
    }                                                                                                    \
    VELORA_COM_EXPORT plat::HRESULT DllUnregisterServer() {                                              \
        return plat::ComGuard([&] { return serverFn().UnregisterServer(); });                            \
    }
