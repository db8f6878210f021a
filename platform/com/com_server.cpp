/*
 * Serves in-process COM classes and loads such servers as a host. ComServer creates a new
 * ClassFactory for each GetClassObject call, and its CreateInstance runs the class's create
 * function. CanUnloadNow reads the module's object and lock counts, which LockServer changes.
 * RegisterServer and UnregisterServer write or delete the ProgID, CLSID, type library and
 * interface keys under HKEY_CLASSES_ROOT in one registry batch. InprocServer loads a server
 * library, requires its four entry points and forwards calls to them, while RegisteredServerPath
 * reads back the library path that a registration stored.
 */
#include "platform/com/com_server.h"

#include "platform/base/dynlib.h"
#include "platform/base/registry.h"

namespace plat {
namespace {

// Every key path below starts with this root name, joined with backslashes.
const char kRoot[] = "HKEY_CLASSES_ROOT";

// Example: "/usr/lib/x.so" gives "/usr/lib", "/x.so" gives "/" and "x.so" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The empty value name addresses the key's default value.
void WriteDefault(const std::string& key, const std::string& value) { Registry::WriteString(key, "", value); }

}  // namespace

// ---- class factory ----

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is not supported, so any outer object is refused.
    if (outer) return CLASS_E_NOAGGREGATION;
    return ComGuard([&] { return create_(iid, out); });
}

// Locks are counted in ModuleLockCount, which CanUnloadNow checks.
HRESULT ClassFactory::LockServer(bool lock) {
    if (lock)
        ModuleLock();
    else
        ModuleUnlock();
    return S_OK;
}

// ---- keys ----

std::string ClassKey(const GUID& clsid) { return std::string(kRoot) + "\\CLSID\\" + GuidToString(clsid); }
// ProgIDs sit directly under the root.
std::string ProgIdKey(const std::string& progId) { return std::string(kRoot) + "\\" + progId; }
std::string TypeLibKey(const GUID& libid) { return std::string(kRoot) + "\\TypeLib\\" + GuidToString(libid); }
std::string InterfaceKey(const GUID& iid) { return std::string(kRoot) + "\\Interface\\" + GuidToString(iid); }

// ---- server ----

HRESULT ComServer::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Linear search by CLSID. Each call builds a new factory; the caller's reference comes from
    // QueryInterface, and the local one is dropped on return.
    for (const Class& c : classes_) {
        if (c.registration.clsid == clsid) {
            return ComGuard([&] {
                ComPtr<ClassFactory> factory = MakeComObject<ClassFactory>(c.create);
                return factory->QueryInterface(iid, out);
            });
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComServer::CanUnloadNow() const {
    // Returns S_FALSE while any object or lock remains.
    return (ModuleObjectCount() == 0 && ModuleLockCount() == 0) ? S_OK : S_FALSE;
}

HRESULT ComServer::RegisterServer(const std::string& modulePath) const {
    try {
        // One write of the file for the whole registration.
        Registry::Batch([&] {
            const AnsiString path = ToGbk(modulePath);  // the store holds GBK text
            Registry::CreateKey(std::string(kRoot) + "\\CLSID");
            for (const Class& c : classes_) {
                const ClassRegistration& r = c.registration;
                const std::string clsid = GuidToString(r.clsid);
                // A ProgID key names the class by its description and points back to the CLSID.
                if (!r.progId.empty()) {
                    const std::string key = ProgIdKey(r.progId);
                    WriteDefault(key, r.description);
                    WriteDefault(key + "\\CLSID", clsid);
                }
                if (!r.versionIndependentProgId.empty()) {
                    const std::string key = ProgIdKey(r.versionIndependentProgId);
                    WriteDefault(key, r.description);
                    WriteDefault(key + "\\CLSID", clsid);
                    // CurVer links the version-independent name to the versioned ProgID, and is
                    // written only when a versioned ProgID exists.
                    if (!r.progId.empty()) WriteDefault(key + "\\CurVer", r.progId);
                }
                const std::string key = ClassKey(r.clsid);
                Registry::DeleteKey(key);  // the class key is replaced as a whole
                WriteDefault(key, r.description);
                if (!r.progId.empty()) WriteDefault(key + "\\ProgID", r.progId);
                if (!r.versionIndependentProgId.empty())
                    WriteDefault(key + "\\VersionIndependentProgID", r.versionIndependentProgId);
                if (r.programmable) Registry::CreateKey(key + "\\Programmable");
                if (r.control) Registry::CreateKey(key + "\\Control");
                // This is the library path, in the converted text from above.
                WriteDefault(key + "\\InprocServer32", path);
                if (!r.threadingModel.empty())
                    Registry::WriteString(key + "\\InprocServer32", "ThreadingModel", r.threadingModel);
                // A negative toolboxBitmap or miscStatus means the value is not written.
                // ToolboxBitmap32 holds "path, index".
                if (r.toolboxBitmap >= 0)
                    WriteDefault(key + "\\ToolboxBitmap32", path + ", " + std::to_string(r.toolboxBitmap));
                if (r.miscStatus >= 0) {
                    // MiscStatus keeps "0" as its default value and the status under the subkey
                    // "1".
                    WriteDefault(key + "\\MiscStatus", "0");
                    WriteDefault(key + "\\MiscStatus\\1", std::to_string(r.miscStatus));
                }
                // GUID_NULL means the class has no type library.
                if (!(r.typeLib == GUID_NULL)) WriteDefault(key + "\\TypeLib", GuidToString(r.typeLib));
                if (!r.version.empty()) WriteDefault(key + "\\Version", r.version);
            }
            // The whole type library block is skipped when libid is GUID_NULL.
            if (!(typeLib_.libid == GUID_NULL)) {
                const std::string lib = TypeLibKey(typeLib_.libid);
                const std::string ver = lib + "\\" + typeLib_.version;
                WriteDefault(ver, typeLib_.helpString);
                // The library file is registered under locale 0 and the "linux64" platform key.
                WriteDefault(ver + "\\0\\linux64", path);
                WriteDefault(ver + "\\FLAGS", "0");
                // The help folder is the module's folder, as FolderOf derives it.
                WriteDefault(ver + "\\HELPDIR", ToGbk(FolderOf(modulePath)));
                // Each interface key points back to the library by libid and version.
                for (const InterfaceRegistration& i : typeLib_.interfaces) {
                    const std::string key = InterfaceKey(i.iid);
                    WriteDefault(key, i.name);
                    WriteDefault(key + "\\TypeLib", GuidToString(typeLib_.libid));
                    Registry::WriteString(key + "\\TypeLib", "Version", typeLib_.version);
                }
            }
        });
        return S_OK;
    } catch (const std::exception& e) {
        SetComError(e.what());
        return SELFREG_E_CLASS;
    }
}

HRESULT ComServer::UnregisterServer() const {
    try {
        // One write of the file for the whole registration.
        Registry::Batch([&] {
            for (const Class& c : classes_) {
                const ClassRegistration& r = c.registration;
                // Deletes the keys that RegisterServer creates per class; the shared CLSID parent
                // key stays.
                if (!r.progId.empty()) Registry::DeleteKey(ProgIdKey(r.progId));
                if (!r.versionIndependentProgId.empty()) Registry::DeleteKey(ProgIdKey(r.versionIndependentProgId));
                Registry::DeleteKey(ClassKey(r.clsid));
            }
            if (!(typeLib_.libid == GUID_NULL)) {
                for (const InterfaceRegistration& i : typeLib_.interfaces) Registry::DeleteKey(InterfaceKey(i.iid));
                Registry::DeleteKey(TypeLibKey(typeLib_.libid));
            }
        });
        return S_OK;
    } catch (const std::exception& e) {
        SetComError(e.what());
        return SELFREG_E_CLASS;
    }
}

// ---- host side ----

InprocServer::InprocServer() = default;
// Destroying the host unloads the library.
InprocServer::~InprocServer() { Unload(); }

bool InprocServer::Load(const std::string& path) {
    // Any library loaded earlier is dropped first.
    Unload();
    lib_ = std::make_unique<DynLib>();
    if (!lib_->LoadPath(path)) {
        // The loader's message is kept in error_ for the caller.
        error_ = lib_->Error();
        lib_.reset();
        return false;
    }
    getClassObject_ = lib_->Function<DllGetClassObjectFn>("DllGetClassObject");
    canUnloadNow_ = lib_->Function<DllCanUnloadNowFn>("DllCanUnloadNow");
    registerServer_ = lib_->Function<DllRegisterServerFn>("DllRegisterServer");
    unregisterServer_ = lib_->Function<DllUnregisterServerFn>("DllUnregisterServer");
    // All four exports must be present; otherwise the library is unloaded again and the call
    // fails.
    if (!getClassObject_ || !canUnloadNow_ || !registerServer_ || !unregisterServer_) {
        error_ = path + " is not a COM server library";
        Unload();
        return false;
    }
    error_.clear();
    return true;
}

void InprocServer::Unload() {
    // The function pointers are cleared before the library goes, so none of them refers to
    // unloaded code.
    getClassObject_ = nullptr;
    canUnloadNow_ = nullptr;
    registerServer_ = nullptr;
    unregisterServer_ = nullptr;
    lib_.reset();
}

bool InprocServer::Loaded() const { return lib_ != nullptr; }

HRESULT InprocServer::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    // Each forwarder returns E_UNEXPECTED when no library is loaded.
    if (!getClassObject_) return E_UNEXPECTED;
    return getClassObject_(clsid, iid, out);
}
HRESULT InprocServer::CanUnloadNow() const { return canUnloadNow_ ? canUnloadNow_() : E_UNEXPECTED; }
HRESULT InprocServer::RegisterServer() const { return registerServer_ ? registerServer_() : E_UNEXPECTED; }
HRESULT InprocServer::UnregisterServer() const { return unregisterServer_ ? unregisterServer_() : E_UNEXPECTED; }

std::string RegisteredServerPath(REFCLSID clsid) {
    try {
        // A missing value reads as an empty path, and so does any exception.
        return FromGbk(Registry::ReadString(ClassKey(clsid) + "\\InprocServer32", "").value_or(""));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace plat
