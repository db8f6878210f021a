// The designer form: the template designer window and the object that carries out every
// print, preview and edit action for the control.
#pragma once
#include <QDialog>
#include <memory>
#include <vector>

#include "engine/run/ReportRun.h"
#include "engine/styles/StyleDatabase.h"
#include "platform/base/stream.h"

class QComboBox;
class QToolButton;
class QPushButton;
class TReportControl;

class TdesignForm : public QDialog {
    Q_OBJECT
public:
    explicit TdesignForm(QWidget* parent = nullptr);  // FormCreate
    ~TdesignForm() override;                           // FormDestroy

    TReportControl* Main_RPT = nullptr;
    std::unique_ptr<TReportRun> Main_run;
    std::unique_ptr<TStyleDatabase> adoQue;
    QComboBox* Cmb_printMod = nullptr;
    QToolButton* Toolpreview = nullptr;

    int32_t CurStyle = 0;
    int32_t CurrentFileID = 0;
    // The current style's template stream, uncompressed.
    std::unique_ptr<TMemoryStream> FileMemory;

    // Opens the style FileName with the master and detail packets (nullptr: empty variant).
    bool OpenReport(const TDataPacketBytes* M, const TDataPacketBytes* D, const AnsiString& FileName, bool LoadFlag);
    // 0 print, 1 preview, 2 designer, 3 nothing; others show "无效的参数！".
    // Runs action Mode (0 print, 1 preview, 2 edit, 3 nothing); false when it could not be done.
    bool ExecuteMode(int32_t Mode);
    bool PrintDirect();
    // False when nothing could be shown.
    bool PreviewReport();
    void ShowDesigner();
    int32_t GetCurStyle() const { return CurStyle; }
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
    QPushButton* Toolsave = nullptr;
    QPushButton* btn_saveOther = nullptr;

private:
    void SetCaption(const AnsiString& name);
    void FillStyleCombo(const std::vector<AnsiString>& items, int32_t index);
    bool CheckCanRun();
};

// The single designer form; nullptr when none exists.
extern TdesignForm* designForm;
// Creates designForm when it does not exist; returns it.
TdesignForm* CreateDesignForm();
// Frees designForm (when it exists) and sets it to nullptr.
void FreeDesignForm();
