// The COM object of the print-manager control (coclass Pendrel): IPendrel over the window
// TPendrel, the connection point of IPendrelEvents, the client site and the window for the host.
#pragma once
#include <QPointer>

#include "control/Pendrel.h"
#include "control/PendrelProj_i.h"
#include "platform/com/com_site.h"
#include "platform/com/com_typeinfo.h"

class TPendrelControl final
    : public plat::DispatchObject<TPendrelControl, IPendrel, plat::IConnectionPointContainer, plat::IOleObject,
                                  IPendrelWindow>,
      private TPendrelOwner {
public:
    TPendrelControl();
    ~TPendrelControl() override;
    static const plat::DispatchTable& DispatchMembers();
    // IPendrel's description in the control's type library.
    static plat::HRESULT DispatchTypeInfo(plat::ITypeInfo** out);

    // Creates the window and runs its initialisation. A failed first binding leaves the control
    // not ready; the creation still succeeds.
    void Create();
    TPendrel* Form() const { return form_; }

    // IPendrel
    plat::HRESULT get_Visible(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_Visible(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_AutoScroll(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_AutoScroll(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_AutoSize(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_AutoSize(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_AxBorderStyle(int32_t* Value) override;
    plat::HRESULT put_AxBorderStyle(int32_t Value) override;
    plat::HRESULT get_Caption(plat::BSTR* Value) override;
    plat::HRESULT put_Caption(const plat::BSTR& Value) override;
    plat::HRESULT get_Color(OLE_COLOR* Value) override;
    plat::HRESULT put_Color(OLE_COLOR Value) override;
    plat::HRESULT get_Font(plat::IDispatch** Value) override;
    plat::HRESULT put_Font(plat::IDispatch* Value) override;
    plat::HRESULT putref_Font(plat::IDispatch* Value) override;
    plat::HRESULT get_KeyPreview(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_KeyPreview(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_PixelsPerInch(int32_t* Value) override;
    plat::HRESULT put_PixelsPerInch(int32_t Value) override;
    plat::HRESULT get_PrintScale(int32_t* Value) override;
    plat::HRESULT put_PrintScale(int32_t Value) override;
    plat::HRESULT get_Scaled(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_Scaled(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_Active(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT get_DropTarget(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_DropTarget(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_HelpFile(plat::BSTR* Value) override;
    plat::HRESULT put_HelpFile(const plat::BSTR& Value) override;
    plat::HRESULT get_ScreenSnap(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_ScreenSnap(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_SnapBuffer(int32_t* Value) override;
    plat::HRESULT put_SnapBuffer(int32_t Value) override;
    plat::HRESULT get_DoubleBuffered(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_DoubleBuffered(plat::VARIANT_BOOL Value) override;
    plat::HRESULT get_AlignDisabled(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT get_VisibleDockClientCount(int32_t* Value) override;
    plat::HRESULT get_Enabled(plat::VARIANT_BOOL* Value) override;
    plat::HRESULT put_Enabled(plat::VARIANT_BOOL Value) override;
    plat::HRESULT AboutBox(plat::HRESULT* Param1) override;
    plat::HRESULT PrintReport(const plat::Variant& M_data, const plat::Variant& D_data, const plat::BSTR& szRpt_name,
                              int32_t* Value) override;
    plat::HRESULT GetRpt_FieldList(plat::BSTR* m_list, plat::BSTR* d_list, const plat::BSTR& szRpt_name,
                                   plat::VARIANT_BOOL* Param4) override;
    plat::HRESULT SetcompanyData(const plat::Variant& values, int32_t* Value) override;
    plat::HRESULT GetCanCloseSelf(int32_t* Value) override;
    plat::HRESULT QuickPosPrint() override;
    plat::HRESULT UnRegisterHotKeys() override;
    plat::HRESULT SetQuickPrint(int32_t nval, int32_t* Value) override;

    // IConnectionPointContainer
    plat::HRESULT FindConnectionPoint(plat::REFIID iid, plat::IConnectionPoint** out) override;
    // IOleObject
    plat::HRESULT SetClientSite(plat::IOleClientSite* site) override { return site_.Set(site); }
    plat::HRESULT GetClientSite(plat::IOleClientSite** site) override { return site_.Get(site); }
    // IPendrelWindow
    QWidget* Window() override;

private:
    // TPendrelOwner
    plat::IUnknown* Identity() override { return GetUnknown(); }
    plat::IOleClientSite* ClientSite() override { return site_.Site(); }

    // Runs body on the window inside the exception frame; E_UNEXPECTED once the window is gone.
    template <class F>
    plat::HRESULT OnForm(F&& body);

    QPointer<TPendrel> form_;
    plat::ConnectionPoint events_{this, DIID_IPendrelEvents};
    plat::ClientSiteHolder site_;
};

// The type library PendrelProj: IPendrel (its members from the dispatch table),
// IPendrelEvents, the coclass Pendrel and the three enumerations.
const std::shared_ptr<const plat::TypeLibDesc>& PendrelTypeLib();

// Creates the control for the class factory.
plat::HRESULT CreatePendrel(plat::REFIID iid, void** out);
