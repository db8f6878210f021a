#include "control/designer/C_design.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "control/designer/SaveStyleDialog.h"
#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "engine/preview/Preview.h"
#include "engine/support/Utils.h"
#include "platform/base/numfmt.h"
#include "platform/ui/ui.h"

TdesignForm* designForm = nullptr;

namespace {
QString Q(const AnsiString& gbk) { return QString::fromStdString(plat::FromGbk(gbk)); }
AnsiString A(const QString& text) { return plat::ToGbk(text.toStdString()); }
constexpr int32_t kStreamVersion = 43619;
}  // namespace

TdesignForm* CreateDesignForm() {
    if (!designForm) designForm = new TdesignForm();
    return designForm;
}

void FreeDesignForm() {
    TdesignForm* form = designForm;
    designForm = nullptr;
    delete form;
}

TdesignForm::TdesignForm(QWidget* parent)
    : QDialog(parent), Main_run(std::make_unique<TReportRun>()), adoQue(std::make_unique<TStyleDatabase>()) {
    setObjectName("TdesignForm");
    Main_run->Windows = &PreviewWindows();
    resize(900, 700);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    Cmb_printMod = new QComboBox(this);
    Cmb_printMod->setObjectName("Cmb_printMod");
    Cmb_printMod->setMinimumWidth(200);
    Toolpreview = new QToolButton(this);
    Toolpreview->setObjectName("Toolpreview");
    Toolpreview->setText(QStringLiteral("预览"));
    Toolpreview->setCheckable(true);
    Toolsave = new QPushButton(QStringLiteral("保存"), this);
    Toolsave->setObjectName("Toolsave");
    Toolsave->setShortcut(QKeySequence("Ctrl+S"));
    btn_saveOther = new QPushButton(QStringLiteral("另存为样式"), this);
    btn_saveOther->setObjectName("btn_saveOther");
    btn_saveOther->setToolTip(QStringLiteral("另存为样式"));
    bar->addWidget(Cmb_printMod);
    bar->addWidget(Toolpreview);
    bar->addWidget(Toolsave);
    bar->addWidget(btn_saveOther);
    bar->addStretch();
    layout->addLayout(bar);
    auto* scroll = new QScrollArea(this);
    Main_RPT = new TReportControl(scroll);
    Main_RPT->setObjectName("Main_RPT");
    scroll->setWidget(Main_RPT);
    layout->addWidget(scroll);
    FileMemory = std::make_unique<TMemoryStream>();
    connect(Toolpreview, &QToolButton::clicked, this, [this] { PreviewReport(); });
    connect(Toolsave, &QPushButton::clicked, this, [this] { act_SaveExecute(); });
    connect(btn_saveOther, &QPushButton::clicked, this, [this] { btn_saveOtherClick(); });
    connect(Cmb_printMod, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { SelectStyle(index); });
}

TdesignForm::~TdesignForm() {
    FileMemory.reset();
    if (designForm == this) designForm = nullptr;
}

void TdesignForm::SetCaption(const AnsiString& name) {
    setWindowTitle(Q(plat::Format(G("Velora打印管理器，当前报表名称：【%s】"), {name})));
}

void TdesignForm::FillStyleCombo(const std::vector<AnsiString>& items, int32_t index) {
    Cmb_printMod->clear();
    for (const AnsiString& line : items) Cmb_printMod->addItem(Q(line));
    Cmb_printMod->setCurrentIndex(index < Cmb_printMod->count() ? index : -1);
}

std::vector<AnsiString> TdesignForm::StyleList() const {
    std::vector<AnsiString> items;
    for (int i = 0; i < Cmb_printMod->count(); ++i) items.push_back(A(Cmb_printMod->itemText(i)));
    return items;
}

int32_t TdesignForm::StyleIndex() const { return Cmb_printMod->currentIndex(); }

// ---- the style database ----

bool TdesignForm::GetBriefList(const AnsiString& FileName, std::vector<AnsiString>& Items) {
    const bool result = adoQue->GetBriefList(FileName, Items);
    CurrentFileID = adoQue->CurrentFileID();
    return result;
}

int32_t TdesignForm::GetModeCount(const AnsiString& FileName) {
    const int32_t count = adoQue->GetModeCount(FileName);
    CurrentFileID = adoQue->CurrentFileID();
    return count;
}

TStyleRead TdesignForm::ReadRPTMode(int32_t Style, const AnsiString& FileName, std::vector<AnsiString>* Items) {
    const TStyleRead result = adoQue->ReadRPTMode(Style, FileName, Items, *FileMemory);
    CurrentFileID = adoQue->CurrentFileID();
    return result;
}

int32_t TdesignForm::ReadPTmodeID(const AnsiString& FileName) { return adoQue->ReadPTmodeID(FileName); }

bool TdesignForm::WriteRPTMode(int32_t Style, const AnsiString& FileName, const AnsiString& Caption) {
    FileMemory->Clear();
    if (!Main_RPT->SaveToStream(*FileMemory, kStreamVersion)) return false;
    const bool written = adoQue->WriteRPTMode(Style, FileName, Caption, *FileMemory);
    CurrentFileID = adoQue->CurrentFileID();
    return written;
}

// ---- opening and actions ----

bool TdesignForm::OpenReport(const TDataPacketBytes* M, const TDataPacketBytes* D, const AnsiString& FileName,
                             bool LoadFlag) {
    FileMemory = std::make_unique<TMemoryStream>();
    Main_RPT->ReportFileName = FileName;
    SetCaption(FileName);
    CurStyle = ReadPTmodeID(FileName);
    std::vector<AnsiString> items;
    const TStyleRead read = ReadRPTMode(CurStyle, Main_RPT->ReportFileName, &items);
    if (read == TStyleRead::NotFound) {
        // A report the database does not know gets a new basic style; a failed read writes
        // nothing over what is stored. The grid may still hold the report opened before: the
        // new one starts from an empty template, never from that report's. Without a report
        // name (an empty master names none) nothing is stored.
        Main_RPT->ResetTemplate();
        Main_RPT->NewTable(5, 5);
        if (!FileName.empty()) WriteRPTMode(0, Main_RPT->ReportFileName, AnsiString());
        items = {BasicStyleListLine()};
    } else if (read == TStyleRead::Found && FileMemory->Size() == 0) {
        // The report is known but holds no style of that number (a gap in the numbers).
        ShowInfo(G("读取模板文件出错！") + MakeStyleFileName(FileName, "KFL", CurStyle));
    } else if (read == TStyleRead::Found && LoadFlag) {
        FileMemory->SetPosition(0);
        Main_RPT->LoadFromStream(*FileMemory);
    }
    Main_RPT->update();
    Main_RPT->SetZoom(100);
    std::vector<TExpressInfo> expressions;
    for (const auto& e : Main_RPT->ExpressionList) expressions.push_back(*e);
    const bool prepared = Main_run->PrepareData(M, D, &expressions);
    FillStyleCombo(items, CurStyle);
    return prepared;
}

bool TdesignForm::ExecuteMode(int32_t Mode) {
    switch (Mode) {
        case 0: return PrintDirect();
        case 1: return PreviewReport();
        case 2: ShowDesigner(); return true;
        case 3: return true;
        default: ShowInfo(G("无效的参数！")); return false;
    }
}

bool TdesignForm::CheckCanRun() {
    if (Main_RPT->ReportFileName.empty()) {
        ShowInfo(G("没有指定配置文件*.Kfl,不能预览，请进入自定义编辑进行预览！"));
        return false;
    }
    if (Printer()->GetPrinters().empty()) {
        ShowMsg(G("未安装打印机,请到控制面板下面添加打印机！"), plat::MB_ICONWARNING);
        return false;
    }
    return true;
}

bool TdesignForm::PrintDirect() {
    if (!CheckCanRun()) return false;
    Main_run->ReportFile = Main_RPT->ReportFileName;
    if (FileMemory->Size() == 0) {
        ShowInfo(G("当前样式没有读到打印模板，不能打印！"));
        return false;
    }
    // A template the run refuses prints nothing (not pages of an empty or earlier template).
    if (!Main_run->LoadReportStream(*FileMemory)) return false;
    Main_run->BuildPages();
    return Main_run->PrintPages();
}

bool TdesignForm::PreviewReport() {
    if (!CheckCanRun()) {
        Toolpreview->setChecked(false);
        return false;
    }
    Toolpreview->setChecked(true);
    Main_run->ReportFile = Main_RPT->ReportFileName;
    if (!Main_run->LoadReportStream(*FileMemory)) {
        Toolpreview->setChecked(false);
        return false;
    }
    Main_run->BuildPages();
    Main_run->PreviewPages(true);
    Main_RPT->SetZoom(100);
    Toolpreview->setChecked(false);
    return !Main_run->ErrorFlag && !Main_run->PagesFailed();
}

void TdesignForm::ShowDesigner() {
    TdesignForm* form = CreateDesignForm();
    plat::CurrentPresenter().ExecDialog(*form, "TdesignForm");
}

void TdesignForm::SelectStyle(int32_t N) {
    CurStyle = N;
    const AnsiString name = MakeStyleFileName(Main_RPT->ReportFileName, "KFL", N);
    if (ReadRPTMode(CurStyle, name, nullptr) == TStyleRead::Found) {
        FileMemory->SetPosition(0);
        Main_RPT->LoadFromStream(*FileMemory);
        CreateDesignForm()->SetCaption(name);
        Main_RPT->update();
    } else {
        ShowInfo(G("读取模板文件出错！") + name);
    }
}

void TdesignForm::GetFileNameByID(int32_t ID, AnsiString& Name) { adoQue->GetFileNameByID(ID, Name); }

void TdesignForm::act_SaveExecute() {
    CurStyle = Cmb_printMod->currentIndex();
    const AnsiString& report = Main_RPT->ReportFileName;
    AnsiString permission;
    GetConfig("CANSAVETO1", "", permission);
    if ((!report.empty() && permission == "YES") || CurStyle >= 1) {
        WriteRPTMode(CurStyle, MakeStyleFileName(report, "KFL", CurStyle), A(Cmb_printMod->currentText()));
        return;
    }
    Toolsave->setDown(false);
    if (report.empty()) {
        QFileDialog dialog(this);
        dialog.setObjectName("SaveDialog");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDirectory(Q(GetDataPath()));
        if (plat::CurrentPresenter().ExecDialog(dialog, "SaveDialog") == QDialog::Accepted &&
            !dialog.selectedFiles().isEmpty())
            Main_RPT->SaveToFile(A(dialog.selectedFiles().first()));
        return;
    }
    if (CurStyle == 0) {
        ShowMsg(G("您在保存打印基本样式，这个样式不能保存。[基本样式]") + "\r" + G("在升级安装时会被覆盖！请用【保存为样式】方式保存。"),
                plat::MB_ICONSTOP);
        btn_saveOtherClick();
    }
}

void TdesignForm::btn_saveOtherClick() {
    AnsiString name = Main_RPT->ReportFileName;
    int32_t index = Cmb_printMod->currentIndex();
    // A failed write keeps the report's name and last used style as they were.
    if (!ShowSaveStyleDialog(name, index)) return;
    if (name != Main_RPT->ReportFileName) {
        Main_RPT->ReportFileName = name;
        std::vector<AnsiString> items;
        ReadRPTMode(index, Main_RPT->ReportFileName, &items);
        FillStyleCombo(items, index);
    }
}
