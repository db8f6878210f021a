// The grid's stored forms: template stream, page file and template file (.KFL).
#include <QPlainTextEdit>

#include "engine/printer/CPrinters.h"
#include "engine/grid/ReportControl.h"
#include "platform/ui/messages.h"
#include "platform/base/files.h"
#include "platform/ui/ui.h"

namespace {

// Makes value copies of every expression, in order, because TemplateView takes values rather than
// owners.
std::vector<TExpressInfo> Copies(const std::vector<std::unique_ptr<TExpressInfo>>& list) {
    std::vector<TExpressInfo> out;
    for (const auto& e : list) out.push_back(*e);
    return out;
}

AnsiString FileNameOnly(const AnsiString& path) {
    // Keeps the text after the last slash or backslash. "a/b\\c.kfl" gives "c.kfl", a path with no
    // separator comes back whole, and a trailing separator gives an empty string.
    size_t slash = path.find_last_of("/\\");
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

}  // namespace

void TReportControl::AdoptDocument(TemplateDocument& doc, bool withExpressions) {
    // settings is this control seen as its TReportSettings base, so assigning to it replaces the
    // control's own settings fields.
    TReportSettings& settings = *this;
    if (withExpressions) {
        // A template carries the split-bill settings and the rest of the trailer too.
        settings = doc.Settings;
        ExpressionList.clear();
        for (const TExpressInfo& e : doc.Expressions) ExpressionList.push_back(std::make_unique<TExpressInfo>(e));
    } else {
        // Without expressions, only the page-file subset of settings is copied, and ExpressionList
        // is left as it was.
        CopyPageFileSettings(doc.Settings, settings);
    }
    SetWrapEnabled(Wrap);
    // Cells are forgotten before the old lines are freed. The document's lines are then moved in;
    // page-file lines get no owner grid.
    ForgetAllCells();
    FreeAllLines();
    for (auto& line : doc.Lines) {
        line->OwnerGrid = withExpressions ? this : nullptr;
        Printlines.push_back(std::move(line));
    }
}

void TReportControl::ApplyPaper() {
    TPrinter* printer = Printer();
    try {
        // Any of the three flags selects a custom paper size. Otherwise the paper is chosen by
        // name and orientation. Printer exceptions are shown to the user and go no further.
        if (FendanAndOnePager || OnePage || PaperName == G("自定义纸张"))
            printer->SetCustomPaperSize(PageWidthMM, PageHeightMM);
        else
            printer->SelectPaperByName(PaperName, PageWidthMM, PageHeightMM, static_cast<uint8_t>(Borientation));
    } catch (const std::exception& e) {
        ShowInfo(e.what());
    }
}

bool TReportControl::SaveToStream(TStream& stream, int32_t version) {
    // A failed write is reported and returns false instead of throwing.
    try {
        const std::vector<TExpressInfo> expressions = Copies(ExpressionList);
        WriteTemplateStream(stream, TemplateView{StoredSettings(), Printlines.Pointers(), expressions}, version);
        SetWrapEnabled(Wrap);
        return true;
    } catch (const std::exception&) {
        ShowInfo(G("保存流文件失败!"));
        return false;
    }
}

bool TReportControl::LoadFromStream(TStream& stream) {
    std::unique_ptr<TemplateDocument> doc;
    // Only version errors are caught here; any other exception from ReadTemplateStream reaches the
    // caller. The zoom is taken from the document, the one-page size is reset, and the widget
    // takes the adopted page size.
    try {
        doc = ReadTemplateStream(stream);
    } catch (const ETemplateVersion& e) {
        ShowMsg(VersionMessage(e.Word, kNewestStreamVersion), plat::MB_ICONSTOP);
        return false;
    }
    Zoom = doc->Zoom;
    AdoptDocument(*doc, true);
    OnePageHeight = 0;
    OnePageWidth = 0;
    resize(PageWidth, Pageheight);
    ApplyPaper();
    UpdateLines();
    return true;
}

bool TReportControl::LoadStreamFile(const AnsiString& fileName) {
    TMemoryStream stream;
    // The read happens outside any try block, so whatever LoadFromFile throws reaches the caller.
    stream.LoadFromFile(plat::NativeName(fileName));
    return LoadFromStream(stream);
}

bool TReportControl::LoadTempFile(const AnsiString& fileName) {
    return LoadTempPage([&](TMemoryStream& stream) { stream.LoadFromFile(plat::NativeName(fileName)); });
}

bool TReportControl::LoadTempPage(const std::function<void(TMemoryStream&)>& read) {
    std::unique_ptr<TemplateDocument> doc;
    try {
        TMemoryStream stream;
        // Exceptions thrown by the read callback are caught by the generic handler below.
        read(stream);
        doc = ReadPageFile(stream, kTemplateFileVersion);
    } catch (const ETemplateVersion& e) {
        ShowMsg(VersionMessage(e.Word, kTemplateFileVersion), plat::MB_ICONSTOP);
        return false;
    } catch (const std::exception& e) {
        ShowInfo(G("LoadTempFile 出错：") + e.what());
        return false;
    }
    AdoptDocument(*doc, false);
    // The printer's page size replaces the file's for the screen; printing keeps the file's.
    pageFileExtent_ = TSize{PageWidth, Pageheight};
    ApplyPaper();
    UpdateLines();
    UpdatePageSize();
    return true;
}

bool TReportControl::SaveToFile(const AnsiString& fileName) {
    if (fileName.empty()) {
        ShowInfo(G("设计文件还没有保存，请先保存！"));
        return false;
    }
    // The zoom is set to 100 before writing and stays at 100 even if the write fails.
    Zoom = 100;
    try {
        const std::vector<TExpressInfo> expressions = Copies(ExpressionList);
        TMemoryStream stream;
        WriteTemplateFile(stream, TemplateView{StoredSettings(), Printlines.Pointers(), expressions});
        SetWrapEnabled(Wrap);
        stream.SaveToFile(plat::NativeName(fileName));
        return true;
    } catch (const std::exception& e) {
        ShowInfo(e.what());
        return false;
    }
}

bool TReportControl::LoadFromFile(const AnsiString& fileName) {
    std::unique_ptr<TemplateDocument> doc;
    try {
        // A file that cannot be opened or read is reported like one that cannot be parsed.
        TMemoryStream stream;
        stream.LoadFromFile(plat::NativeName(fileName));
        doc = ReadTemplateFile(stream);
    } catch (const ETemplateVersion& e) {
        // The required version comes from the exception itself, not from a fixed constant.
        ShowMsg(VersionMessage(e.Word, e.Required), plat::MB_ICONSTOP);
        return false;
    } catch (const std::exception& e) {
        // The message shows only the file name, not the full path.
        ShowInfo(G("读取文件数据出错：") + FileNameOnly(fileName) + e.what());
        return false;
    }
    // Files at or past kNewestStreamVersion keep their zoom and paper settings. Older ones get
    // zoom 100, a recomputed page size, and an emptied field list.
    const bool streamFile = doc->Version >= kNewestStreamVersion;
    ReportFileName = FileNameOnly(fileName);
    Zoom = streamFile ? doc->Zoom : 100;
    AdoptDocument(*doc, true);
    resize(PageWidth, Pageheight);
    if (streamFile) {
        OnePageHeight = 0;
        OnePageWidth = 0;
        ApplyPaper();
        UpdateLines();
        return true;
    }
    UpdatePageSize();
    UpdateLines();
    update();
    FieldList.clear();
    return true;
}
