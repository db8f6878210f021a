// The print-manager control's type library: identifiers, the dual interface IPendrel, the
// event dispinterface IPendrelEvents and IPendrelWindow, through which a host reaches the
// control's window to show it.
#pragma once
#include "platform/com/com_dispatch.h"

// The forward declaration is enough because IPendrelWindow only passes the widget by pointer; code
// that uses the widget must include the Qt header itself.
class QWidget;

// The class registration names this library, and its coclass and events interface use the
// identifiers below, so changing any of them breaks hosts and registrations that recorded the old
// values.
inline constexpr plat::GUID LIBID_PendrelProj = plat::MakeGuid("{65910C98-5F19-4CF4-910F-D08981B5DED0}");
inline constexpr plat::GUID IID_IPendrel = plat::MakeGuid("{87C29E06-C111-4186-BD08-318B88FBF2FE}");
inline constexpr plat::GUID DIID_IPendrelEvents = plat::MakeGuid("{A1A8FAA2-9C7C-4351-B20C-004BE4A3D5DB}");
inline constexpr plat::GUID CLSID_Pendrel = plat::MakeGuid("{90CE0878-7113-45C9-A2B2-4889C6BE21AE}");
// Each of these three identifiers names one of the enumerations below in the type library.
inline constexpr plat::GUID GUID_TxActiveFormBorderStyle = plat::MakeGuid("{B4F55AFF-BA4D-451C-BA31-3BB80536F10B}");
inline constexpr plat::GUID GUID_TxPrintScale = plat::MakeGuid("{7D1F211F-2BE5-437E-AF25-0C5242BE93C0}");
inline constexpr plat::GUID GUID_TxMouseButton = plat::MakeGuid("{2799113E-B170-49EA-BE8A-6F448EDDCE86}");

// Registration values of the coclass.
inline constexpr char kPendrelProgId[] = "PendrelProj.Pendrel";
inline constexpr long kPendrelMiscStatus = 73728;  // simple frame (65536) + acts like label (8192)
// The same number is both the resource id of the printer bitmap and the id the registration
// writes, so the two stay in step through this one constant.
inline constexpr int kPendrelToolboxBitmap = 1;

// The interface methods carry these values as plain int32_t, so nothing in the types stops a
// caller from passing a number outside the listed enumerators.
enum TxActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale : int32_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxMouseButton : int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

using OLE_COLOR = uint32_t;

// DISPIDs of IPendrel.
enum : plat::DISPID {
    // Late-bound callers invoke members by these numbers and may cache them, so each value must
    // stay unique and unchanged. The negative ones are the standard OLE ids for caption, back
    // colour, font and enabled, which hosts recognise as stock properties.
    DISPID_Visible = 201,
    DISPID_AutoScroll = 202,
    DISPID_AutoSize = 203,
    DISPID_AxBorderStyle = 204,
    DISPID_Caption = -518,
    DISPID_Color = -501,
    DISPID_Font = -512,
    DISPID_KeyPreview = 205,
    DISPID_PixelsPerInch = 206,
    DISPID_PrintScale = 207,
    DISPID_Scaled = 208,
    DISPID_Active = 209,
    DISPID_DropTarget = 210,
    DISPID_HelpFile = 211,
    DISPID_ScreenSnap = 212,
    DISPID_SnapBuffer = 213,
    DISPID_DoubleBuffered = 214,
    DISPID_AlignDisabled = 215,
    DISPID_VisibleDockClientCount = 216,
    DISPID_Enabled = -514,
    DISPID_AboutBox = 552,
    DISPID_PrintReport = 217,
    DISPID_GetRpt_FieldList = 218,
    DISPID_SetcompanyData = 219,
    DISPID_GetCanCloseSelf = 220,
    DISPID_QuickPosPrint = 221,
    DISPID_UnRegisterHotKeys = 222,
    DISPID_SetQuickPrint = 223,
};

// DISPIDs of IPendrelEvents.
enum : plat::DISPID {
    // Event ids live in their own dispinterface, so reusing 201 to 208 from IPendrel causes no
    // clash.
    DISPID_OnActivate = 201,
    DISPID_OnClick = 202,
    DISPID_OnCreate = 203,
    DISPID_OnDblClick = 204,
    DISPID_OnDestroy = 205,
    DISPID_OnDeactivate = 206,
    DISPID_OnKeyPress = 207,
    DISPID_OnPaint = 208,
};

// Dispatch interface for Pendrel Control.
class IPendrel : public plat::IDispatch {
public:
    // The dispatch framework answers QueryInterface with this IID, which equals the one the type
    // library declares.
    static constexpr plat::GUID IID = IID_IPendrel;
    using Parent = plat::IDispatch;

    // For a dual interface the declaration order below is the vtable layout that compiled clients
    // bind to. Inserting, removing or reordering methods breaks them, even if the DISPIDs stay the
    // same.
    virtual plat::HRESULT get_Visible(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_Visible(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_AutoScroll(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_AutoScroll(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_AutoSize(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_AutoSize(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_AxBorderStyle(int32_t* Value) = 0;
    virtual plat::HRESULT put_AxBorderStyle(int32_t Value) = 0;
    virtual plat::HRESULT get_Caption(plat::BSTR* Value) = 0;
    virtual plat::HRESULT put_Caption(const plat::BSTR& Value) = 0;
    virtual plat::HRESULT get_Color(OLE_COLOR* Value) = 0;
    virtual plat::HRESULT put_Color(OLE_COLOR Value) = 0;
    virtual plat::HRESULT get_Font(plat::IDispatch** Value) = 0;
    virtual plat::HRESULT put_Font(plat::IDispatch* Value) = 0;
    // Following the COM convention, put_Font assigns a value and putref_Font assigns a reference;
    // both are separate vtable slots and must stay so.
    virtual plat::HRESULT putref_Font(plat::IDispatch* Value) = 0;
    virtual plat::HRESULT get_KeyPreview(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_KeyPreview(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_PixelsPerInch(int32_t* Value) = 0;
    virtual plat::HRESULT put_PixelsPerInch(int32_t Value) = 0;
    virtual plat::HRESULT get_PrintScale(int32_t* Value) = 0;
    virtual plat::HRESULT put_PrintScale(int32_t Value) = 0;
    virtual plat::HRESULT get_Scaled(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_Scaled(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_Active(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT get_DropTarget(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_DropTarget(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_HelpFile(plat::BSTR* Value) = 0;
    virtual plat::HRESULT put_HelpFile(const plat::BSTR& Value) = 0;
    virtual plat::HRESULT get_ScreenSnap(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_ScreenSnap(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_SnapBuffer(int32_t* Value) = 0;
    virtual plat::HRESULT put_SnapBuffer(int32_t Value) = 0;
    virtual plat::HRESULT get_DoubleBuffered(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_DoubleBuffered(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT get_AlignDisabled(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT get_VisibleDockClientCount(int32_t* Value) = 0;
    virtual plat::HRESULT get_Enabled(plat::VARIANT_BOOL* Value) = 0;
    virtual plat::HRESULT put_Enabled(plat::VARIANT_BOOL Value) = 0;
    virtual plat::HRESULT AboutBox(plat::HRESULT* Param1) = 0;
    virtual plat::HRESULT PrintReport(const plat::Variant& M_data, const plat::Variant& D_data,
                                      const plat::BSTR& szRpt_name, int32_t* Value) = 0;
    virtual plat::HRESULT GetRpt_FieldList(plat::BSTR* m_list, plat::BSTR* d_list, const plat::BSTR& szRpt_name,
                                           plat::VARIANT_BOOL* Param4) = 0;
    virtual plat::HRESULT SetcompanyData(const plat::Variant& values, int32_t* Value) = 0;
    virtual plat::HRESULT GetCanCloseSelf(int32_t* Value) = 0;
    virtual plat::HRESULT QuickPosPrint() = 0;
    virtual plat::HRESULT UnRegisterHotKeys() = 0;
    virtual plat::HRESULT SetQuickPrint(int32_t nval, int32_t* Value) = 0;

protected:
    // The protected non-virtual destructor stops anyone from deleting the object through this
    // interface; its lifetime goes only through AddRef and Release.
    ~IPendrel() = default;
};

// The control's window for its host (not part of the type library): the host puts the widget
// into its own window. The widget belongs to the control; the host must not delete it.
class IPendrelWindow : public plat::IUnknown {
public:
    // This IID is not in the type library, so a host reaches the interface only through
    // QueryInterface. The value must differ from every identifier above.
    static constexpr plat::GUID IID = plat::MakeGuid("{5C1D7A40-3B2E-4F61-9A8C-2E7D40B1C9F3}");
    using Parent = plat::IUnknown;
    // The control's window; null once it is gone.
    virtual QWidget* Window() = 0;

protected:
    // As with IPendrel, the destructor is protected so that the window interface cannot be used to
    // delete the control.
    ~IPendrelWindow() = default;
};
