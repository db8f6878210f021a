// A small control over the COM layer, in the shape of the system's controls: a dual interface
// with properties and methods in one dispatch table, an event dispinterface, a client site.
#pragma once
#include "platform/com/com_dispatch.h"
#include "platform/com/com_server.h"
#include "platform/com/com_site.h"
#include "platform/base/errors.h"

namespace comtest {

using namespace plat;

// The GUIDs are fixed because the registration test checks key names built from them.
inline constexpr GUID CLSID_TestCtl = MakeGuid("{0A1B2C3D-1111-4222-8333-444455556666}");
inline constexpr GUID DIID_ITestEvents = MakeGuid("{0A1B2C3D-1111-4222-8333-444455556667}");
inline constexpr GUID LIBID_TestLib = MakeGuid("{0A1B2C3D-1111-4222-8333-444455556668}");

// The event DISPIDs are shared by the control, which fires them, and by the sink's table, which
// answers them.
enum : DISPID { DISPID_OnClick = 202, DISPID_OnKeyPress = 207 };

// IID and Parent are the members the COM layer reads from an interface type. The two pure methods
// are the vtable half of the dual interface.
class ITestCtl : public IDispatch {
public:
    static constexpr GUID IID = MakeGuid("{0A1B2C3D-1111-4222-8333-444455556669}");
    using Parent = IDispatch;
    virtual HRESULT Add(int32_t a, int32_t b, int32_t* sum) = 0;
    virtual HRESULT Fail() = 0;
};

class TestControl : public DispatchObject<TestControl, ITestCtl, IConnectionPointContainer, IOleObject> {
public:
    TestControl() = default;
    // Disconnecting every sink on destruction releases the references that the connection point
    // holds.
    ~TestControl() override { events.DisconnectAll(); }

    // The table is built once as a function-local static. Each entry gives a name, a DISPID, a
    // kind, the parameters and a handler. A Get and a Put sharing a name and DISPID are separate
    // entries, chosen by the invoke flags.
    static const DispatchTable& DispatchMembers() {
        static const DispatchTableOf<TestControl> table({
            {"Visible", 201, MemberKind::Get, {},
             [](TestControl& s, DispCall& c) {
                 c.SetResult(Variant(s.visible));
                 return S_OK;
             }},
            {"Visible", 201, MemberKind::Put, {In("Value", VT_BOOL)},
             [](TestControl& s, DispCall& c) {
                 // ToBool makes any non-zero value true, so a put of 5 sets visible.
                 s.visible = c.Value().ToBool();
                 return S_OK;
             }},
            {"Caption", -518, MemberKind::Get, {},
             [](TestControl& s, DispCall& c) {
                 c.SetResult(Variant::Text(s.caption));
                 return S_OK;
             }},
            {"Caption", -518, MemberKind::Put, {In("Value", VT_BSTR)},
             [](TestControl& s, DispCall& c) {
                 // ToAnsi converts the wide text to AnsiString for storage.
                 s.caption = c.Value().ToAnsi();
                 return S_OK;
             }},
            {"Active", 209, MemberKind::Get, {},
             [](TestControl&, DispCall& c) {
                 c.SetResult(Variant(true));
                 return S_OK;
             }},
            {"Font", -512, MemberKind::Get, {},
             [](TestControl& s, DispCall& c) {
                 c.SetResult(Variant(s.font.Get()));
                 return S_OK;
             }},
            {"Font", -512, MemberKind::Put, {In("Value", VT_DISPATCH)},
             [](TestControl& s, DispCall& c) {
                 s.font = c.Value().ToDispatch();
                 s.fontSetBy = "put";
                 return S_OK;
             }},
            {"Font", -512, MemberKind::PutRef, {In("Value", VT_DISPATCH)},
             [](TestControl& s, DispCall& c) {
                 s.font = c.Value().ToDispatch();
                 s.fontSetBy = "putref";
                 return S_OK;
             }},
            {"Add", 217, MemberKind::Method, {In("a", VT_I4), Optional("b", VT_I4, Variant(int32_t(10)))},
             [](TestControl& s, DispCall& c) {
                 int32_t sum = 0;
                 HRESULT hr = s.Add(c.Int(0), c.Int(1), &sum);
                 if (SUCCEEDED(hr)) c.SetResult(Variant(sum));
                 return hr;
             }},
            {"GetList", 218, MemberKind::Method,
             {Out("m_list", VT_BSTR), Out("d_list", VT_BSTR), Optional("szRpt_name", VT_BSTR, Variant(u""))},
             [](TestControl&, DispCall& c) {
                 AnsiString name = c.Text(2);
                 if (name == "boom") throw Exception(G("无法读取") + name);
                 c.SetOut(0, Variant::Text(G("主表:") + name));
                 if (name == "half") throw Exception("second list failed");
                 c.SetOut(1, Variant(u"detail"));
                 c.SetResult(Variant(true));
                 return S_OK;
             }},
            {"Fail", 219, MemberKind::Method, {}, [](TestControl& s, DispCall&) { return s.Fail(); }},
            {"Quiet", 220, MemberKind::Method, {}, [](TestControl&, DispCall&) { return S_FALSE; }},
            {"PressKey", 221, MemberKind::Method, {In("Key", VT_I2)},
             [](TestControl& s, DispCall& c) {
                 // Short(0) reads the argument as VT_I2, and the key that PressKey returns,
                 // possibly replaced by a sink, becomes the result.
                 c.SetResult(Variant(s.PressKey(c.Short(0))));
                 return S_OK;
             }},
        });
        return table;
    }

    // ITestCtl
    HRESULT Add(int32_t a, int32_t b, int32_t* sum) override {
        // A null out pointer is refused with E_POINTER before anything is written.
        if (!sum) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT Fail() override {
        // ComGuard turns the throw into E_FAIL and keeps the text for LastComError and, under
        // dispatch, for the EXCEPINFO.
        return ComGuard([&]() -> HRESULT { throw Exception(G("数据集没有找到字段")); });
    }
    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        // The out pointer is cleared first so every failure leaves it null. Only the events
        // interface has a point, which CopyOut hands out with a new reference.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!(iid == events.EventIid())) return CONNECT_E_NOCONNECTION;
        return CopyOut<IConnectionPoint>(&events, out);
    }
    // IOleObject
    HRESULT SetClientSite(IOleClientSite* s) override { return site.Set(s); }
    HRESULT GetClientSite(IOleClientSite** s) override { return site.Get(s); }

    // Fires OnKeyPress with the key by reference; the sink may change it.
    int16_t PressKey(int16_t key) {
        // The key is passed by reference, so a sink's SetOut writes straight into this local. With
        // no sink it comes back unchanged.
        events.Fire(DISPID_OnKeyPress, {Variant::Ref(&key)});
        return key;
    }

    bool visible = true;
    AnsiString caption;
    ComPtr<IDispatch> font;
    std::string fontSetBy;
    // The point is built with this control as its owner, which is why references to the point
    // count on the control.
    ConnectionPoint events{this, DIID_ITestEvents};
    ClientSiteHolder site;
};

// An event sink answering the events dispinterface.
class TestSink : public DispatchObject<TestSink, IDispatch> {
public:
    // The sink answers the two event DISPIDs from its own table.
    static const DispatchTable& DispatchMembers() {
        static const DispatchTableOf<TestSink> table({
            {"OnClick", DISPID_OnClick, MemberKind::Method, {},
             [](TestSink& s, DispCall&) {
                 ++s.clicks;
                 return S_OK;
             }},
            {"OnKeyPress", DISPID_OnKeyPress, MemberKind::Method, {InOut("Key", VT_I2)},
             [](TestSink& s, DispCall& c) {
                 s.keysSeen.push_back(c.Short(0));
                 // The replacement is written into the InOut key whatever the key sent in was, so
                 // a replacement of 0 suppresses the key.
                 c.SetOut(0, Variant(s.replacement));
                 return S_OK;
             }},
        });
        return table;
    }
    // Answering DIID_ITestEvents with its IDispatch is what lets AdviseSink accept this object.
    // Every other id goes to the base lookup.
    void* FindInterface(REFIID iid) override {
        if (iid == DIID_ITestEvents) return static_cast<IDispatch*>(this);
        return DispatchObject::FindInterface(iid);
    }

    int clicks = 0;
    std::vector<int16_t> keysSeen;
    int16_t replacement = 0;
};

}  // namespace comtest
