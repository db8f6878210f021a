// The report run: construction, data preparation, the template and page-file readers.
#include "engine/run/ReportRun.h"

#include "platform/ui/messages.h"
#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

// Both datasets are created here and never reset, so MasterData and DetailData are non-null for
// the run's whole life; GetFieldList and PrepareData dereference them without a check.
TReportRun::TReportRun()
    : MasterData(std::make_unique<TvxClientDataSet>()), DetailData(std::make_unique<TvxClientDataSet>()) {
    // Before a template is loaded the run has no rows per page, tables or paper.
    RepeatHead = false;
    RowsPerPage = 0;
    TablesPerPage = 0;
    PaperName.clear();
}

// A destructor must not throw, so any std::exception from closing a preview that is still open
// ends in a message rather than escaping the destructor.
TReportRun::~TReportRun() {
    try {
        if (Windows && Windows->PreviewOpen()) Windows->ClosePreview();
    } catch (const std::exception&) {
        ShowInfo("Free Run Error");
    }
}

// Rebuilds the set as one 5-character string column named by the placeholder text, holding a
// single row with a space. A missing master packet therefore still leaves one record, which passes
// the empty-master check in PrepareData.
void TReportRun::FillPlaceholder(TClientDataSet& set, const char* fieldUtf8) {
    set.Close();
    set.FieldDefs().Clear();
    set.FieldDefs().Add(G(fieldUtf8), ftString, 5);
    set.CreateDataSet();
    set.Append();
    set.Fields(0)->SetAsString(" ");
    set.Post();
}

// Gives true on both paths: a bad packet can reach the caller only as an exception, which
// PrepareData catches and turns into ErrorFlag.
bool TReportRun::LoadPacket(TClientDataSet& set, const TDataPacketBytes* packet, const char* placeholderUtf8) {
    if (!packet || packet->empty()) {
        FillPlaceholder(set, placeholderUtf8);
        return true;
    }
    set.Close();
    set.SetData(*packet);  // read in place: no copy of the packet bytes
    return true;
}

// Steps in order: load both packets, add expression columns, index and group a split bill, open
// both sets, then require a master record. An early return sets ErrorFlag; an open failure or an
// empty master returns false but leaves ErrorFlag as it was.
bool TReportRun::PrepareData(const TDataPacketBytes* MasterPacket, const TDataPacketBytes* DetailPacket,
                             const std::vector<TExpressInfo>* Expressions) {
    bool result = true;
    try {
        LoadPacket(*MasterData, MasterPacket, "无表头数据");
        LoadPacket(*DetailData, DetailPacket, "无表体数据");
    } catch (const std::exception&) {
        ErrorFlag = true;
        ShowInfo(G("非法数据，无法执行打印！"));
        return false;
    }
    if (Expressions && !Expressions->empty()) {
        // The detail rows go through table_m.cds so that reopening adds the expression columns:
        // the run's own copy in its own folder. The data folder's files belong to the caller,
        // who may already have written the next bill's rows there.
        if (!OwnPageFolder(true)) {
            ErrorFlag = true;
            return false;
        }
        const AnsiString own = runFolder_.Folder() + "/table_m.cds";
        DetailData->SaveToFile(own, dfBinary);
        DetailData->SetFileName(own);
        DetailData->Close();
        try {
            for (const TExpressInfo& info : *Expressions)
                DetailData->AddExpressionField(info.FieldName, info.Expression, static_cast<uint8_t>(info.DataType));
            DetailData->Open();
        } catch (const std::exception& e) {
            ShowInfo(G("添加表达式错误!") + e.what());
            ErrorFlag = true;
            return false;
        }
    }
    // The split only happens with more than one detail row. The first character of FenField is
    // dropped: "#Dept" indexes on "Dept". A one-character FenField gives no index, but the groups
    // and page count are still built.
    if (FenDan == 1 && DetailData->Active() && DetailData->RecordCount() > 1) {
        const AnsiString name = FenField.size() > 1 ? FenField.substr(1) : AnsiString();
        if (!name.empty() && DetailData->FindField(name)) {
            DetailData->AddIndex(name, name, ixCaseInsensitive);
            DetailData->SetIndexName(name);
        }
        BuildSplitGroups();
        TotalPages = CountSplitPages();
    }
    try {
        // A failed open does not stop the method: VoucherMode and the master check still run, and
        // the result is false.
        if (!MasterData->Active()) MasterData->Open();
        if (!DetailData->Active()) DetailData->Open();
    } catch (const std::exception&) {
        result = false;
    }
    VoucherMode = MasterData->FindField("STARTREC") != nullptr;
    if (!MasterData->Active() || MasterData->RecordCount() == 0) {
        ShowInfo(G("主表必须有一条记录才能执行打印操作!退出"));
        result = false;
    }
    return result;
}

bool TReportRun::SetMasterData(const TDataPacketBytes* Packet) {
    if (!Packet || Packet->empty()) return false;
    try {
        TMemoryStream stream(*Packet);
        MasterData->Close();
        MasterData->LoadFromStream(stream);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<TField*> TReportRun::GetFieldList(bool Detail) const {
    return (Detail ? DetailData : MasterData)->FieldList();
}

// The old template lines are cleared only after the stream was read, so a version error leaves the
// run as it was. Other exceptions from the reader reach the caller.
bool TReportRun::LoadReportStream(TStream& Stream) {
    std::unique_ptr<TemplateDocument> doc;
    try {
        doc = ReadTemplateStream(Stream);
    } catch (const ETemplateVersion& e) {
        ShowMsg(VersionMessage(e.Word, 0xAA61), plat::MB_ICONSTOP);
        return false;
    }
    TemplateLines.clear();
    Zoom = doc->Zoom;
    // A template carries every setting.
    static_cast<TReportSettings&>(*this) = doc->Settings;
    Fwidth = PageWidth;
    Fheigth = Pageheight;
    for (auto& line : doc->Lines) TemplateLines.push_back(std::move(line));
    // Lay the template out: merged heights, line heights, then tops from the top margin.
    for (TReportLine* line : TemplateLines)
        for (TReportCell* cell : line->Cells)
            if (!cell->OwnedCells.empty()) cell->CalcMinHeight();
    for (TReportLine* line : TemplateLines) line->UpdateLineHeight();
    // Tops accumulate from the top margin: with TopMarginPx 40 and heights 20 and 30, the lines
    // start at 40 and 60, and top ends at 90. The sum is formed in 64 bits before it is narrowed
    // back to 32.
    int32_t top = TopMarginPx;
    for (size_t i = 0; i < TemplateLines.size(); ++i) {
        TReportLine* line = TemplateLines[i];
        line->LineIndex = static_cast<int32_t>(i);
        line->SetLineTop(top);
        TRect r = line->LineRect;
        line->UpdateLineRect(r);
        top = Saturate32(int64_t{top} + line->GetLineHeight());
    }
    return true;
}

bool TReportRun::LoadPageFile(const AnsiString& FileName) {
    TMemoryStream stream;
    stream.LoadFromFile(plat::NativeName(FileName));
    return LoadPageStream(stream);
}

// Goes through pageFiles_, so a page is read only from the run's own folder.
bool TReportRun::LoadPage(int32_t PageNo) {
    TMemoryStream stream;
    pageFiles_.Read(PageNo, stream);
    return LoadPageStream(stream);
}

bool TReportRun::LoadPageStream(TMemoryStream& stream) {
    std::unique_ptr<TemplateDocument> doc;
    try {
        doc = ReadPageFile(stream, kPageFileVersion);
    } catch (const ETemplateVersion& e) {
        ShowMsg(VersionMessage(e.Word, kPageFileVersion), plat::MB_ICONSTOP);
        return false;
    }
    ClearPageLines();
    CopyPageFileSettings(doc->Settings, *this);
    Fwidth = PageWidth;
    Fheigth = Pageheight;
    for (auto& line : doc->Lines) PageLines.push_back(std::move(line));
    LayoutPageLines();
    return true;
}

// The empty expression list is static, so the reference the returned view holds stays valid after
// this returns.
TemplateView TReportRun::PageView() const {
    static const std::vector<TExpressInfo> none;
    return TemplateView{*this, PageLines.Pointers(), none};
}

// Once open, the folder is kept for the run. On failure pageFiles_ is left unchanged; on success
// it is replaced by one pointing into the run's folder.
bool TReportRun::OwnPageFolder(bool report) {
    if (runFolder_.IsOpen()) return true;
    if (const int error = runFolder_.Open(); error != 0) {
        if (report)
            ShowInfo(plat::Format(G("创建邻时文件目录【%s】时出错,当前错误号为：%d"),
                                  {runFolder_.FailedFolder(), int64_t{error}}));
        return false;
    }
    pageFiles_ = TPageFiles(runFolder_.Folder(), &runFolder_);
    return true;
}

// A page is marked written only after its file was saved. The page lines are cleared on both
// outcomes, so the next page always starts empty.
bool TReportRun::SavePageFile(int32_t PageNo) {
    // A folder that is gone (a sweep took it) is never made again: its pages are lost, and the
    // write says so.
    if (!OwnPageFolder(true)) return false;
    bool written = true;
    try {
        TMemoryStream stream;
        WritePageFile(stream, PageView());
        stream.SaveToFile(plat::NativeName(pageFiles_.FileName(PageNo)), TMemoryStream::Durability::Scratch);
        pageFiles_.MarkWritten(PageNo, stream);
    } catch (const std::exception&) {
        ShowInfo(G("保存流文件失败!"));
        written = false;
    }
    ClearPageLines();
    return written;
}

void TReportRun::ClearPageLines() {
    try {
        PageLines.clear();
        CellMap.clear();
    } catch (const std::exception& e) {
        ShowInfo(G("ClearTempDateLines 失败！") + e.what());
    }
}
