// The print-manager control's window: a panel of buttons that print, preview and edit the
// report bound from the master and detail data, with the control's hot keys, its data tables
// and the work behind the host's calls. The COM object around it is TPendrelControl.
#pragma once
#include <QFrame>
#include <cstdint>
#include <vector>

#include "engine/expressions/vxClientDB.h"
#include "platform/com/com_dispatch.h"
#include "platform/com/com_site.h"

class QComboBox;
class QLabel;
class QPushButton;

// What the window needs of the COM object that carries it.
class TPendrelOwner {
public:
    virtual ~TPendrelOwner() = default;
    // The object's identity, held while an action runs so that a host releasing the control
    // during the action does not free it under the action.
    virtual plat::IUnknown* Identity() = 0;
    // The host's client site, or null.
    virtual plat::IOleClientSite* ClientSite() = 0;
};

// The ten master-data fields that SetcompanyData fills, in order (GBK).
const std::vector<AnsiString>& CompanyFieldNames();

class TPendrel : public QFrame {
    Q_OBJECT
public:
    explicit TPendrel(TPendrelOwner* owner);
    ~TPendrel() override;

    // ---- components ----
    QFrame* CWBackPanel1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_privew = nullptr;
    QPushButton* btn_edit = nullptr;
    QPushButton* btnexcel = nullptr;
    QComboBox* Cb_PrintType = nullptr;
    QPushButton* Btnhelp = nullptr;
    QPushButton* Btn_Close = nullptr;
    QLabel* Label2 = nullptr;
    TvxClientDataSet M;
    TvxClientDataSet D;
    // The detail rows as a packet, taken when D is read; D is closed then, so that a large
    // detail is held once here and once in the run rather than also as records in D.
    std::vector<uint8_t> FDetail;

    // ---- life ----
    // Hot keys, data folder, data tables, first binding; raises what the binding raises.
    void Initialize();
    void EventSinkChanged(plat::IDispatch* sink);
    // The COM object is going away: no more owner, the sink is told OnDestroy, the designer
    // form is freed.
    void Detach();

    // ---- actions ----
    void BindReport(bool Keep);
    void StartPrint();
    void StartPreview();
    void StartEdit();
    void EnableActionButtons(bool Enabled);
    void CloseHost();
    // Records the style chosen in Cb_PrintType as the last used style of the report the master
    // data name (by number or by name) or, without either, of the report bound last.
    void AssignStyleSet(int32_t SetIndex);
    void ShowAboutBox();
    void HandleHotKey(int id);
    void RegisterHotKeys();
    void UnRegisterHotKeys();
    void ExportToSheet();
    void OpenHelp();
    void ShowVersionText();

    // ---- host calls ----
    // 0 opened, 999 not.
    int32_t PrintReport(const plat::Variant& M_data, const plat::Variant& D_data, const AnsiString& Name);
    // The result code; false in written when values is not text (no result).
    int32_t SetcompanyData(const plat::Variant& values, bool& written);
    void GetCanCloseSelf();
    void QuickPosPrint();
    void SetQuickPrint(int32_t nval) { FQuickPrint = nval; }
    int32_t QuickPrint() const { return FQuickPrint; }

    bool Ready() const { return FReady; }
    // Why the control is not ready: the error of its failed initialisation, shown when an action
    // is asked for; empty once ready.
    const AnsiString& InitError() const { return FInitError; }
    bool Busy() const { return FBusy; }
    const AnsiString& StyleFileName() const { return FStyleFileName; }
    const AnsiString& DataDir() const { return FDataDir; }

    // ---- forwarded form properties ----
    // Kept and answered as written; these change nothing on this platform:
    // - AutoScroll: the form's children sit at fixed places inside its fixed size (sizeHint), so
    //   there is never content outside the form to scroll to.
    // - PixelsPerInch, Scaled: they scale a form as its resource is loaded, which is over before
    //   a host can set them; Qt scales the whole window by the screen's device pixel ratio.
    // - PrintScale: it sizes the form on paper when the form prints itself; nothing prints the
    //   control's form.
    // - HelpFile: the form's context help through the Windows help engine, which Qt has no
    //   counterpart for; the help button opens PRINTHLP.CHM itself.
    // - ScreenSnap, SnapBuffer: they snap a top-level form to the screen's edges; the control is
    //   a child of the host's window, which the window manager places.
    // - DoubleBuffered: Qt paints every widget through a back buffer anyway.
    bool AutoScroll = false;
    bool AutoSizeFlag = false;
    bool Scaled = true;
    bool DropTarget = false;
    bool ScreenSnap = false;
    bool DoubleBufferedFlag = false;
    int32_t PixelsPerInch = 96;
    int32_t PrintScale = 1;  // poProportional
    int32_t SnapBuffer = 10;
    AnsiString HelpFile;
    int32_t AxBorderStyle() const { return FAxBorderStyle; }
    void SetAxBorderStyle(int32_t Value);
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t Value);
    bool KeyPreview() const { return FKeyPreview; }
    void SetKeyPreview(bool Value);
    void SetAutoSize(bool Value);

    // The form's size (182 x 226, or the children's extent under AutoSize): the host lays the
    // control out at it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Action { Print = 0, Preview = 1, Edit = 2 };
    void RunAction(Action action);
    // Records the outcome of the last action on the window's property "actionSucceeded", where a
    // host can read it.
    void ActionDone(bool succeeded);
    // Runs a handler of the window; an error that leaves it is shown in the control's box and
    // ends there.
    template <class F>
    void Guarded(F&& body);
    void Fire(plat::DISPID id, const std::vector<plat::Variant>& args = {});
    // Fires OnKeyPress; true when the key was consumed or replaced.
    bool KeyPress(QObject* receiver, QKeyEvent* event);
    void LoadTable(TvxClientDataSet& Table, const char* Base, const char* PlaceholderField);
    void CloseHostWindow();
    void CopyStyleList();
    bool RegisterKey(int vk);
    // Lends the control's Esc to its windows for as long as it lives (nested loans lend once).
    class EscapeLoan {
    public:
        explicit EscapeLoan(TPendrel& control);
        ~EscapeLoan();
        EscapeLoan(const EscapeLoan&) = delete;
        EscapeLoan& operator=(const EscapeLoan&) = delete;

    private:
        TPendrel& control_;
    };

    TPendrelOwner* FOwner;
    plat::ComPtr<plat::IDispatch> FEvents;
    bool FReady = false;
    AnsiString FInitError;
    AnsiString FDataDir;
    AnsiString FStyleFileName;
    int32_t FQuickPrint = 0;
    bool FEventsBound = false;
    bool FBusy = false;
    bool FCloseRequested = false;
    int FEscapeLoans = 0;
    bool FEscapeLent = false;  // the key was given up by the first loan and is taken back by the last
    bool FReplaying = false;
    const QKeyEvent* FPreviewed = nullptr;  // a key the preview passed on to its receiver
    int32_t FAxBorderStyle = 0;
    uint32_t FColor = 0x8000000F;  // clBtnFace
    bool FKeyPreview = false;
};
