/*
 * Exposes the print-manager window as a COM control. Dispatch tables map each automation name and
 * DISPID to a lambda that calls a TPendrelControl property or method, and each of those runs on
 * the TPendrel form through OnForm, which answers E_UNEXPECTED when there is no form. A type
 * library built from the same tables describes the dual interface, the event dispinterface, the
 * coclass and three enumerations. CreatePendrel makes the object, creates and initialises its form
 * and hands out the interface asked for; the destructor detaches and deletes the form before it
 * disconnects the event sinks. The Font property is served by a small font object that reads and
 * writes the window's font on each call.
 */
#include "control/PendrelControl.h"

#include <QFont>
#include <QWidget>

#include "control/designer/C_design.h"
#include "platform/base/qtext.h"

using namespace plat;

namespace {

// The form's font as an OLE font object: its properties read and write the window's font.
class TOleFont final : public DispatchObject<TOleFont, IDispatch> {
public:
    // The widget is held in a QPointer, so a font object the host keeps after the window is gone
    // reads a default QFont and writes nothing.
    explicit TOleFont(QWidget* widget) : widget_(widget) {}
    static const DispatchTable& DispatchMembers();

    QFont Font() const { return widget_ ? widget_->font() : QFont(); }
    void SetFont(const QFont& f) {
        if (widget_) widget_->setFont(f);
    }

private:
    QPointer<QWidget> widget_;
};

using FontEntry = DispatchTableOf<TOleFont>::Entry;

// The getter reads the window's current font on every call, so it reflects changes made after the
// font object was handed out.
FontEntry FontGet(const char* name, DISPID id, std::function<Variant(const QFont&)> get) {
    return {name, id, MemberKind::Get, {}, [get](TOleFont& f, DispCall& c) {
                c.SetResult(get(f.Font()));
                return S_OK;
            }};
}
// Read, change one property, write back: the other font properties stay as they were.
FontEntry FontPut(const char* name, DISPID id, VARTYPE type, std::function<void(QFont&, const Variant&)> put) {
    return {name, id, MemberKind::Put, {In("Value", type)}, [put](TOleFont& f, DispCall& c) {
                QFont font = f.Font();
                put(font, c.Value());
                f.SetFont(font);
                return S_OK;
            }};
}

// Built once on first use. The Weight getter answers only 700 or 400, and its setter takes 600 or
// more as bold, so 550 sets regular. Charset always answers 134, and writing it does nothing.
const DispatchTable& TOleFont::DispatchMembers() {
    static const DispatchTableOf<TOleFont> table({
        FontGet("Name", 0, [](const QFont& f) { return Variant(BstrFromUtf8(f.family().toStdString())); }),
        FontPut("Name", 0, VT_BSTR,
                [](QFont& f, const Variant& v) { f.setFamily(QString::fromStdString(Utf8FromBstr(v.ToBstr()))); }),
        FontGet("Size", 2, [](const QFont& f) { return Variant(f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 0.75); }),
        FontPut("Size", 2, VT_R8, [](QFont& f, const Variant& v) {
            // A zero or negative size is ignored. The Size getter above turns a pixel-sized font
            // into points at 0.75 per pixel, so 16 px answers 12.
            if (v.ToDouble() > 0) f.setPointSizeF(v.ToDouble());
        }),
        FontGet("Bold", 3, [](const QFont& f) { return Variant(f.bold()); }),
        FontPut("Bold", 3, VT_BOOL, [](QFont& f, const Variant& v) { f.setBold(v.ToBool()); }),
        FontGet("Italic", 4, [](const QFont& f) { return Variant(f.italic()); }),
        FontPut("Italic", 4, VT_BOOL, [](QFont& f, const Variant& v) { f.setItalic(v.ToBool()); }),
        FontGet("Underline", 5, [](const QFont& f) { return Variant(f.underline()); }),
        FontPut("Underline", 5, VT_BOOL, [](QFont& f, const Variant& v) { f.setUnderline(v.ToBool()); }),
        FontGet("Strikethrough", 6, [](const QFont& f) { return Variant(f.strikeOut()); }),
        FontPut("Strikethrough", 6, VT_BOOL, [](QFont& f, const Variant& v) { f.setStrikeOut(v.ToBool()); }),
        FontGet("Weight", 7, [](const QFont& f) { return Variant(int16_t(f.bold() ? 700 : 400)); }),
        FontPut("Weight", 7, VT_I2, [](QFont& f, const Variant& v) { f.setBold(v.ToInt16() >= 600); }),
        FontGet("Charset", 8, [](const QFont&) { return Variant(int16_t(134)); }),  // GB2312
        FontPut("Charset", 8, VT_I2, [](QFont&, const Variant&) {}),
    });
    return table;
}

// The window's font taken from a font object's properties (those it lacks stay as they are).
void ApplyFontFrom(IDispatch* source, QWidget* widget) {
    // With either pointer null nothing changes.
    if (!source || !widget) return;
    QFont font = widget->font();
    Variant v;
    // Each property is read on its own. One the source lacks or fails to give leaves that part of
    // the font unchanged, and a non-positive Size is skipped. Weight is not read, so boldness
    // comes only from Bold.
    if (SUCCEEDED(GetProperty(source, "Name", &v))) font.setFamily(QString::fromStdString(Utf8FromBstr(v.ToBstr())));
    if (SUCCEEDED(GetProperty(source, "Size", &v)) && v.ToDouble() > 0) font.setPointSizeF(v.ToDouble());
    if (SUCCEEDED(GetProperty(source, "Bold", &v))) font.setBold(v.ToBool());
    if (SUCCEEDED(GetProperty(source, "Italic", &v))) font.setItalic(v.ToBool());
    if (SUCCEEDED(GetProperty(source, "Underline", &v))) font.setUnderline(v.ToBool());
    if (SUCCEEDED(GetProperty(source, "Strikethrough", &v))) font.setStrikeOut(v.ToBool());
    // The font is set once at the end, so the window sees a single font change.
    widget->setFont(font);
}

template <class T>
HRESULT Put(T* out, T value) {
    // A null out pointer gives E_POINTER and writes nothing.
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

using Entry = DispatchTableOf<TPendrelControl>::Entry;

// The standard OLE font dispatch interface, from the imported OLE library.
const char kFontType[] = "Font";

// A Boolean property: the getter answers -1 or 0, the setter takes any non-zero value as true.
Entry BoolGet(const char* name, DISPID id, HRESULT (TPendrelControl::*get)(VARIANT_BOOL*)) {
    return Entry{name, id, MemberKind::Get, {}, [get](TPendrelControl& s, DispCall& c) {
                     VARIANT_BOOL v = VARIANT_FALSE;
                     HRESULT hr = (s.*get)(&v);
                     // The result is set only when the getter succeeds, and a failing HRESULT goes
                     // back to the caller as it is.
                     if (SUCCEEDED(hr)) c.SetResult(Variant(v != VARIANT_FALSE));
                     return hr;
                 }}
        .Returns(RetVal("Value", VT_BOOL));
}
Entry BoolPut(const char* name, DISPID id, HRESULT (TPendrelControl::*put)(VARIANT_BOOL)) {
    return {name, id, MemberKind::Put, {In("Value", VT_BOOL)},
            [put](TPendrelControl& s, DispCall& c) { return (s.*put)(ToVariantBool(c.Value().ToBool())); }};
}
// A long property; type names the declared type where it is not plain long (an enumeration,
// OLE_COLOR).
template <class T>
Entry IntGet(const char* name, DISPID id, HRESULT (TPendrelControl::*get)(T*), const char* type = "") {
    return Entry{name, id, MemberKind::Get, {}, [get](TPendrelControl& s, DispCall& c) {
                     T v{};
                     HRESULT hr = (s.*get)(&v);
                     // Unsigned types such as OLE_COLOR are cast to int32_t, so a system colour
                     // like 0x8000000F answers as a negative long.
                     if (SUCCEEDED(hr)) c.SetResult(Variant(static_cast<int32_t>(v)));
                     return hr;
                 }}
        .Returns(RetVal("Value", VT_I4).Of(type));
}
template <class T>
Entry IntPut(const char* name, DISPID id, HRESULT (TPendrelControl::*put)(T), const char* type = "") {
    return {name, id, MemberKind::Put, {In("Value", VT_I4).Of(type)},
            [put](TPendrelControl& s, DispCall& c) { return (s.*put)(static_cast<T>(c.Value().ToInt32())); }};
}
Entry TextGet(const char* name, DISPID id, HRESULT (TPendrelControl::*get)(BSTR*)) {
    return Entry{name, id, MemberKind::Get, {}, [get](TPendrelControl& s, DispCall& c) {
                     BSTR v;
                     HRESULT hr = (s.*get)(&v);
                     // v is read only when the getter reports success.
                     if (SUCCEEDED(hr)) c.SetResult(Variant(v));
                     return hr;
                 }}
        .Returns(RetVal("Value", VT_BSTR));
}
Entry TextPut(const char* name, DISPID id, HRESULT (TPendrelControl::*put)(const BSTR&)) {
    return {name, id, MemberKind::Put, {In("Value", VT_BSTR)},
            [put](TPendrelControl& s, DispCall& c) { return (s.*put)(c.Value().ToBstr()); }};
}

}  // namespace

// Each property has a get entry and a put entry that share its name and DISPID. Entries marked
// Hidden are flagged so in the type library built from this table.
const DispatchTable& TPendrelControl::DispatchMembers() {
    using C = TPendrelControl;
    // Static, so the table is built once on the first call.
    static const DispatchTableOf<C> table({
        BoolGet("Visible", DISPID_Visible, &C::get_Visible).Hidden(),
        BoolPut("Visible", DISPID_Visible, &C::put_Visible).Hidden(),
        BoolGet("AutoScroll", DISPID_AutoScroll, &C::get_AutoScroll),
        BoolPut("AutoScroll", DISPID_AutoScroll, &C::put_AutoScroll),
        BoolGet("AutoSize", DISPID_AutoSize, &C::get_AutoSize),
        BoolPut("AutoSize", DISPID_AutoSize, &C::put_AutoSize),
        IntGet<int32_t>("AxBorderStyle", DISPID_AxBorderStyle, &C::get_AxBorderStyle, "TxActiveFormBorderStyle"),
        IntPut<int32_t>("AxBorderStyle", DISPID_AxBorderStyle, &C::put_AxBorderStyle, "TxActiveFormBorderStyle"),
        TextGet("Caption", DISPID_Caption, &C::get_Caption),
        TextPut("Caption", DISPID_Caption, &C::put_Caption),
        IntGet<OLE_COLOR>("Color", DISPID_Color, &C::get_Color, "OLE_COLOR"),
        IntPut<OLE_COLOR>("Color", DISPID_Color, &C::put_Color, "OLE_COLOR"),
        Entry{"Font", DISPID_Font, MemberKind::Get, {},
              [](C& s, DispCall& c) {
                  // Each read of Font makes a new font object, so two reads give two objects bound
                  // to the same window.
                  ComPtr<IDispatch> font;
                  HRESULT hr = s.get_Font(font.Put());
                  if (SUCCEEDED(hr)) c.SetResult(Variant(font.Get()));
                  return hr;
              }}
            .Returns(RetVal("Value", VT_DISPATCH).Of(kFontType)),
        {"Font", DISPID_Font, MemberKind::Put, {In("Value", VT_DISPATCH).Of(kFontType)},
         [](C& s, DispCall& c) { return s.put_Font(c.Value().ToDispatch().Get()); }},
        {"Font", DISPID_Font, MemberKind::PutRef, {In("Value", VT_DISPATCH).Of(kFontType)},
         [](C& s, DispCall& c) { return s.putref_Font(c.Value().ToDispatch().Get()); }},
        BoolGet("KeyPreview", DISPID_KeyPreview, &C::get_KeyPreview),
        BoolPut("KeyPreview", DISPID_KeyPreview, &C::put_KeyPreview),
        IntGet<int32_t>("PixelsPerInch", DISPID_PixelsPerInch, &C::get_PixelsPerInch),
        IntPut<int32_t>("PixelsPerInch", DISPID_PixelsPerInch, &C::put_PixelsPerInch),
        IntGet<int32_t>("PrintScale", DISPID_PrintScale, &C::get_PrintScale, "TxPrintScale"),
        IntPut<int32_t>("PrintScale", DISPID_PrintScale, &C::put_PrintScale, "TxPrintScale"),
        BoolGet("Scaled", DISPID_Scaled, &C::get_Scaled),
        BoolPut("Scaled", DISPID_Scaled, &C::put_Scaled),
        BoolGet("Active", DISPID_Active, &C::get_Active).Hidden(),
        BoolGet("DropTarget", DISPID_DropTarget, &C::get_DropTarget).Hidden(),
        BoolPut("DropTarget", DISPID_DropTarget, &C::put_DropTarget).Hidden(),
        TextGet("HelpFile", DISPID_HelpFile, &C::get_HelpFile).Hidden(),
        TextPut("HelpFile", DISPID_HelpFile, &C::put_HelpFile).Hidden(),
        BoolGet("ScreenSnap", DISPID_ScreenSnap, &C::get_ScreenSnap).Hidden(),
        BoolPut("ScreenSnap", DISPID_ScreenSnap, &C::put_ScreenSnap).Hidden(),
        IntGet<int32_t>("SnapBuffer", DISPID_SnapBuffer, &C::get_SnapBuffer).Hidden(),
        IntPut<int32_t>("SnapBuffer", DISPID_SnapBuffer, &C::put_SnapBuffer).Hidden(),
        BoolGet("DoubleBuffered", DISPID_DoubleBuffered, &C::get_DoubleBuffered).Hidden(),
        BoolPut("DoubleBuffered", DISPID_DoubleBuffered, &C::put_DoubleBuffered).Hidden(),
        BoolGet("AlignDisabled", DISPID_AlignDisabled, &C::get_AlignDisabled).Hidden(),
        IntGet<int32_t>("VisibleDockClientCount", DISPID_VisibleDockClientCount, &C::get_VisibleDockClientCount).Hidden(),
        BoolGet("Enabled", DISPID_Enabled, &C::get_Enabled).Hidden(),
        BoolPut("Enabled", DISPID_Enabled, &C::put_Enabled).Hidden(),
        Entry{"AboutBox", DISPID_AboutBox, MemberKind::Method, {},
              [](C& s, DispCall& c) {
                  HRESULT result = S_OK;
                  HRESULT hr = s.AboutBox(&result);
                  // The HRESULT the method writes into result is passed back as a plain long.
                  if (SUCCEEDED(hr)) c.SetResult(Variant(int32_t(result)));
                  return hr;
              }}
            .Returns(RetVal("Param1", VT_HRESULT)),
        Entry{"PrintReport", DISPID_PrintReport, MemberKind::Method,
              {In("M_data", VT_VARIANT), In("D_data", VT_VARIANT), In("szRpt_name", VT_BSTR)},
              [](C& s, DispCall& c) {
                  int32_t value = 0;
                  // The arguments are taken by position: 0 the master data, 1 the detail data, 2
                  // the report name.
                  HRESULT hr = s.PrintReport(c.Arg(0), c.Arg(1), c.Arg(2).ToBstr(), &value);
                  if (SUCCEEDED(hr)) c.SetResult(Variant(value));
                  return hr;
              }}
            .Returns(RetVal("Value", VT_I4)),
        Entry{"GetRpt_FieldList", DISPID_GetRpt_FieldList, MemberKind::Method,
              {Out("m_list", VT_BSTR, Variant(u"")), Out("d_list", VT_BSTR, Variant(u"")),
               Optional("szRpt_name", VT_BSTR, Variant(u""))},
              [](C& s, DispCall& c) {
                  BSTR m, d;
                  VARIANT_BOOL result = VARIANT_FALSE;
                  HRESULT hr = s.GetRpt_FieldList(&m, &d, c.Arg(2).ToBstr(), &result);
                  // On failure the out arguments are not set and keep their declared defaults.
                  if (FAILED(hr)) return hr;
                  c.SetOut(0, Variant(m));
                  c.SetOut(1, Variant(d));
                  c.SetResult(Variant(result != VARIANT_FALSE));
                  return hr;
              }}
            .Returns(RetVal("Param4", VT_BOOL)),
        Entry{"SetcompanyData", DISPID_SetcompanyData, MemberKind::Method, {In("values", VT_VARIANT)},
              [](C& s, DispCall& c) {
                  int32_t value = 0;
                  HRESULT hr = s.SetcompanyData(c.Arg(0), &value);
                  // Only an exact S_OK sets a result; DISP_E_TYPEMISMATCH and any other code leave
                  // none.
                  if (hr == S_OK) c.SetResult(Variant(value));
                  return hr;
              }}
            .Returns(RetVal("Value", VT_I4)),
        Entry{"GetCanCloseSelf", DISPID_GetCanCloseSelf, MemberKind::Method, {},
              [](C& s, DispCall& c) {
                  int32_t value = 0;
                  // The reply is always 0 on success (see GetCanCloseSelf below).
                  HRESULT hr = s.GetCanCloseSelf(&value);
                  if (SUCCEEDED(hr)) c.SetResult(Variant(value));
                  return hr;
              }}
            .Returns(RetVal("Value", VT_I4)),
        {"QuickPosPrint", DISPID_QuickPosPrint, MemberKind::Method, {},
         [](C& s, DispCall&) { return s.QuickPosPrint(); }},
        {"UnRegisterHotKeys", DISPID_UnRegisterHotKeys, MemberKind::Method, {},
         [](C& s, DispCall&) { return s.UnRegisterHotKeys(); }},
        Entry{"SetQuickPrint", DISPID_SetQuickPrint, MemberKind::Method, {Optional("nval", VT_I4, Variant(int32_t(0)))},
              [](C& s, DispCall& c) {
                  int32_t value = 0;
                  // c.Int(0) gives 0 when the host leaves nval out; the reply is the value as
                  // stored afterwards.
                  HRESULT hr = s.SetQuickPrint(c.Int(0), &value);
                  if (SUCCEEDED(hr)) c.SetResult(Variant(value));
                  return hr;
              }}
            .Returns(RetVal("Value", VT_I4)),
    });
    return table;
}

namespace {

// The events as the sink's dispinterface declares them; the control fires them by DISPID.
const DispatchTable& EventMembers() {
    auto event = [](const char* name, DISPID id, std::vector<DispParam> params = {}) {
        // The handler is null because the control only fires these events and never receives calls
        // on them.
        return DispatchTable::Member{name, id, MemberKind::Method, std::move(params), nullptr};
    };
    static const DispatchTable table({
        event("OnActivate", DISPID_OnActivate),
        event("OnClick", DISPID_OnClick),
        event("OnCreate", DISPID_OnCreate),
        event("OnDblClick", DISPID_OnDblClick),
        event("OnDestroy", DISPID_OnDestroy),
        event("OnDeactivate", DISPID_OnDeactivate),
        event("OnKeyPress", DISPID_OnKeyPress, {InOut("Key", VT_I2)}),
        event("OnPaint", DISPID_OnPaint),
    });
    return table;
}

TypeDesc Enumeration(const char* name, const GUID& guid, std::vector<std::pair<const char*, int32_t>> constants) {
    // An enumeration has no functions or implemented types; only its constants are added below.
    TypeDesc t{name, guid, TKIND_ENUM, 0, "", {}, {}, {}};
    // constants have no DISPID of their own: their member ids count up apart from any DISPID
    MEMBERID memid = 0x40000000;
    // For example, three constants get member ids 0x40000000, 0x40000001 and 0x40000002, in the
    // order listed.
    for (const auto& [constant, value] : constants) t.vars.push_back({constant, memid++, value, ""});
    return t;
}

}  // namespace

const std::shared_ptr<const TypeLibDesc>& PendrelTypeLib() {
    // Built once and shared. Its interface functions come from the same dispatch table the control
    // answers calls with, so the library and the live object agree.
    static const auto lib = std::make_shared<const TypeLibDesc>(TypeLibDesc{
        "PendrelProj",
        LIBID_PendrelProj,
        1,
        0,
        0,
        "PendrelProj Library",
        {
            {"IPendrel", IID_IPendrel, TKIND_INTERFACE,
             TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, "Dispatch interface for Pendrel Control",
             FuncsOf(TPendrelControl::DispatchMembers(), true), {}, {}},
            {"IPendrelEvents", DIID_IPendrelEvents, TKIND_DISPATCH, TYPEFLAG_FDISPATCHABLE,
             "Events interface for Pendrel Control", FuncsOf(EventMembers(), false), {}, {}},
            {"Pendrel", CLSID_Pendrel, TKIND_COCLASS, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, "Pendrel Control", {}, {},
             {{"IPendrel", IMPLTYPEFLAG_FDEFAULT}, {"IPendrelEvents", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}},
            Enumeration("TxActiveFormBorderStyle", GUID_TxActiveFormBorderStyle,
                        {{"afbNone", afbNone}, {"afbSingle", afbSingle}, {"afbSunken", afbSunken}, {"afbRaised", afbRaised}}),
            Enumeration("TxPrintScale", GUID_TxPrintScale,
                        {{"poNone", poNone}, {"poProportional", poProportional}, {"poPrintToFit", poPrintToFit}}),
            Enumeration("TxMouseButton", GUID_TxMouseButton,
                        {{"mbLeft", mbLeft}, {"mbRight", mbRight}, {"mbMiddle", mbMiddle}}),
        },
    });
    return lib;
}

// Type information for IID_IPendrel is looked up in the shared library.
HRESULT TPendrelControl::DispatchTypeInfo(ITypeInfo** out) { return TypeInfoOf(PendrelTypeLib(), IID_IPendrel, out); }

TPendrelControl::TPendrelControl() {
    // Sink changes reach the form only while it exists; before Create or after destruction nothing
    // is told.
    events_.onSinkChanged = [this](IDispatch* sink) {
        if (form_) form_->EventSinkChanged(sink);
    };
}

TPendrelControl::~TPendrelControl() {
    if (TPendrel* form = form_) {
        // Detach runs before the sinks are disconnected, so the OnDestroy it fires still reaches
        // them.
        form->Detach();
        delete form;
    }
    events_.DisconnectAll();
}

void TPendrelControl::Create() {
    // The form gets this object as its owner, which lets it reach the client site and keep the
    // object alive during an action.
    form_ = new TPendrel(this);
    try {
        // Only std::exception is caught here; its message is recorded with SetComError and
        // creation still goes on.
        form_->Initialize();
    } catch (const std::exception& e) {
        // the control stays not ready; the host still gets it
        SetComError(e.what());
    }
}

HRESULT CreatePendrel(REFIID iid, void** out) {
    // *out is cleared first so every failure leaves the host with null.
    if (!out) return E_POINTER;
    *out = nullptr;
    return ComGuard([&] {
        // If QueryInterface fails, the local ComPtr holds the only reference.
        ComPtr<TPendrelControl> control = MakeComObject<TPendrelControl>();
        control->Create();
        return control->QueryInterface(iid, out);
    });
}

template <class F>
HRESULT TPendrelControl::OnForm(F&& body) {
    return ComGuard([&]() -> HRESULT {
        // form_ is read once into a local, so the check and the call use the same pointer.
        TPendrel* form = form_;
        if (!form) return E_UNEXPECTED;
        return body(*form);
    });
}

// ---- properties ----

HRESULT TPendrelControl::get_Visible(VARIANT_BOOL* Value) {
    // Visibility is read from the window itself, not from a kept flag.
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.isVisible())); });
}
HRESULT TPendrelControl::put_Visible(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.setVisible(Value != VARIANT_FALSE);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_AutoScroll(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.AutoScroll)); });
}
HRESULT TPendrelControl::put_AutoScroll(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.AutoScroll = Value != VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_AutoSize(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.AutoSizeFlag)); });
}
HRESULT TPendrelControl::put_AutoSize(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        // SetAutoSize can change the size sizeHint reports to the host.
        f.SetAutoSize(Value != VARIANT_FALSE);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_AxBorderStyle(int32_t* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, f.AxBorderStyle()); });
}
HRESULT TPendrelControl::put_AxBorderStyle(int32_t Value) {
    return OnForm([&](TPendrel& f) {
        f.SetAxBorderStyle(Value);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_Caption(BSTR* Value) {
    // The title goes out as UTF-8 into the BSTR.
    return OnForm([&](TPendrel& f) { return Put(Value, BstrFromUtf8(f.windowTitle().toStdString())); });
}
HRESULT TPendrelControl::put_Caption(const BSTR& Value) {
    return OnForm([&](TPendrel& f) {
        // through the form's byte string, as the form keeps its caption
        f.setWindowTitle(plat::ToQ(FromBstr(Value)));
        return S_OK;
    });
}
// The colour is stored and answered as written; a system colour such as 0x8000000F stays in that
// form.
HRESULT TPendrelControl::get_Color(OLE_COLOR* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, f.Color()); });
}
HRESULT TPendrelControl::put_Color(OLE_COLOR Value) {
    return OnForm([&](TPendrel& f) {
        f.SetColor(Value);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_Font(IDispatch** Value) {
    return OnForm([&](TPendrel& f) -> HRESULT {
        // A null out pointer gives E_POINTER before any font object is made.
        if (!Value) return E_POINTER;
        ComPtr<TOleFont> font = MakeComObject<TOleFont>(&f);
        *Value = font.Detach();
        return S_OK;
    });
}
HRESULT TPendrelControl::put_Font(IDispatch* Value) {
    return OnForm([&](TPendrel& f) {
        // The properties are copied into the window's font; the host's object is not kept.
        ApplyFontFrom(Value, &f);
        return S_OK;
    });
}
// Assignment by reference is handled as a copy, so later changes to the host's font object do not
// reach the window.
HRESULT TPendrelControl::putref_Font(IDispatch* Value) { return put_Font(Value); }
HRESULT TPendrelControl::get_KeyPreview(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.KeyPreview())); });
}
HRESULT TPendrelControl::put_KeyPreview(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.SetKeyPreview(Value != VARIANT_FALSE);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_PixelsPerInch(int32_t* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, f.PixelsPerInch); });
}
HRESULT TPendrelControl::put_PixelsPerInch(int32_t Value) {
    return OnForm([&](TPendrel& f) {
        f.PixelsPerInch = Value;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_PrintScale(int32_t* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, f.PrintScale); });
}
HRESULT TPendrelControl::put_PrintScale(int32_t Value) {
    return OnForm([&](TPendrel& f) {
        f.PrintScale = Value;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_Scaled(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.Scaled)); });
}
HRESULT TPendrelControl::put_Scaled(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.Scaled = Value != VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_Active(VARIANT_BOOL* Value) {
    // Answered from the window's active state; there is no setter.
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.isActiveWindow())); });
}
HRESULT TPendrelControl::get_DropTarget(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.DropTarget)); });
}
HRESULT TPendrelControl::put_DropTarget(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.DropTarget = Value != VARIANT_FALSE;
        // Unlike the other kept properties, this one also switches the window's drop acceptance.
        f.setAcceptDrops(f.DropTarget);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_HelpFile(BSTR* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToBstr(f.HelpFile)); });
}
HRESULT TPendrelControl::put_HelpFile(const BSTR& Value) {
    return OnForm([&](TPendrel& f) {
        f.HelpFile = FromBstr(Value);
        return S_OK;
    });
}
HRESULT TPendrelControl::get_ScreenSnap(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.ScreenSnap)); });
}
HRESULT TPendrelControl::put_ScreenSnap(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.ScreenSnap = Value != VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_SnapBuffer(int32_t* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, f.SnapBuffer); });
}
HRESULT TPendrelControl::put_SnapBuffer(int32_t Value) {
    return OnForm([&](TPendrel& f) {
        f.SnapBuffer = Value;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_DoubleBuffered(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.DoubleBufferedFlag)); });
}
HRESULT TPendrelControl::put_DoubleBuffered(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.DoubleBufferedFlag = Value != VARIANT_FALSE;
        return S_OK;
    });
}
HRESULT TPendrelControl::get_AlignDisabled(VARIANT_BOOL* Value) {
    // Always answers false.
    return OnForm([&](TPendrel&) { return Put(Value, VARIANT_FALSE); });
}
HRESULT TPendrelControl::get_VisibleDockClientCount(int32_t* Value) {
    // Always answers 0.
    return OnForm([&](TPendrel&) { return Put(Value, int32_t(0)); });
}
HRESULT TPendrelControl::get_Enabled(VARIANT_BOOL* Value) {
    return OnForm([&](TPendrel& f) { return Put(Value, ToVariantBool(f.isEnabled())); });
}
HRESULT TPendrelControl::put_Enabled(VARIANT_BOOL Value) {
    return OnForm([&](TPendrel& f) {
        f.setEnabled(Value != VARIANT_FALSE);
        return S_OK;
    });
}

// ---- methods ----

HRESULT TPendrelControl::AboutBox(HRESULT* Param1) {
    // Param1 is optional; when given it always receives S_OK.
    return OnForm([&](TPendrel& f) {
        f.ShowAboutBox();
        if (Param1) *Param1 = S_OK;
        return S_OK;
    });
}

HRESULT TPendrelControl::PrintReport(const Variant& M_data, const Variant& D_data, const BSTR& szRpt_name,
                                     int32_t* Value) {
    return OnForm([&](TPendrel& f) -> HRESULT {
        // A null Value gives E_POINTER before the form prints anything; otherwise it receives 0 or
        // 999.
        if (!Value) return E_POINTER;
        *Value = f.PrintReport(M_data, D_data, FromBstr(szRpt_name));
        return S_OK;
    });
}

HRESULT TPendrelControl::GetRpt_FieldList(BSTR* m_list, BSTR* d_list, const BSTR&, VARIANT_BOOL* Param4) {
    // The report name is ignored; both lists are emptied when given.
    return OnForm([&](TPendrel&) {
        if (m_list) m_list->clear();
        if (d_list) d_list->clear();
        if (Param4) *Param4 = VARIANT_FALSE;  // no lists are given
        return S_OK;
    });
}

HRESULT TPendrelControl::SetcompanyData(const Variant& values, int32_t* Value) {
    return OnForm([&](TPendrel& f) -> HRESULT {
        if (!Value) return E_POINTER;
        // Starts as true; the form clears it when values is not text.
        bool written = true;
        const int32_t result = f.SetcompanyData(values, written);
        // In that case Value is left untouched.
        if (!written) return DISP_E_TYPEMISMATCH;  // not text: nothing done, no result
        *Value = result;
        return S_OK;
    });
}

HRESULT TPendrelControl::GetCanCloseSelf(int32_t* Value) {
    return OnForm([&](TPendrel& f) -> HRESULT {
        if (!Value) return E_POINTER;
        // The form is asked to act, but the host is always answered 0.
        f.GetCanCloseSelf();
        *Value = 0;
        return S_OK;
    });
}

HRESULT TPendrelControl::QuickPosPrint() {
    return OnForm([&](TPendrel& f) {
        f.QuickPosPrint();
        return S_OK;
    });
}

HRESULT TPendrelControl::UnRegisterHotKeys() {
    return OnForm([&](TPendrel& f) {
        f.UnRegisterHotKeys();
        return S_OK;
    });
}

HRESULT TPendrelControl::SetQuickPrint(int32_t nval, int32_t* Value) {
    return OnForm([&](TPendrel& f) {
        f.SetQuickPrint(nval);
        // The reply is optional; when given it is the value now stored.
        if (Value) *Value = f.QuickPrint();
        return S_OK;
    });
}

// ---- connection point, window ----

HRESULT TPendrelControl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    // *out is cleared so a refused request leaves null.
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the event interface's IID has a connection point; any other IID gets
    // CONNECT_E_NOCONNECTION.
    if (!(iid == events_.EventIid())) return CONNECT_E_NOCONNECTION;
    return CopyOut<IConnectionPoint>(&events_, out);
}

// Null until Create has made the form.
QWidget* TPendrelControl::Window() { return form_; }
