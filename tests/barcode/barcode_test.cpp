// The barcode control through the COM layer: Strixel loaded with dlopen from test folders
// beside test doubles of Korvid.dll.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "barcode/Strixel_i.h"
#include "platform/com/com_server.h"
#include "platform/com/com_site.h"
#include "platform/com/com_typeinfo.h"
#include "platform/base/files.h"
#include "platform/base/registry.h"
#include "platform/base/version.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include "common/recording_presenter.h"
#include "common/resource_bitmap.h"

using namespace plat;

namespace {

// Each variant folder under BARCODE_TEST_DIR holds a copy of Strixel: "full" sits beside the
// complete Korvid double, "no_print" and "no_config" sit beside doubles that each lack one entry
// point, and "alone" has no Korvid.dll beside it.
std::string VariantDir(const std::string& variant) { return std::string(BARCODE_TEST_DIR) + "/" + variant; }
std::string StrixelIn(const std::string& variant) { return VariantDir(variant) + "/" + STRIXEL_FILE_NAME; }

// A missing log file gives an empty list, so an empty Log() means the double was never loaded.
std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Records, for each box, what the double had logged when the box came up.
class BoxRecorder : public testing_support::RecordingPresenter {
public:
    explicit BoxRecorder(std::string log) : log_(std::move(log)) {}
    // The log is read before the box is passed on, so each snapshot shows whether the double had
    // already logged "unload" when the box came up.
    int MessageBox(const AnsiString& text, const AnsiString& title, unsigned style) override {
        logAtBox.push_back(ReadLines(log_));
        return RecordingPresenter::MessageBox(text, title, style);
    }
    // It holds one snapshot per box, in the same order as messages.
    std::vector<std::vector<std::string>> logAtBox;

private:
    std::string log_;
};

// Every test starts with no log file and no result variable, so the double returns 0 until a test
// sets KORVID_TEST_RESULT.
class Barcode : public ::testing::Test {
protected:
    void SetUp() override {
        log = JoinPath(ModuleFolder(), "korvid.log");  // the test main's private temp folder
        std::remove(log.c_str());
        setenv("KORVID_TEST_LOG", log.c_str(), 1);
        unsetenv("KORVID_TEST_RESULT");
    }
    void TearDown() override {
        // The control is released before the server is unloaded, so the object does not outlive
        // the code that implements it.
        control = nullptr;
        server.Unload();
        unsetenv("KORVID_TEST_LOG");
        unsetenv("KORVID_TEST_RESULT");
    }
    // Loads the Strixel copy of a folder and creates prnBarCode through its class factory.
    void Create(const std::string& variant) {
        // Load takes the absolute path of the variant's copy, which decides which folder's
        // Korvid.dll the control will look in.
        ASSERT_TRUE(server.Load(StrixelIn(variant))) << server.Error();
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(server.GetClassObject(CLSID_prnBarCode, IClassFactory::IID, factory.PutVoid()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::IID, control.PutVoid()), S_OK);
    }
    HRESULT Print(int32_t ncopy, EXCEPINFO* excep = nullptr) {
        // The call goes by name through IDispatch, so it also covers lookup of the DISPID and
        // conversion of the arguments.
        return CallMethod(control.Get(), "prnBarCode", {Variant(ncopy)}, nullptr, excep);
    }
    HRESULT SetBarCode(const BSTR& number, EXCEPINFO* excep = nullptr) {
        return CallMethod(control.Get(), "SetBarCode", {Variant(number)}, nullptr, excep);
    }
    std::vector<std::string> Log() const { return ReadLines(log); }
    static bool KorvidLoaded(const std::string& variant) {
        // RTLD_NOLOAD only returns a handle if the library is already mapped and never loads it;
        // the dlclose balances the reference that this lookup added.
        void* h = dlopen((VariantDir(variant) + "/Korvid.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) dlclose(h);
        return h != nullptr;
    }

    std::string log;
    InprocServer server;
    ComPtr<IDispatch> control;
};

using Lines = std::vector<std::string>;

}  // namespace

// Result bytes 1 and 3 give S_FALSE with a stop box, while 0, 2 and 255 give S_OK silently.
TEST_F(Barcode, ResultBytesGiveBoxesAndResults) {
    struct Case {
        const char* result;
        HRESULT expected;
        const char* box;  // UTF-8, or null for none
    };
    const Case cases[] = {
        {"0", S_OK, nullptr},
        {"1", S_FALSE, "出现未知错误"},
        {"2", S_OK, nullptr},
        {"3", S_FALSE, "装入函数失败可能是korvid.dll不存在"},
        {"255", S_OK, nullptr},
    };
    Create("full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        std::remove(log.c_str());
        // A new recorder for each case keeps messages and logAtBox limited to that case.
        BoxRecorder boxes(log);
        setenv("KORVID_TEST_RESULT", c.result, 1);
        EXPECT_EQ(Print(2), c.expected);
        // Every call loads the library, makes one call and frees it, whatever the result byte is.
        EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx 2", "unload"}));
        if (!c.box) {
            EXPECT_TRUE(boxes.messages.empty());
            continue;
        }
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0].text, c.box);
        EXPECT_EQ(boxes.messages[0].title, "系统提示");
        EXPECT_EQ(boxes.messages[0].style, MB_ICONSTOP);
        // the library was freed before the result was looked at
        EXPECT_EQ(boxes.logAtBox[0], (Lines{"load", "PrintBarOutEx 2", "unload"}));
    }
}

TEST_F(Barcode, CopiesArePassedUnchanged) {
    Create("full");
    testing_support::RecordingPresenter boxes;
    // The double prints the count with %d, so the extremes show that the value reaches
    // PrintBarOutEx without clamping.
    for (int32_t n : {0, 1, 2, -1, 99999, INT32_MIN, INT32_MAX}) {
        std::remove(log.c_str());
        EXPECT_EQ(Print(n), S_OK);
        EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx " + std::to_string(n), "unload"}));
    }
    // through the vtable half of the dual interface as well
    ComPtr<IprnBarCode> direct = control.As<IprnBarCode>();
    ASSERT_TRUE(direct);
    std::remove(log.c_str());
    EXPECT_EQ(direct->prnBarCode(7), S_OK);
    EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx 7", "unload"}));
    EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(Barcode, SetBarCodeIgnoresItsTextAndCallsSetBarConfig) {
    Create("full");
    testing_support::RecordingPresenter boxes;
    // The empty text, the digits and the non-ASCII text all log the same line, because
    // SetBarConfig receives no argument.
    for (const BSTR& number : {BSTR(u""), BSTR(u"6901234567892"), BSTR(u"条码")}) {
        std::remove(log.c_str());
        EXPECT_EQ(SetBarCode(number), S_OK);
        EXPECT_EQ(Log(), (Lines{"load", "SetBarConfig", "unload"}));
    }
    EXPECT_TRUE(boxes.messages.empty());
}

TEST_F(Barcode, EachCallLoadsAndFreesTheLibrary) {
    Create("full");
    testing_support::RecordingPresenter boxes;
    // The library is not mapped before the first call, between calls or after the last one, so no
    // handle is kept across calls.
    EXPECT_FALSE(KorvidLoaded("full"));
    EXPECT_EQ(Print(1), S_OK);
    EXPECT_FALSE(KorvidLoaded("full"));
    EXPECT_EQ(SetBarCode(u"1"), S_OK);
    EXPECT_FALSE(KorvidLoaded("full"));
    EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx 1", "unload", "load", "SetBarConfig", "unload"}));
}

TEST_F(Barcode, TheLibraryIsFoundInTheControlsFolderNotTheCurrentOne) {
    // The working folder is changed below and is restored from this buffer at the end.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    // One recorder spans all three blocks, so the single box that the third block expects is the
    // one left by the second block.
    testing_support::RecordingPresenter boxes;
    {
        // the current folder holds a Korvid.dll without PrintBarOutEx: not the one used
        Create("full");
        // The log still shows PrintBarOutEx, so the complete double beside the control was used
        // and not the one in the current folder, which has no PrintBarOutEx.
        ASSERT_EQ(chdir(VariantDir("no_print").c_str()), 0);
        EXPECT_EQ(Print(3), S_OK);
        EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx 3", "unload"}));
        EXPECT_TRUE(boxes.messages.empty());
        control = nullptr;
        server.Unload();
    }
    {
        // a control without Korvid.dll beside it does not take the current folder's one
        Create("alone");
        std::remove(log.c_str());
        ASSERT_EQ(chdir(VariantDir("full").c_str()), 0);
        EXPECT_TRUE(FAILED(Print(3)));
        // The empty log proves that the double in the current folder was never loaded.
        EXPECT_TRUE(Log().empty());
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0].text, "调用动态库[Korvid.dll]不成功！");
        control = nullptr;
        server.Unload();
    }
    {
        // loaded by a relative path, then the current folder changes
        ASSERT_EQ(chdir(VariantDir("full").c_str()), 0);
        // With a relative path, the control must still resolve its own folder at load time,
        // because the current folder changes before the call.
        ASSERT_TRUE(server.Load(std::string("./") + STRIXEL_FILE_NAME)) << server.Error();
        ASSERT_EQ(server.CreateInstance(CLSID_prnBarCode, control), S_OK);
        ASSERT_EQ(chdir(VariantDir("no_print").c_str()), 0);
        std::remove(log.c_str());
        EXPECT_EQ(Print(5), S_OK);
        EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx 5", "unload"}));
        EXPECT_EQ(boxes.messages.size(), 1u);
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST_F(Barcode, AMissingLibraryIsReportedAndTheMethodFails) {
    Create("alone");
    testing_support::RecordingPresenter boxes;
    // EXCEPINFO is filled only on the IDispatch path; the vtable call below returns E_FAIL
    // directly.
    EXCEPINFO info;
    EXPECT_EQ(Print(2, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    EXPECT_EQ(info.Description(), G("调用动态库[Korvid.dll]不成功！"));
    ComPtr<IprnBarCode> direct = control.As<IprnBarCode>();
    EXPECT_EQ(direct->SetBarCode(u"1"), E_FAIL);
    // Each failing call brings up its own box, and a missing library uses MB_ICONINFORMATION,
    // while a missing entry point or a bad result uses MB_ICONSTOP.
    ASSERT_EQ(boxes.messages.size(), 2u);
    for (const auto& m : boxes.messages) {
        EXPECT_EQ(m.text, "调用动态库[Korvid.dll]不成功！");
        EXPECT_EQ(m.title, "系统提示");
        EXPECT_EQ(m.style, MB_ICONINFORMATION);
    }
    // the process goes on, and so does the control
    EXPECT_EQ(Print(2), DISP_E_EXCEPTION);
}

TEST_F(Barcode, AMissingEntryPointIsNeverCalled) {
    struct Case {
        const char* variant;
        bool printMissing;
    };
    // Each case loads a different variant, so the control is released and the server is unloaded
    // at the end of every pass.
    for (const Case c : {Case{"no_config", false}, Case{"no_print", true}}) {
        SCOPED_TRACE(c.variant);
        Create(c.variant);
        std::remove(log.c_str());
        BoxRecorder boxes(log);
        // A missing entry point still loads and unloads the library but logs no call, returns
        // S_FALSE, and leaves the other method working.
        EXPECT_EQ(Print(4), c.printMissing ? S_FALSE : S_OK);
        EXPECT_EQ(SetBarCode(u"x"), c.printMissing ? S_OK : S_FALSE);
        if (c.printMissing)
            EXPECT_EQ(Log(), (Lines{"load", "unload", "load", "SetBarConfig", "unload"}));
        else
            EXPECT_EQ(Log(), (Lines{"load", "PrintBarOutEx 4", "unload", "load", "unload"}));
        ASSERT_EQ(boxes.messages.size(), 1u);
        EXPECT_EQ(boxes.messages[0].text, "装入函数失败可能是korvid.dll不存在");
        EXPECT_EQ(boxes.messages[0].title, "系统提示");
        EXPECT_EQ(boxes.messages[0].style, MB_ICONSTOP);
        // The box appears only after the library has been freed.
        EXPECT_EQ(boxes.logAtBox[0].back(), "unload");
        control = nullptr;
        server.Unload();
    }
}

TEST_F(Barcode, ServerExportsCountObjectsAndRefuseOtherClasses) {
    ASSERT_TRUE(server.Load(StrixelIn("full"))) << server.Error();
    // With no objects alive, the server can unload; one live instance makes it answer S_FALSE
    // until that instance is released.
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    // An interface IID passed where a class id is expected is refused.
    EXPECT_EQ(server.GetClassObject(IID_IprnBarCode, IClassFactory::IID, factory.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    ComPtr<IprnBarCode> direct;
    ASSERT_EQ(server.CreateInstance(CLSID_prnBarCode, direct), S_OK);
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    DISPID id = 0;
    // Name lookup ignores case, as "PRNBARCODE" and "setbarcode" show.
    EXPECT_EQ(DispIdOf(direct.Get(), "PRNBARCODE", &id), S_OK);
    EXPECT_EQ(id, DISPID_prnBarCode);
    EXPECT_EQ(DispIdOf(direct.Get(), "setbarcode", &id), S_OK);
    EXPECT_EQ(id, DISPID_SetBarCode);
    EXPECT_TRUE(direct.As<IOleObject>());
    direct = nullptr;
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST_F(Barcode, TypeInformationDescribesTheTwoMethods) {
    Create("full");
    uint32_t count = 0;
    ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    // There is exactly one type info, so index 1 is out of range.
    EXPECT_EQ(control->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
    ASSERT_EQ(control->GetTypeInfo(0, 0, info.Put()), S_OK);
    TYPEATTR attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, IID_IprnBarCode);
    EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr.wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(attr.cFuncs, 2);
    auto doc = [](ITypeInfo* t, MEMBERID memid) {
        BSTR name, text;
        EXPECT_EQ(t->GetDocumentation(memid, &name, &text), S_OK);
        return Utf8FromBstr(name) + " / " + Utf8FromBstr(text);
    };
    EXPECT_EQ(doc(info.Get(), MEMBERID_NIL), "IprnBarCode / IprnBarCode Interface");

    struct Method {
        const char* name;
        DISPID id;
        const char* param;
        VARTYPE type;
        const char* doc;
    };
    const Method methods[] = {{"SetBarCode", DISPID_SetBarCode, "nBarNumber", VT_BSTR, "SetBarCode / method SetBarCode"},
                              {"prnBarCode", DISPID_prnBarCode, "ncopy", VT_I4, "prnBarCode / method PrnBarCode"}};
    // Functions come in interface order: SetBarCode at index 0 and prnBarCode at index 1, each
    // with one input parameter and an HRESULT result.
    for (uint32_t i = 0; i < 2; ++i) {
        FuncDesc f;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        EXPECT_EQ(f.name, methods[i].name);
        EXPECT_EQ(f.memid, methods[i].id);
        EXPECT_EQ(f.invkind, MemberKind::Method);
        EXPECT_EQ(f.result.vt, VT_HRESULT);
        ASSERT_EQ(f.params.size(), 1u);
        EXPECT_EQ(f.params[0].name, methods[i].param);
        EXPECT_EQ(f.params[0].type.vt, methods[i].type);
        EXPECT_EQ(f.params[0].flags, PARAMFLAG_FIN);
        EXPECT_EQ(doc(info.Get(), f.memid), methods[i].doc);
        DISPID byName = 0;
        EXPECT_EQ(DispIdOf(control.Get(), f.name, &byName), S_OK);
        EXPECT_EQ(byName, f.memid);
    }

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), nullptr), S_OK);
    TLIBATTR libAttr;
    ASSERT_EQ(lib->GetLibAttr(&libAttr), S_OK);
    EXPECT_EQ(libAttr.guid, LIBID_STRIXELLib);
    EXPECT_EQ(libAttr.wMajorVerNum, 1);
    EXPECT_EQ(libAttr.wMinorVerNum, 0);
    BSTR name, text;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &text), S_OK);
    EXPECT_EQ(Utf8FromBstr(name) + " / " + Utf8FromBstr(text), "STRIXELLib / Strixel 1.0 Type Library");
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_prnBarCode, coclass.Put()), S_OK);
    EXPECT_EQ(doc(coclass.Get(), MEMBERID_NIL), "prnBarCode / prnBarCode Class");
    int32_t flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);

    // the type information keeps the library in memory until it is released
    control = nullptr;
    // Releasing the control is not enough; the type info, the coclass info and the library each
    // keep the server busy until all three are released.
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    info = nullptr;
    coclass = nullptr;
    lib = nullptr;
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

TEST_F(Barcode, RegistrationEntries) {
    ASSERT_TRUE(server.Load(StrixelIn("full"))) << server.Error();
    const std::string path = StrixelIn("full");
    const std::string cls = "HKEY_CLASSES_ROOT\\CLSID\\{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}";
    auto def = [](const std::string& key) { return Registry::ReadString(key, "").value_or("<none>"); };
    ASSERT_EQ(server.RegisterServer(), S_OK);
    EXPECT_EQ(def("HKEY_CLASSES_ROOT\\Strixel.prnBarCode.1"), "prnBarCode Class");
    EXPECT_EQ(def("HKEY_CLASSES_ROOT\\Strixel.prnBarCode.1\\CLSID"), "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}");
    EXPECT_EQ(def("HKEY_CLASSES_ROOT\\Strixel.prnBarCode"), "prnBarCode Class");
    EXPECT_EQ(def("HKEY_CLASSES_ROOT\\Strixel.prnBarCode\\CLSID"), "{6CFB0BE6-4E16-420C-B91E-B5FB1AF37D29}");
    EXPECT_EQ(def("HKEY_CLASSES_ROOT\\Strixel.prnBarCode\\CurVer"), "Strixel.prnBarCode.1");
    EXPECT_EQ(def(cls), "prnBarCode Class");
    EXPECT_EQ(def(cls + "\\ProgID"), "Strixel.prnBarCode.1");
    EXPECT_EQ(def(cls + "\\VersionIndependentProgID"), "Strixel.prnBarCode");
    EXPECT_TRUE(Registry::KeyExists(cls + "\\Programmable"));
    EXPECT_TRUE(Registry::KeyExists(cls + "\\Control"));
    EXPECT_EQ(def(cls + "\\InprocServer32"), path);
    EXPECT_EQ(Registry::ReadString(cls + "\\InprocServer32", "ThreadingModel").value_or(""), "Apartment");
    // The ", 101" suffix names the bitmap resource that the resource test below reads.
    EXPECT_EQ(def(cls + "\\ToolboxBitmap32"), path + ", 101");
    EXPECT_EQ(def(cls + "\\MiscStatus"), "0");
    EXPECT_EQ(def(cls + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(def(cls + "\\TypeLib"), "{B05A8154-B600-4F11-8652-766DE1BB6C89}");
    EXPECT_EQ(def(cls + "\\Version"), "1.0");
    EXPECT_EQ(def("HKEY_CLASSES_ROOT\\TypeLib\\{B05A8154-B600-4F11-8652-766DE1BB6C89}\\1.0"),
              "Strixel 1.0 Type Library");
    EXPECT_EQ(RegisteredServerPath(CLSID_prnBarCode), path);

    ASSERT_EQ(server.UnregisterServer(), S_OK);
    // After unregistering, the ProgID keys, the type library key and the class key are gone, while
    // the shared CLSID root remains.
    for (const char* gone : {"HKEY_CLASSES_ROOT\\Strixel.prnBarCode.1", "HKEY_CLASSES_ROOT\\Strixel.prnBarCode",
                             "HKEY_CLASSES_ROOT\\TypeLib\\{B05A8154-B600-4F11-8652-766DE1BB6C89}"})
        EXPECT_FALSE(Registry::KeyExists(gone)) << gone;
    EXPECT_FALSE(Registry::KeyExists(cls));
    EXPECT_FALSE(Registry::KeyExists(cls + "\\InprocServer32"));
    EXPECT_TRUE(Registry::KeyExists("HKEY_CLASSES_ROOT\\CLSID"));
}

TEST_F(Barcode, ResourcesTheRegistrationNames) {
    const std::string path = StrixelIn("full");
    EXPECT_EQ(ReadFileDescription(path), "Strixel Module");
    uint16_t v[4] = {};
    ASSERT_TRUE(ReadFileVersion(path, v));
    // The file version is read as four 16-bit parts, major first.
    EXPECT_EQ((std::vector<int>{v[0], v[1], v[2], v[3]}), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(ReadFileResource(path, ResourceKind::String, 100).value_or("<none>"), "Strixel");
    // Number 101 has no string; it is used only for the toolbox bitmap.
    EXPECT_FALSE(ReadFileResource(path, ResourceKind::String, 101));

    // The number that ToolboxBitmap32 names is a 16 x 16, 16-colour bitmap with bars on white.
    const QImage image = testing_support::ResourceBitmap(path, 101);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.colorCount(), 16);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    int black = 0;
    // Row 8 is the middle row; some black pixels but not sixteen show bars on white and not a
    // solid fill.
    for (int x = 0; x < 16; ++x) black += image.pixel(x, 8) == qRgb(0, 0, 0);
    EXPECT_GT(black, 0);
    EXPECT_LT(black, 16);
}

TEST_F(Barcode, WindowHasTheDefaultExtentAndDrawsNothing) {
    Create("full");
    ComPtr<IControlWindow> view = control.As<IControlWindow>();
    ASSERT_TRUE(view);
    SIZEL extent;
    // The extent is in HIMETRIC units, 5080 each way, which at 96 dpi is 5080 / 2540 × 96 = 192
    // pixels.
    ASSERT_EQ(view->GetExtent(&extent), S_OK);
    EXPECT_EQ(extent.cx, 5080);
    EXPECT_EQ(extent.cy, 5080);
    EXPECT_EQ(view->GetExtent(nullptr), E_POINTER);

    // The host's red page shows through the control's window everywhere.
    QWidget page;
    QPalette red = page.palette();
    red.setColor(QPalette::Window, Qt::red);
    page.setPalette(red);
    page.setAutoFillBackground(true);
    page.resize(300, 300);
    QWidget* window = view->Window();
    ASSERT_NE(window, nullptr);
    // Window() returns the same widget on every call, so re-parenting it below affects the
    // control's own window.
    EXPECT_EQ(view->Window(), window);
    window->setParent(&page);
    window->move(10, 10);
    EXPECT_EQ(window->size(), QSize(HimetricToPixels(5080, window->logicalDpiX()),
                                    HimetricToPixels(5080, window->logicalDpiY())));
    if (window->logicalDpiX() == 96) {
        EXPECT_EQ(window->width(), 192);
    }
    window->show();
    const QImage shot = page.grab().toImage();
    // Red at the top-left corner, in the middle and at the bottom-right corner of the window means
    // it paints nothing over the page.
    for (QPoint p : {QPoint(10, 10), QPoint(100, 100), QPoint(10 + window->width() - 1, 10 + window->height() - 1)})
        EXPECT_EQ(shot.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();

    // The window goes with the control.
    QPointer<QWidget> watch(window);
    view = nullptr;
    control = nullptr;
    // The QPointer becomes null once the last references are released, which shows the window is
    // destroyed with the control even though the page is its parent.
    EXPECT_TRUE(watch.isNull());
}
