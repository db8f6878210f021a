// The designer form: the template designer window and the object that carries out every
// print, preview and edit action for the control.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "engine/run/ReportRun.h"
#include "engine/styles/StyleDatabase.h"
#include "platform/base/stream.h"
#include "platform/gdi/gdi.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class TKD_Ruler;
class TKDScrollBox;
class TReportControl;

class TdesignForm : public QDialog {
    Q_OBJECT
public:
    explicit TdesignForm(QWidget* parent = nullptr);  // FormCreate
    ~TdesignForm() override;                           // FormDestroy

    // ---- window (layout order) ----
    QFrame* MainPanel = nullptr;
    TKDScrollBox* KDScrollBox1 = nullptr;
    TKD_Ruler* HRuler = nullptr;
    QFrame* Panel1 = nullptr;
    TKD_Ruler* VRuler = nullptr;
    TKDScrollBox* ScrollBox2 = nullptr;
    TReportControl* Main_RPT = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[4] = {};
    std::unique_ptr<TReportRun> Main_run;
    std::unique_ptr<TStyleDatabase> adoQue;
    QMenu* PopupMenu1 = nullptr;

    // ---- main toolbar ----
    QToolButton *SpeedButton6 = nullptr, *btn_open = nullptr, *Toolsave = nullptr, *btn_saveOther = nullptr,
                *Toolpreview = nullptr, *SpeedButton15 = nullptr, *SpeedButton4 = nullptr;
    QComboBox* fontbox = nullptr;
    QComboBox* fontsize = nullptr;
    QToolButton *bold = nullptr, *italic = nullptr, *underline = nullptr;
    QToolButton *left1 = nullptr, *center1 = nullptr, *right1 = nullptr;
    QToolButton *top1 = nullptr, *medium1 = nullptr, *bottom1 = nullptr;
    QComboBox* cmb_scan = nullptr;
    QComboBox* Cmb_printMod = nullptr;
    QToolButton* spb_exit = nullptr;

    // ---- left toolbar ----
    QToolButton *spb_lockGrid = nullptr, *SpeedButton2 = nullptr, *spb_addline = nullptr, *spb_insertLine = nullptr,
                *spb_delLine = nullptr, *spb_DellCell = nullptr, *Spb_AddCell = nullptr,
                *spb_inc_lineHeight = nullptr, *spb_dec_lineHeight = nullptr, *spb_avgWidth = nullptr,
                *spb_avgheight = nullptr, *spb_VSplitCell = nullptr, *spb_HsplitCell = nullptr,
                *spb_combine_cell = nullptr, *SpeedButton14 = nullptr, *SpeedButton19 = nullptr,
                *SpeedButton18 = nullptr, *SpeedButton21 = nullptr, *SpeedButton20 = nullptr,
                *SpeedButton3 = nullptr, *SpeedButton22 = nullptr, *SpeedButton1 = nullptr,
                *SpeedButton5 = nullptr, *SpeedButton9 = nullptr;

    // ---- ActionList1 ----
    QAction *act_NewTable = nullptr, *act_openFile = nullptr, *act_Save = nullptr, *act_previw = nullptr,
            *act_close = nullptr, *act_setField = nullptr, *act_setPrinter = nullptr, *act_property = nullptr,
            *act_Add = nullptr, *Act_Delete = nullptr, *act_insert = nullptr, *Act_addCell = nullptr,
            *Act_DelCell = nullptr, *act_insertCell = nullptr, *act_CellProperty = nullptr,
            *act_CombineCell = nullptr, *act_VSplitCell = nullptr, *act_HSpitCell = nullptr,
            *act_AutoResize = nullptr;

    int32_t CurStyle = 0;
    int32_t CurrentFileID = 0;
    // The current style's template stream, uncompressed.
    std::unique_ptr<TMemoryStream> FileMemory;

    // Opens the style FileName with the master and detail packets (nullptr: empty variant).
    bool OpenReport(const TDataPacketBytes* M, const TDataPacketBytes* D, const AnsiString& FileName, bool LoadFlag);
    // True when the last OpenReport could not read the style's template and said why: the grid
    // then shows an empty page that may not be stored over the style.
    bool TemplateFailed() const { return templateFailed_; }
    // 0 print, 1 preview, 2 designer, 3 nothing; others show "无效的参数！".
    // Runs action Mode (0 print, 1 preview, 2 edit, 3 nothing); false when it could not be done.
    bool ExecuteMode(int32_t Mode);
    bool PrintDirect();
    // False when nothing could be shown.
    bool PreviewReport();
    // The preview command: PreviewReport with its result left to the window's messages.
    void act_previwExecute() { PreviewReport(); }
    void ShowDesigner();
    int32_t GetCurStyle() const { return CurStyle; }
    // Loads style N into the grid; a style that cannot be read or loaded is reported and
    // leaves the grid, FileMemory, the style box and CurStyle on the style the grid holds.
    void SelectStyle(int32_t N);
    void GetFileNameByID(int32_t ID, AnsiString& Name);
    // The style list shown in Cmb_printMod ("1:基本样式", ...), GBK.
    std::vector<AnsiString> StyleList() const;
    int32_t StyleIndex() const;

    // ---- the style database, as the designer uses it ----
    bool GetBriefList(const AnsiString& FileName, std::vector<AnsiString>& Items);
    int32_t GetModeCount(const AnsiString& FileName);
    // Fills FileMemory with the style's template (and Items with the style list when given).
    TStyleRead ReadRPTMode(int32_t Style, const AnsiString& FileName, std::vector<AnsiString>* Items);
    int32_t ReadPTmodeID(const AnsiString& FileName);
    // Serialises the grid into FileMemory and stores it as style Style.
    bool WriteRPTMode(int32_t Style, const AnsiString& FileName, const AnsiString& Caption);
    // The save command and save-as-style.
    void act_SaveExecute();
    void btn_saveOtherClick();

    // ---- window (C_design.cpp) ----
    // True when Name is not empty; otherwise tells the user to make and save a table first.
    bool CheckNameIsEmppty(const AnsiString& Name);
    void ShowPageInfo();
    void FormShow();

    // ---- commands (DesignActions.cpp) ----
    void act_NewTableExecute();
    void act_openFileExecute();
    void act_closeExecute();
    void act_setFieldExecute();
    void act_setPrinterExecute();
    void act_AddExecute();
    void Act_DeleteExecute();
    void act_insertExecute();
    void Act_addCellExecute();
    void Act_DelCellExecute();
    void act_insertCellExecute();
    void act_CombineCellExecute();
    void act_VSplitCellExecute();
    void act_HSpitCellExecute();
    void act_AutoResizeExecute();
    void SpeedButton15Click();
    void SpeedButton4Click();
    void spb_lockGridClick();
    void spb_inc_lineHeightClick();
    void spb_dec_lineHeightClick();
    void spb_avgWidthClick();
    void spb_avgheightClick();
    void SpeedButton18Click();
    void SpeedButton20Click();
    void SpeedButton1Click();
    void SpeedButton5Click();
    void SpeedButton9Click();
    void Cmb_printModChange(int index);
    void cmb_scanChange();

    // ---- formatting (FormatBar.cpp) ----
    void fontboxChange();
    void fontsizeChange();
    void boldClick();
    void italicClick();
    void underlineClick();
    void left1Click();
    // Shows the focus cell's font and alignment on the toolbar; writes nothing.
    void Main_RPTMouseDown();
    void SpeedButton3Click();
    void SpeedButton19Click();
    void act_propertyExecute();
    void act_CellPropertyExecute();

    // Loads a template file into the grid (act_openFile after its dialog): the window then
    // edits that file until SpeedButton4 brings the style back.
    void OpenTemplateFile(const AnsiString& path);
    // The template file being edited instead of a style; empty for a style.
    const AnsiString& OpenedFile() const { return openedFile_; }

    // ---- unsaved changes ----
    // Remembers the grid as loaded or stored.
    void MarkStored();
    // True when the grid differs from what was loaded or stored last.
    bool GridChanged();
    // Asks to save a changed grid: true when the caller may go on (saved, or changes dropped).
    bool CanDropChanges();
    // True when the grid holds the current style's template as read, or a table the user made
    // anew: only such a grid may be stored over the style. Otherwise shows why not.
    bool CanStoreStyle();

    // ---- size on the screen ----
    // The size the window was laid out for, which it has restored where the screen holds it.
    static constexpr int kDesignWidth = 1032, kDesignHeight = 748;
    // Cuts the restored window to its screen's available area, frame included: the size where
    // it is too large, and, with `place`, the position where the frame lies off the area.
    // Nothing changes while the window is maximised, full screen or minimised, or where it
    // already fits.
    void FitOnScreen(bool place);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public:
    void reject() override;

private:
    void BuildWindow();
    int RulerZero() const;
    void BuildActions();
    void BuildFormatBar();
    void SetCaption(const AnsiString& name);
    // The file name of the style the style box shows (CurStyle when it shows none).
    AnsiString ShownStyleName() const;
    // Loads a style's template into the grid. A template that cannot be read is reported with
    // the style's name and the cause, and leaves the grid as it was.
    bool LoadStyleTemplate(TStream& stream, const AnsiString& styleName);
    // Hands FileMemory to the report run; a template the run cannot read is reported the same way.
    bool LoadRunTemplate();
    void FillStyleCombo(const std::vector<AnsiString>& items, int32_t index);
    bool CheckCanRun();
    // Name check, then a selected cell; the messages of a failed check are shown.
    bool CheckNameAndCell();
    bool CheckCell();
    // The toolbar font, changed in each selected cell by change (which edits one attribute).
    void ChangeCellsFont(const std::function<void(LOGFONT&)>& change);

    // Shows the zoom in force in cmb_scan.
    void ShowZoom();

    // Fits the window once the window system has restored it (queued, so that the restored
    // geometry has arrived).
    void FitWhenRestored();

    bool restoring_ = false;  // restored from maximised, not yet fitted to the screen
    QSize maximisedAt_;       // the size the window had maximised last
    std::vector<uint8_t> storedImage_;
    bool templateRead_ = false;  // see CanStoreStyle
    bool templateFailed_ = false;  // see TemplateFailed
    int32_t shownStyle_ = -1;     // the style list's index of the style in the grid
    AnsiString openedFile_;
    AnsiString styleReportName_;  // the report's name while a template file is open
};

// The single designer form; nullptr when none exists. CreateDesignForm makes it for whichever
// caller finds none (the control's actions, ShowDesigner); the control frees it after every
// print, preview and edit action and when it is destroyed. User-interface thread only.
extern TdesignForm* designForm;
// Creates designForm when it does not exist; returns it.
TdesignForm* CreateDesignForm();
// Frees designForm (when it exists) and sets it to nullptr. A form that is held (below) is
// only forgotten here and freed when its last hold ends.
void FreeDesignForm();

// Holds the designer form while a caller works in it, so that nothing frees it under its
// handlers or its nested message loops (a message box, the preview, the designer's own loop).
class TDesignFormHold {
public:
    explicit TDesignFormHold(TdesignForm* form);
    ~TDesignFormHold();
    TDesignFormHold(const TDesignFormHold&) = delete;
    TDesignFormHold& operator=(const TDesignFormHold&) = delete;

private:
    TdesignForm* form_;
};
// True while some caller holds the designer form.
bool DesignFormInUse();
