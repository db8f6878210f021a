#include "control/Pendrel.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <cerrno>
#include <optional>

#include "control/designer/C_design.h"
#include "control/PendrelAbout.h"
#include "control/PendrelProj_i.h"
#include "control/sheetout.h"
#include "engine/styles/StyleDatabase.h"
#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "platform/base/dynlib.h"
#include "platform/base/errors.h"
#include "platform/base/files.h"
#include "platform/ui/handler.h"
#include "platform/ui/hotkeys.h"
#include "platform/ui/ui.h"
#include "platform/base/qtext.h"
#include "platform/data/sqlite.h"

using plat::ToQ;

using namespace plat;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kActionTag = 5;
constexpr char kDefaultStyle[] = "基本信息库存商品.kfl";

// The hot keys of the control, in the order they are registered; each key's code is its id.
constexpr int kHotKeys[] = {VK_F7, VK_F8, VK_F9, VK_ESCAPE};

// Closes a top-level window of this process by its class name and, when given, its caption,
// as a close message from outside would.
void CloseTopLevel(const char* className, const QString* caption) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits(className) || !w->isVisible()) continue;
        if (caption && w->windowTitle() != *caption) continue;
        w->close();
        return;
    }
}

// The text cut to at most size bytes without splitting a double-byte character.
AnsiString FitText(const AnsiString& text, int32_t size) {
    if (size <= 0 || text.size() <= static_cast<size_t>(size)) return text;
    size_t end = 0;
    while (end < text.size()) {
        size_t next = end + CharLenAt(text, end);
        if (next > static_cast<size_t>(size)) break;
        end = next;
    }
    return text.substr(0, end);
}

// A data packet handed over by the host: a byte array, or the XML packet as text. Empty, null
// and missing give no packet.
std::optional<TDataPacketBytes> PacketOf(const Variant& value) {
    Variant v = value.Deref();
    if (v.IsEmpty() || v.IsNull() || v.IsMissing()) return std::nullopt;
    if (v.Type() == (VT_ARRAY | VT_UI1)) return v.Bytes();
    if (v.Type() == VT_BSTR) {
        std::string utf8 = Utf8FromBstr(v.Str());
        return TDataPacketBytes(utf8.begin(), utf8.end());
    }
    throw EVariantError(DISP_E_TYPEMISMATCH, "Type mismatch");
}

// Loads a packet into a scratch table; raises the data set's error for a bad one.
void CheckPacket(const std::optional<TDataPacketBytes>& packet) {
    if (!packet || packet->empty()) return;
    TClientDataSet probe;
    probe.SetData(*packet);
}

// This library's own file, which carries the build's version record; the module folder may
// be set elsewhere (VELORA_MODULE_DIR) and hold no copy of it.
AnsiString LibraryFile() { return ToGbk(ModuleFileOf(reinterpret_cast<const void*>(&LibraryFile))); }

}  // namespace

const std::vector<AnsiString>& CompanyFieldNames() {
    static const std::vector<AnsiString> names = {G("公司全名"), G("公司编号"), G("联系人"), G("地址"),
                                                  G("电话"),     G("邮编"),     G("税号"),   G("开户银行"),
                                                  G("公司账号"), G("公司备注")};
    return names;
}

TPendrel::TPendrel(TPendrelOwner* owner) : QFrame(nullptr), FOwner(owner) {
    setObjectName("Pendrel");
    setWindowTitle(U("报表设计器"));
    resize(182, 226);
    setFocusPolicy(Qt::StrongFocus);
    M.SetName("M");
    D.SetName("D");

    CWBackPanel1 = new QFrame(this);
    CWBackPanel1->setObjectName("CWBackPanel1");
    CWBackPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    CWBackPanel1->setAutoFillBackground(true);
    QPalette panelPalette = CWBackPanel1->palette();
    panelPalette.setColor(QPalette::Window, QColor(239, 235, 222));
    CWBackPanel1->setPalette(panelPalette);
    QFont panelFont(U("宋体"));
    panelFont.setPixelSize(12);
    CWBackPanel1->setFont(panelFont);
    CWBackPanel1->installEventFilter(this);

    Label1 = new QLabel(U("Velora打印管理器"), CWBackPanel1);
    Label1->setObjectName("Label1");
    QFont titleFont(U("宋体"));
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    Label1->setFont(titleFont);
    Label1->setStyleSheet("color: blue;");
    Label1->move(27, 6);
    Label1->adjustSize();

    auto button = [this](const char* name, const char* caption, const char* hint, int y, bool action) {
        auto* b = new QPushButton(U(caption), CWBackPanel1);
        b->setObjectName(name);
        b->setGeometry(32, y, 101, 22);
        if (hint) b->setToolTip(U(hint));
        if (action) b->setProperty("Tag", kActionTag);
        return b;
    };
    btn_start = button("btn_start", "开始打印", "快捷键F7", 22, true);
    btn_start->setDefault(true);
    btn_privew = button("btn_privew", "打印预览", "快捷键F8", 44, true);
    btn_edit = button("btn_edit", "自定义编辑", "快捷键F9", 66, true);
    btnexcel = button("btnexcel", "EXCEL表格", nullptr, 87, true);

    Cb_PrintType = new QComboBox(CWBackPanel1);
    Cb_PrintType->setObjectName("Cb_PrintType");
    Cb_PrintType->setGeometry(33, 110, 100, 20);
    for (const char* item : {"一", "二", "三", "四", "五"}) Cb_PrintType->addItem(U(item));

    Btnhelp = button("Btnhelp", "帮助", nullptr, 132, false);
    Btn_Close = button("Btn_Close", "退出", "快捷键ESC", 154, false);

    Label2 = new QLabel(QStringLiteral("V2.0"), CWBackPanel1);
    Label2->setObjectName("Label2");
    Label2->setStyleSheet("color: red;");
    Label2->move(134, 164);

    connect(btn_start, &QPushButton::clicked, this, [this] { Guarded([this] { StartPrint(); }); });
    connect(btn_privew, &QPushButton::clicked, this, [this] { Guarded([this] { StartPreview(); }); });
    connect(btn_edit, &QPushButton::clicked, this, [this] { Guarded([this] { StartEdit(); }); });
    connect(btnexcel, &QPushButton::clicked, this, [this] { Guarded([this] { ExportToSheet(); }); });
    connect(Btnhelp, &QPushButton::clicked, this, [this] { Guarded([this] { OpenHelp(); }); });
    connect(Btn_Close, &QPushButton::clicked, this, [this] { Guarded([this] { CloseHost(); }); });
    connect(Cb_PrintType, &QComboBox::activated, this,
            [this](int) { Guarded([this] { AssignStyleSet(Cb_PrintType->currentIndex()); }); });
}

TPendrel::~TPendrel() = default;

template <class F>
void TPendrel::Guarded(F&& body) {
    RunHandler([&] {
        const EscapeLoan loan(*this);  // the boxes a handler shows take Esc themselves
        try {
            body();
        } catch (const std::exception& e) {
            ShowMsg(e.what(), MB_ICONSTOP);
        } catch (...) {
            ShowMsg("Unknown exception", MB_ICONSTOP);
        }
    });
}

// ---- life ----

void TPendrel::RegisterHotKeys() {
    for (int vk : kHotKeys) RegisterKey(vk);
}

bool TPendrel::RegisterKey(int vk) {
    QPointer<TPendrel> self(this);
    return RegisterHotKey(this, vk, vk, [self](int id) {
        if (self) self->Guarded([&] { self->HandleHotKey(id); });
    });
}

void TPendrel::UnRegisterHotKeys() {
    for (int vk : kHotKeys) UnregisterHotKey(this, vk);
    FEscapeLent = false;  // released for good, not lent
}

// While a window of the control is open (a message box, a dialog, the preview, the designer)
// Esc belongs to that window: the control lends its hot key and takes it back when the last
// such window has gone.
TPendrel::EscapeLoan::EscapeLoan(TPendrel& control) : control_(control) {
    if (control_.FEscapeLoans++ == 0) control_.FEscapeLent = UnregisterHotKey(&control_, VK_ESCAPE);
}

TPendrel::EscapeLoan::~EscapeLoan() {
    if (--control_.FEscapeLoans > 0 || !control_.FEscapeLent) return;
    control_.FEscapeLent = false;
    control_.RegisterKey(VK_ESCAPE);
}

void TPendrel::Initialize() {
    if (!DebuggerAttached()) RegisterHotKeys();
    FEventsBound = true;
    FDataDir = GetDataPath();
    FQuickPrint = 0;
    try {
        if (!DirectoryExists(NativeName(FDataDir))) CreateDir(NativeName(FDataDir));
        // A data folder too deep for the style database stops the control here, said once,
        // instead of at every read of a style.
        CheckSqlitePath(NativeName(FindDataFile(FDataDir, "RPDB.mdb")));
        LoadTable(M, "table_b", "无表头数据");
        LoadTable(D, "table_m", "无表体数据");
        FDetail = D.Data();
        D.Close();
        BindReport(false);
    } catch (const std::exception& e) {
        FInitError = e.what();
        throw;
    }
    FInitError.clear();
    FReady = true;
}

void TPendrel::LoadTable(TvxClientDataSet& Table, const char* Base, const char* PlaceholderField) {
    const AnsiString xml = FindDataFile(FDataDir, AnsiString(Base) + ".xml");
    const AnsiString cds = FindDataFile(FDataDir, AnsiString(Base) + ".cds");
    if (FileExists(NativeName(xml))) {
        Table.LoadFromFile(xml);
    } else if (FileExists(NativeName(cds))) {
        Table.LoadFromFile(cds);
    } else {
        Table.Close();
        Table.FieldDefs().Clear();
        Table.FieldDefs().Add(G(PlaceholderField), ftString, 5, false);
        Table.CreateDataSet();
        Table.Edit();
        Table.FieldByName(G(PlaceholderField))->SetAsString(" ");
        Table.SaveToFile(cds, dfBinary);
    }
}

void TPendrel::EventSinkChanged(IDispatch* sink) { FEvents = sink; }

void TPendrel::Detach() {
    FOwner = nullptr;
    Fire(DISPID_OnDestroy);
    FEvents = nullptr;
    FreeDesignForm();
}

void TPendrel::Fire(DISPID id, const std::vector<Variant>& args) {
    if (!FEventsBound || !FEvents) return;
    ComPtr<IDispatch> sink = FEvents;  // the sink may disconnect while it runs
    InvokeById(sink.Get(), id, DISPATCH_METHOD, args);
}

// ---- binding and actions ----

void TPendrel::BindReport(bool Keep) {
    CreateDesignForm();
    const int32_t n = M.FieldByName(G("样式编号"))->AsInteger();
    if (n == -1) {
        FStyleFileName = M.FieldByName(G("样式名称"))->AsString();
        if (!FStyleFileName.empty())
            FStyleFileName += ".kfl";
        else
            ShowInfo(G("无效的打印样式文件名称！"));
    } else if (n != 0) {
        AnsiString name;
        designForm->GetFileNameByID(n, name);
        FStyleFileName = name;
        if (FStyleFileName.empty()) {
            FStyleFileName = M.FieldByName(G("样式名称"))->AsString();
            if (FStyleFileName.empty()) {
                ShowMsg(G("没有传入样式名称!系统采用默认参数[基本信息库存商品.kfl]"), MB_ICONSTOP);
                FStyleFileName = G(kDefaultStyle);
            } else {
                FStyleFileName += ".kfl";
            }
        }
    }
    const TDataPacketBytes master = M.Data();
    {
        const TDesignFormHold hold(designForm);
        designForm->OpenReport(&master, &FDetail, FStyleFileName, Keep);
    }
    CopyStyleList();
}

void TPendrel::CopyStyleList() {
    if (!designForm) return;
    Cb_PrintType->clear();
    for (const AnsiString& line : designForm->StyleList()) Cb_PrintType->addItem(ToQ(line));
    Cb_PrintType->setCurrentIndex(designForm->StyleIndex());
}

void TPendrel::EnableActionButtons(bool Enabled) {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("Tag").toInt() == kActionTag) b->setEnabled(Enabled);
}

void TPendrel::ActionDone(bool succeeded) { setProperty("actionSucceeded", succeeded); }

void TPendrel::RunAction(Action action) {
    // One action at a time, and none while a call of the host works in the designer form (a
    // hot key pressed while that call shows a message).
    if (FBusy || DesignFormInUse()) return;
    if (!FReady) {
        // The control could not bind its data: nothing runs, and the user learns why.
        ActionDone(false);
        if (!FInitError.empty()) ShowMsg(FInitError, MB_ICONSTOP);
        return;
    }
    ComPtr<IUnknown> hold(FOwner ? FOwner->Identity() : nullptr);
    FBusy = true;
    EnableActionButtons(false);
    // The windows of the action (the page-range dialog, the preview, the designer and their
    // boxes) have Esc for themselves: it cancels a dialog, closes the preview, ends the cell
    // editing or closes the designer. The control takes the key back afterwards.
    std::optional<EscapeLoan> loan(std::in_place, *this);
    // Whatever happens the designer form goes and the buttons (with F7 to F9) come back.
    auto finish = [this, &loan] {
        FreeDesignForm();
        loan.reset();
        EnableActionButtons(true);
        FBusy = false;
    };
    bool done = false;
    try {
        BindReport(true);
        const TDesignFormHold hold(designForm);
        // A style whose template could not be read was reported while binding: print and
        // preview stop there, the designer still opens (on an empty page).
        if (action == Action::Edit || !designForm->TemplateFailed())
            done = designForm->ExecuteMode(static_cast<int32_t>(action));
        if (action == Action::Edit) CopyStyleList();
    } catch (...) {
        finish();
        ActionDone(false);
        FCloseRequested = false;
        throw;
    }
    finish();
    ActionDone(done);
    if (action == Action::Print && FQuickPrint == 1) CloseHost();
    // A close asked for while the action ran is carried out now that it has returned.
    if (FCloseRequested) {
        FCloseRequested = false;
        CloseHostWindow();
    }
}

void TPendrel::StartPrint() { RunAction(Action::Print); }
void TPendrel::StartPreview() { RunAction(Action::Preview); }
void TPendrel::StartEdit() { RunAction(Action::Edit); }

void TPendrel::HandleHotKey(int id) {
    switch (id) {
        case VK_ESCAPE: CloseHost(); break;
        case VK_F7:
            if (btn_start->isEnabled()) StartPrint();
            break;
        case VK_F8:
            if (btn_privew->isEnabled()) StartPreview();
            break;
        case VK_F9:
            if (btn_edit->isEnabled()) StartEdit();
            break;
        default: break;
    }
}

void TPendrel::CloseHost() {
    const QString preview = U("打印预览");
    CloseTopLevel("TPreviewForm", &preview);
    CloseTopLevel("TdesignForm", nullptr);
    if (FBusy) {
        FCloseRequested = true;
        return;
    }
    CloseHostWindow();
}

void TPendrel::CloseHostWindow() {
    ComPtr<IHostWindow> window;
    if (FAILED(QueryHostWindow(FOwner ? FOwner->ClientSite() : nullptr, window))) return;
    const HRESULT hr = window->close();
    if (FAILED(hr)) throw Exception("OLE error " + HresultText(hr).substr(2));
}

void TPendrel::AssignStyleSet(int32_t SetIndex) {
    TStyleDatabase styles(FindDataFile(GetDataPath(), "RPDB.mdb"));
    const int32_t n = M.FieldByName(G("样式编号"))->AsInteger();
    // A report named by the master data, or the one bound last, remembers the choice as well.
    if (n == -1) {
        const AnsiString name = M.FieldByName(G("样式名称"))->AsString();
        if (name.empty()) {
            ShowInfo(G("无效的打印样式文件名称！"));
            return;
        }
        FStyleFileName = name + ".kfl";
        styles.SetLastUsedStyle(FStyleFileName, SetIndex);
        return;
    }
    if (n == 0) {
        if (!FStyleFileName.empty()) styles.SetLastUsedStyle(FStyleFileName, SetIndex);
        return;
    }
    try {
        AnsiString name;
        if (!styles.FindFileNameByRecNumber(n, name)) {
            ShowInfo(G("指定的ID没有相应的文件名与之对应。"));
            return;
        }
        FStyleFileName = name;
    } catch (const std::exception&) {
        ShowInfo(G("根据ID号读取文件名错误！"));
    }
    styles.SetLastUsedStyle(FStyleFileName, SetIndex);
}

// ---- export, help, version ----

void TPendrel::ExportToSheet() {
    ActionDone(false);  // until the library has taken the data
    ComPtr<IUnknown> hold(FOwner ? FOwner->Identity() : nullptr);
    const std::string folder = NativeName(GetModulePath());
    const std::string path = JoinPath(folder, SHEETOUT_FILE_NAME);
    DynLib lib;  // freed on every way out, an error in the call included
    // Without a library that can take the data the failure is all the user is told: the advice
    // to open a file it would have written comes only when an export can happen.
    if (!lib.LoadFromFolder(folder, SHEETOUT_FILE_NAME)) {
        const bool missing = !FileExists(path);
        ShowInfo(G("导出Excel时出现错误") + "/" + SHEETOUT_FILE_NAME + G(",代码是：") +
                 std::to_string(missing ? ENOENT : ENOEXEC) + "\r" +
                 (missing ? G("没有安装表格输出库：") + ToGbk(path)
                          : G("表格输出库不能装入：") + ToGbk(path) + "\r" + ToGbk(lib.Error())));
        return;
    }
    auto sheetExport = lib.Function<SheetExportProc>(SHEETOUT_EXPORT_NAME);
    if (!sheetExport) {
        ShowInfo(G("函数装入失败！"));
        return;
    }
    ShowInfo(G("如果您的EXCEL不能正常启动，或者是EXCEL启动后内容不能正常显示。") + "\r" +
             G("请关闭此程序，然后直接启动EXCEL，并打开在") + "\r" + GetDataPath() +
             G("目录下的< report.xls >文件。"));
    ProcessMessages();
    const TDataPacketBytes master = M.Data();
    const SheetoutPacket masterPacket{master.data(), master.size()};
    const SheetoutPacket detailPacket{FDetail.data(), FDetail.size()};
    sheetExport(0, &masterPacket, &detailPacket, 1);
    ProcessMessages();
    lib.Free();
    ActionDone(true);
}

void TPendrel::OpenHelp() {
    const AnsiString file = GetModulePath() + "/PRINTHLP.CHM";
    ActionDone(false);
    if (!FileExists(NativeName(file)))
        ShowInfo(G("找不到帮助文件") + file + G("。"));
    else if (!ShellOpen(NativeName(file)))
        ShowInfo(G("没有能打开帮助文件") + file + G("的程序，请安装CHM阅读器。"));
    else
        ActionDone(true);
}

void TPendrel::ShowVersionText() { ShowInfo(GetFileInfoText(LibraryFile())); }

void TPendrel::ShowAboutBox() {
    const EscapeLoan loan(*this);
    TPendrelAbout about;
    about.SetInfo(ToQ(GetFileInfoText(LibraryFile())));
    ProcessMessages();
    CurrentPresenter().ExecDialog(about, "TPendrelAbout");
}

// ---- host calls ----

int32_t TPendrel::PrintReport(const Variant& M_data, const Variant& D_data, const AnsiString& Name) {
    if (FBusy) return 999;  // the designer form is in use by the running action
    const TDesignFormHold hold(CreateDesignForm());
    try {
        const std::optional<TDataPacketBytes> master = PacketOf(M_data);
        const std::optional<TDataPacketBytes> detail = PacketOf(D_data);
        CheckPacket(master);
        CheckPacket(detail);
        if (!designForm->OpenReport(master ? &*master : nullptr, detail ? &*detail : nullptr, Name, true))
            return 999;
    } catch (const std::exception&) {
        return 999;
    }
    FReady = true;
    FInitError.clear();
    return 0;
}

int32_t TPendrel::SetcompanyData(const Variant& values, bool& written) {
    written = true;
    const Variant v = values.Deref();
    if (v.IsEmpty() || v.IsNull()) return 2;
    if (!M.Active() || M.IsEmpty()) return 3;
    if (v.Type() != VT_BSTR) {
        written = false;
        return 0;
    }
    std::vector<AnsiString> pieces;
    SplitNonEmpty(v.ToAnsi(), pieces, '~');
    if (pieces.size() > CompanyFieldNames().size()) return 4;
    M.Edit();
    try {
        for (size_t i = 0; i < pieces.size(); ++i) {
            TField* field = M.FieldByName(CompanyFieldNames()[i]);
            field->SetAsString(FitText(pieces[i], field->Size()));
        }
        M.Post();
    } catch (...) {
        M.Cancel();
        throw;
    }
    if (FBusy) return 1;  // the report run is in use by the running action
    const TDesignFormHold hold(CreateDesignForm());
    const TDataPacketBytes master = M.Data();
    if (!designForm->Main_run->SetMasterData(&master)) {
        ShowInfo(G("设置公司附加信息时出错！"));
        return 1;
    }
    return 0;
}

void TPendrel::GetCanCloseSelf() {
    const QString preview = U("打印预览");
    CloseTopLevel("TPreviewForm", &preview);
    CloseTopLevel("TdesignForm", nullptr);
}

void TPendrel::QuickPosPrint() {
    if (FBusy || DesignFormInUse()) throw Exception("An action of the control is running");
    Initialize();
    RunAction(Action::Print);
}

// ---- form properties ----

void TPendrel::SetAxBorderStyle(int32_t Value) {
    FAxBorderStyle = Value;
    switch (Value) {
        case afbSingle: setFrameStyle(QFrame::Box | QFrame::Plain); break;
        case afbSunken: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
        case afbRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
        default: setFrameStyle(QFrame::NoFrame); break;
    }
    CWBackPanel1->setGeometry(contentsRect());
}

void TPendrel::SetColor(uint32_t Value) {
    FColor = Value;
    QPalette p = palette();
    if (Value & 0x80000000u) {
        p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));  // a system colour
    } else {
        p.setColor(QPalette::Window, QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF));
    }
    setPalette(p);
    setAutoFillBackground(true);
}

void TPendrel::SetKeyPreview(bool Value) {
    FKeyPreview = Value;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w == CWBackPanel1) continue;  // watched for its double-click anyway
        if (Value)
            w->installEventFilter(this);
        else
            w->removeEventFilter(this);
    }
}

void TPendrel::SetAutoSize(bool Value) {
    AutoSizeFlag = Value;
    updateGeometry();
    if (!parentWidget()) resize(sizeHint());
}

QSize TPendrel::sizeHint() const {
    if (!AutoSizeFlag) return {182, 226};
    const QRect used = CWBackPanel1->childrenRect();
    const QMargins frame = contentsMargins();
    return {used.right() + 1 + frame.right(), used.bottom() + 1 + frame.bottom()};
}

// ---- window events ----

bool TPendrel::KeyPress(QObject* receiver, QKeyEvent* event) {
    // One event per byte of the typed text in the code page (two for a Chinese character); the
    // sink may change each byte or suppress it with 0.
    const AnsiString typed = plat::FromQ(event->text());
    if (typed.empty()) return false;
    AnsiString result;
    bool changed = false;
    for (const char byte : typed) {
        const auto original = static_cast<unsigned char>(byte);
        int16_t key = original;
        Fire(DISPID_OnKeyPress, {Variant::Ref(&key)});
        const auto out = static_cast<unsigned char>(key & 0xFF);
        changed = changed || out != original;
        if (out != 0) result += static_cast<char>(out);
    }
    if (!changed) return false;
    const QString text = ToQ(result);
    if (!text.isEmpty() && receiver) {
        // the receiver gets the characters the sink put in place of the typed ones
        const QChar ch = text[0];
        QKeyEvent replaced(QEvent::KeyPress, ch.isLetter() && ch.unicode() < 0x80 ? ch.toUpper().unicode() : ch.unicode(),
                           event->modifiers(), text);
        FReplaying = true;
        QCoreApplication::sendEvent(receiver, &replaced);
        FReplaying = false;
    }
    return true;
}

void TPendrel::keyPressEvent(QKeyEvent* event) {
    RunHandler([&] {
        if (FReplaying || event == FPreviewed) {  // already seen by the key preview
            FPreviewed = nullptr;
            QFrame::keyPressEvent(event);
            return;
        }
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) Guarded([this] { CloseHost(); });
        if (!KeyPress(this, event)) QFrame::keyPressEvent(event);
    });
}

bool TPendrel::eventFilter(QObject* watched, QEvent* event) {
    return RunHandler(
        [&] {
            // the panel fills the form: its painting is the form's
            if (watched == CWBackPanel1 && event->type() == QEvent::Paint) Fire(DISPID_OnPaint);
            if (watched == CWBackPanel1 && event->type() == QEvent::MouseButtonDblClick) {
                Guarded([this] { ShowVersionText(); });
                return true;
            }
            if (FKeyPreview && !FReplaying && event->type() == QEvent::KeyPress && watched != this) {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) Guarded([this] { CloseHost(); });
                FPreviewed = nullptr;
                if (KeyPress(watched, key)) return true;
                FPreviewed = key;
                return false;
            }
            return QFrame::eventFilter(watched, event);
        },
        false);
}

void TPendrel::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint())) RunHandler([this] { Fire(DISPID_OnClick); });
}

void TPendrel::mouseDoubleClickEvent(QMouseEvent* event) {
    QFrame::mouseDoubleClickEvent(event);
    RunHandler([this] { Fire(DISPID_OnDblClick); });
}

void TPendrel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        RunHandler([this] { Fire(isActiveWindow() ? DISPID_OnActivate : DISPID_OnDeactivate); });
}

void TPendrel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    CWBackPanel1->setGeometry(contentsRect());
}
