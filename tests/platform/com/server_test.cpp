// Class factory and module counts, registration entries, the client site and host window.
#include <gtest/gtest.h>

#include "platform/base/registry.h"
#include "test_control.h"

using namespace plat;
using namespace comtest;

namespace {

// TestRegistration describes the class entries that RegisterServer writes. Its values reappear one
// by one in the registry checks of the registration test.
ClassRegistration TestRegistration() {
    ClassRegistration r;
    r.clsid = CLSID_TestCtl;
    r.description = "TestCtl Class";
    r.progId = "ComTest.TestCtl.1";
    r.versionIndependentProgId = "ComTest.TestCtl";
    r.threadingModel = "Apartment";
    r.programmable = true;
    r.control = true;
    r.toolboxBitmap = 101;
    r.miscStatus = 131473;
    r.typeLib = LIBID_TestLib;
    r.version = "1.0";
    return r;
}

// Server is a function-local static built on first use and shared by every test in this file. It
// pairs the type library registration, which lists ITestCtl, with the one class and its creation
// function.
const ComServer& Server() {
    static const ComServer server(
        TypeLibRegistration{LIBID_TestLib, "1.0", "ComTest 1.0 Type Library", {{ITestCtl::IID, "ITestCtl"}}},
        {{TestRegistration(), &CreateComInstance<TestControl>}});
    return server;
}

std::string Default(const std::string& key) { return Registry::ReadString(key, "").value_or("<none>"); }

}  // namespace

TEST(ComServer, ClassFactoryCountsObjectsAndLocks) {
    // base counts module objects that are already alive. CanUnloadNow gives S_OK only at zero, so
    // each check that needs zero is guarded by base == 0.
    const long base = ModuleObjectCount();
    ASSERT_EQ(Server().CanUnloadNow(), base == 0 ? S_OK : S_FALSE);

    ComPtr<IClassFactory> factory;
    // ITestCtl::IID is an interface id, not a class of this server, so there is no factory and the
    // out pointer stays empty.
    EXPECT_EQ(Server().GetClassObject(ITestCtl::IID, IClassFactory::IID, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(factory);
    ASSERT_EQ(Server().GetClassObject(CLSID_TestCtl, IClassFactory::IID, factory.PutVoid()), S_OK);
    EXPECT_EQ(ModuleObjectCount(), base + 1);  // the factory keeps the library in memory too

    ComPtr<IDispatch> obj;
    ComPtr<IUnknown> outer = MakeComObject<TestSink>();
    // A non-null outer asks for aggregation, which the factory refuses.
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IDispatch::IID, obj.PutVoid()), CLASS_E_NOAGGREGATION);
    // The object is built and then refused because it lacks IClassFactory; it is destroyed at
    // once, so the count shows no trace of it.
    EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::IID, obj.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(ModuleObjectCount(), base + 2);  // factory and the sink; the refused object is gone
    outer = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::IID, obj.PutVoid()), S_OK);
    // Releasing the sink takes one away and the new object adds one, so the count stays at base +
    // 2.
    EXPECT_EQ(ModuleObjectCount(), base + 2);
    factory = nullptr;
    // The factory is gone, but the live object alone keeps the module loaded.
    EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);

    Variant sum;
    EXPECT_EQ(CallMethod(obj.Get(), "Add", {Variant(int32_t(1)), Variant(int32_t(1))}, &sum), S_OK);
    obj = nullptr;
    EXPECT_EQ(ModuleObjectCount(), base);
    if (base == 0) {
        EXPECT_EQ(Server().CanUnloadNow(), S_OK);
    }

    ASSERT_EQ(Server().GetClassObject(CLSID_TestCtl, IClassFactory::IID, factory.PutVoid()), S_OK);
    // LockServer(true) raises the module lock count, and the lock outlasts the factory's release
    // until ModuleUnlock takes it back.
    EXPECT_EQ(factory->LockServer(true), S_OK);
    factory = nullptr;
    EXPECT_EQ(ModuleLockCount(), 1);
    EXPECT_EQ(Server().CanUnloadNow(), S_FALSE);  // locked with no object alive
    ModuleUnlock();
    EXPECT_EQ(ModuleLockCount(), 0);
    if (base == 0) {
        EXPECT_EQ(Server().CanUnloadNow(), S_OK);
    }
}

TEST(ComServer, RegistrationWritesAndRemovesTheEntries) {
    // The path is only written into the registry, never loaded.
    const std::string path = "/opt/velora/libComTest.so";
    const std::string cls = "HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-1111-4222-8333-444455556666}";
    // a stale subkey of an earlier registration goes: the class key is replaced as a whole
    Registry::WriteString(cls + "\\Stale", "", "x");
    ASSERT_EQ(Server().RegisterServer(path), S_OK);

    EXPECT_FALSE(Registry::KeyExists(cls + "\\Stale"));
    EXPECT_EQ(Default(cls), "TestCtl Class");
    EXPECT_EQ(Default(cls + "\\ProgID"), "ComTest.TestCtl.1");
    EXPECT_EQ(Default(cls + "\\VersionIndependentProgID"), "ComTest.TestCtl");
    EXPECT_TRUE(Registry::KeyExists(cls + "\\Programmable"));
    EXPECT_TRUE(Registry::KeyExists(cls + "\\Control"));
    EXPECT_EQ(Default(cls + "\\InprocServer32"), path);
    EXPECT_EQ(Registry::ReadString(cls + "\\InprocServer32", "ThreadingModel").value_or(""), "Apartment");
    // ToolboxBitmap32 joins the server path and the bitmap number 101 with ", ".
    EXPECT_EQ(Default(cls + "\\ToolboxBitmap32"), path + ", 101");
    EXPECT_EQ(Default(cls + "\\MiscStatus"), "0");
    // MiscStatus gets "0" as its own value, and its subkey "1" holds the configured number.
    EXPECT_EQ(Default(cls + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(Default(cls + "\\TypeLib"), "{0A1B2C3D-1111-4222-8333-444455556668}");
    EXPECT_EQ(Default(cls + "\\Version"), "1.0");
    EXPECT_EQ(Default("HKEY_CLASSES_ROOT\\ComTest.TestCtl.1"), "TestCtl Class");
    EXPECT_EQ(Default("HKEY_CLASSES_ROOT\\ComTest.TestCtl.1\\CLSID"), GuidToString(CLSID_TestCtl));
    EXPECT_EQ(Default("HKEY_CLASSES_ROOT\\ComTest.TestCtl\\CLSID"), GuidToString(CLSID_TestCtl));
    EXPECT_EQ(Default("HKEY_CLASSES_ROOT\\ComTest.TestCtl\\CurVer"), "ComTest.TestCtl.1");
    const std::string lib = "HKEY_CLASSES_ROOT\\TypeLib\\{0A1B2C3D-1111-4222-8333-444455556668}\\1.0";
    EXPECT_EQ(Default(lib), "ComTest 1.0 Type Library");
    // Under the library's version key, "0\linux64" holds the server path and HELPDIR holds the
    // path's folder.
    EXPECT_EQ(Default(lib + "\\0\\linux64"), path);
    EXPECT_EQ(Default(lib + "\\HELPDIR"), "/opt/velora");
    // InterfaceKey builds the interface's key. Its TypeLib subkey points back to the library's id.
    const std::string itf = InterfaceKey(ITestCtl::IID);
    EXPECT_EQ(Default(itf), "ITestCtl");
    EXPECT_EQ(Default(itf + "\\TypeLib"), "{0A1B2C3D-1111-4222-8333-444455556668}");
    // RegisteredServerPath reads back the InprocServer32 path for the class.
    EXPECT_EQ(RegisteredServerPath(CLSID_TestCtl), path);

    // a neighbour class under CLSID is not touched
    const std::string other = "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}";
    Registry::WriteString(other, "", "other");

    // Unregistering removes the class key with its subkeys, both ProgID keys, the library's
    // version key and the interface key. It leaves the CLSID root and the neighbouring class in
    // place.
    ASSERT_EQ(Server().UnregisterServer(), S_OK);
    for (const std::string& gone : {cls, cls + "\\InprocServer32", cls + "\\MiscStatus\\1",
                                    std::string("HKEY_CLASSES_ROOT\\ComTest.TestCtl.1"),
                                    std::string("HKEY_CLASSES_ROOT\\ComTest.TestCtl"), lib, itf})
        EXPECT_FALSE(Registry::KeyExists(gone)) << gone;
    EXPECT_TRUE(Registry::KeyExists("HKEY_CLASSES_ROOT\\CLSID"));
    EXPECT_EQ(Default(other), "other");
    EXPECT_EQ(RegisteredServerPath(CLSID_TestCtl), "");
    Registry::DeleteKey(other);
}

TEST(ComSite, TheSitesServiceProviderYieldsTheHostWindow) {
    int closes = 0;
    // HostClientSite takes the host window's close action, and closes counts how often it runs.
    ComPtr<HostClientSite> site = MakeComObject<HostClientSite>([&] { ++closes; });
    ComPtr<TestControl> control = MakeComObject<TestControl>();
    ComPtr<IOleObject> ole = ComPtr<IUnknown>(control->GetUnknown()).As<IOleObject>();
    ASSERT_EQ(ole->SetClientSite(site.Get()), S_OK);
    ComPtr<IOleClientSite> got;
    ASSERT_EQ(ole->GetClientSite(got.Put()), S_OK);
    EXPECT_EQ(got.Get(), static_cast<IOleClientSite*>(site.Get()));

    ComPtr<IHostWindow> window;
    // QueryHostWindow starts from the site the control holds and reaches the host window through
    // the site's service provider. close then runs the callback once.
    ASSERT_EQ(QueryHostWindow(control->site.Site(), window), S_OK);
    EXPECT_EQ(window->close(), S_OK);
    EXPECT_EQ(closes, 1);

    // only the host window service is offered
    ComPtr<IServiceProvider> provider = got.As<IServiceProvider>();
    ComPtr<IUnknown> other;
    // Asking for any other service gives E_NOINTERFACE.
    EXPECT_EQ(provider->QueryService(IDispatch::IID, IDispatch::IID, other.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(ole->SetClientSite(nullptr), S_OK);
    // Once the client site is cleared, the control holds a null site. QueryHostWindow then fails
    // with E_POINTER and empties window.
    EXPECT_EQ(QueryHostWindow(control->site.Site(), window), E_POINTER);
    EXPECT_FALSE(window);
}

TEST(ComSite, ACloseThatThrowsFailsWithoutCrossing) {
    // The throw in the close callback is caught at the COM boundary: close returns E_FAIL and the
    // text is left for LastComError.
    ComPtr<HostClientSite> site = MakeComObject<HostClientSite>([] { throw Exception("host is gone"); });
    ComPtr<IHostWindow> window;
    ASSERT_EQ(QueryHostWindow(site.Get(), window), S_OK);
    EXPECT_EQ(window->close(), E_FAIL);
    EXPECT_EQ(LastComError(), "host is gone");
}
